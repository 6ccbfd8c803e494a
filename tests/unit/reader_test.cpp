// Unit tests of the input subsystem: text-mode character reading with its
// counts and push-back, records up to the separator, and fields split from
// and joined back into the record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "heap.h"
#include "input.h"
#include "input/byte_scan.h"
#include "open_source.h"

namespace qorn {
namespace {

// A source holding the given bytes, opened as the current input.
using Source = OpenSource;

// Reads up to the first NUL with no length limit, so a NUL must follow somewhere after `at`. Bytes
// stored behind that NUL do not show in the result.
std::string data_text(addr at) {
    std::string s;
    for (addr p = at; get_byte(p) != 0; p = static_cast<addr>(p + 1)) s += static_cast<char>(get_byte(p));
    return s;
}

// Writes s.size() + 1 bytes, so the place must have room for the closing NUL as well. A NUL inside
// `s` is written like any other byte and would end the text early for data_text.
void put_text(addr at, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) put_byte(static_cast<addr>(at + i), static_cast<std::uint8_t>(s[i]));
    put_byte(static_cast<addr>(at + s.size()), 0);
}

// Drains the current input, so a test that calls this sees the counts as they stand after the
// whole source has been read.
std::vector<int> all_chars() {
    std::vector<int> got;
    for (int c = next_char(); c != end_of_input; c = next_char()) got.push_back(c);
    return got;
}

// The delivered values are ints because bytes 0 and 255 are ordinary characters here and must stay
// distinct from end_of_input.
struct TextCase {
    const char* name;
    std::string input;
    std::vector<int> delivered;
};

TEST(Reader, TextModeRules) {
    // Some literals are broken after "\x1a" because a hex escape takes every hex digit behind it,
    // and the letters a and b are hex digits. The case with a NUL gives its length, 3, since a
    // string built from a plain literal would stop at the NUL.
    const TextCase cases[] = {
        {"cr lf folds", "a\r\nb", {'a', '\n', 'b'}},
        {"lone cr stays", "a\rb", {'a', '\r', 'b'}},
        {"final cr dropped", "a\r", {'a'}},
        {"cr before cr lf", "a\r\r\n", {'a', '\r', '\n'}},
        {"lf cr kept apart", "\n\rx", {'\n', '\r', 'x'}},
        {"ctrl-z ends", "a\x1a" "b\n", {'a'}},
        {"ctrl-z first", "\x1a" "abc", {}},
        {"cr before ctrl-z is final", "a\r\x1a" "b", {'a'}},
        {"empty", "", {}},
        {"nul and high bytes", std::string("a\0\xff", 3), {'a', 0, 255}},
    };
    for (const TextCase& c : cases) {
        Source s(c.input);
        EXPECT_EQ(all_chars(), c.delivered) << c.name;
        // A second read after the end must give the end again; with "a\x1ab\n" this also shows
        // that the bytes behind the Ctrl-Z do not come through later.
        EXPECT_EQ(next_char(), end_of_input) << c.name << ": the end stays";
    }
}

TEST(Reader, CrLfSplitAcrossABufferRefillStillFolds) {
    // With 65535 the carriage return is the last byte of the first 65536 and the line feed is the
    // first byte after them. 65534 puts the pair just before that boundary and 65536 just after
    // it.
    for (std::size_t before : {65535u, 65536u, 65534u}) {
        Source s(std::string(before, 'x') + "\r\ny");
        std::vector<int> got = all_chars();
        // The folded pair gives one character, so the total is the x's plus a newline and the 'y'.
        // This stops the test before got[before] could be read out of range.
        ASSERT_EQ(got.size(), before + 2);
        EXPECT_EQ(got[before], '\n');
        EXPECT_EQ(got[before + 1], 'y');
        EXPECT_EQ(line_count, 1);
    }
}

TEST(Reader, CountsRecordSeparatorsAndLineEnds) {
    Source s("a\nb;c\n");
    // With ';' as the separator the two newlines raise line_count alone, and the single ';' raises
    // NR alone. When RS is a newline, one character raises both.
    put_byte(layout::rs_buffer, ';');
    all_chars();
    EXPECT_EQ(NR, 1);
    EXPECT_EQ(line_count, 2);
}

TEST(Reader, TheSeparatorIsComparedAsItIsAtEachRead) {
    Source s("x;x;");
    EXPECT_EQ(next_char(), 'x');
    EXPECT_EQ(next_char(), ';');  // RS is still newline
    put_byte(layout::rs_buffer, ';');
    EXPECT_EQ(next_char(), 'x');
    EXPECT_EQ(next_char(), ';');
    // Two ';' were delivered, but the first was read while RS was still a newline, so one record
    // is counted. Changing RS does not recount what has already been read.
    EXPECT_EQ(NR, 1);
}

// Byte 0xE9 is negative where char is signed. The reader must deliver it as 233 and match it
// against RS as an unsigned byte, or the record would go uncounted.
TEST(Reader, TheSeparatorIsComparedByByteValue) {
    Source s("\xe9");
    put_byte(layout::rs_buffer, 0xE9);
    EXPECT_EQ(next_char(), 0xE9);
    EXPECT_EQ(NR, 1);
}

TEST(Reader, PushBackUndoesTheCountsAndHoldsOneCharacter) {
    Source s("\nab");
    EXPECT_EQ(next_char(), '\n');
    EXPECT_EQ(NR, 1);
    EXPECT_EQ(line_count, 1);
    // A newline counted both as a record and as a line, so pushing it back takes both counts from
    // 1 to 0. Reading it again counts it anew, which leaves the totals as if it had been read
    // once.
    unread_char('\n');
    EXPECT_EQ(NR, 0);
    EXPECT_EQ(line_count, 0);
    EXPECT_EQ(next_char(), '\n');
    EXPECT_EQ(NR, 1);
    EXPECT_EQ(line_count, 1);
    EXPECT_EQ(next_char(), 'a');
    unread_char('a');
    unread_char('z');  // replaces the 'a'
    EXPECT_EQ(next_char(), 'z');
    // The replaced 'a' is lost, not queued behind the 'z', so reading goes on with the next
    // character of the source.
    EXPECT_EQ(next_char(), 'b');
    EXPECT_EQ(next_char(), end_of_input);
    // Pushing back the end changes no count: NR keeps the 1 it got from the newline.
    unread_char(end_of_input);
    EXPECT_EQ(NR, 1);
    EXPECT_EQ(next_char(), end_of_input);
}

TEST(Reader, NoSourceMeansEndOfInputAndNoCounts) {
    Source s("\n\n");
    close_input();
    EXPECT_EQ(next_char(), end_of_input);
    // With no source open the push-back is ignored: the next read still gives the end, and the
    // counts stay at 0 and do not drop to -1.
    unread_char('\n');
    EXPECT_EQ(next_char(), end_of_input);
    EXPECT_EQ(NR, 0);
    EXPECT_EQ(line_count, 0);
    close_input();  // does nothing
    EXPECT_EQ(input_name, null_addr);
}

TEST(Reader, TheNameLiesInTheDataSpaceWhileTheSourceIsOpen) {
    Source s("a\n");
    ASSERT_NE(input_name, null_addr);
    EXPECT_EQ(data_text(input_name), s.path);
    // Kept before the close, which sets input_name to null; the address is needed below to show
    // that the block can be allocated again.
    addr was = input_name;
    // These two reads take 'a' and the newline, so line_count is 1 before the close and the 0
    // expected afterwards shows that closing resets it.
    next_char();
    next_char();
    close_input();
    EXPECT_EQ(input_name, null_addr);
    EXPECT_EQ(line_count, 0);
    EXPECT_EQ(alloc_or_die(static_cast<unsigned>(s.path.size() + 1)), was);  // the name's block was released
}

TEST(Reader, StandardInputOnceClosedStaysAtItsEnd) {
    std::string path = temp_file("one\ntwo\n");
    // Keeps a duplicate of the real standard input so that it can be put back at the end. The one
    // ASSERT comes before the redirection; the later checks are EXPECTs, so a failure there still
    // reaches the restoring lines.
    int saved = dup(STDIN_FILENO);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dup2(fd, STDIN_FILENO);
    close(fd);
    reset_state();
    open_input(nullptr);
    EXPECT_EQ(data_text(input_name), "standard input");
    EXPECT_EQ(next_char(), 'o');
    close_input();
    // Seven of the eight bytes are still unread at this point, yet reopening standard input must
    // give the end at once and not go on with "ne".
    open_input(nullptr);
    EXPECT_EQ(next_char(), end_of_input);
    close_input();
    dup2(saved, STDIN_FILENO);
    close(saved);
    std::remove(path.c_str());
    // Clears the state of the closed standard input, so that it does not carry over into tests
    // that run later in the same process.
    reset_state();
}

// Gathers the records of one source. NR values are appended to `nrs` without clearing it, so a
// caller that uses the same vector twice must empty it in between.
std::vector<std::string> records_of(const std::string& input, std::vector<int>* nrs = nullptr) {
    Source s(input);
    std::vector<std::string> got;
    while (read_record() == 1) {
        got.push_back(data_text(layout::record_buffer));
        if (nrs) nrs->push_back(NR);
        // Ends the loop after 101 records should read_record fail to report the end. The source is
        // then still open, and the check below fails instead of the test hanging.
        if (got.size() > 100) break;
    }
    EXPECT_EQ(input_name, null_addr) << "the source is closed at its end";
    return got;
}

TEST(Records, UpToTheSeparator) {
    std::vector<int> nrs;
    // Two newlines in a row enclose an empty record, which counts like any other, and the carriage
    // return before the last newline does not become part of "c".
    EXPECT_EQ(records_of("a b\n\nc\r\n", &nrs), (std::vector<std::string>{"a b", "", "c"}));
    EXPECT_EQ(nrs, (std::vector<int>{1, 2, 3}));
}

TEST(Records, AFinalRecordWithoutItsSeparatorCountsAsOne) {
    std::vector<int> nrs;
    EXPECT_EQ(records_of("a\nlast", &nrs), (std::vector<std::string>{"a", "last"}));
    // NR reaches 2 with one separator in the input, since the end of input completes "last". Where
    // the input ends in its separator, as in "a\n", no empty record follows.
    EXPECT_EQ(nrs, (std::vector<int>{1, 2}));
    EXPECT_EQ(records_of("a\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(records_of(""), (std::vector<std::string>{}));
    EXPECT_EQ(records_of("x\r"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(records_of("x\x1a" "y\n"), (std::vector<std::string>{"x"}));
}

TEST(Records, AtMost128CharactersEach) {
    std::vector<int> nrs;
    std::string line(300, 'x');
    std::vector<std::string> got = records_of(line + "\n", &nrs);
    // 300 characters come out as 128 + 128 + 44.
    EXPECT_EQ(got, (std::vector<std::string>{line.substr(0, 128), line.substr(0, 128), line.substr(0, 44)}));
    // NR rises when the separator is read, so the two full pieces leave it at 0 and the piece
    // ended by the newline makes it 1.
    EXPECT_EQ(nrs, (std::vector<int>{0, 0, 1}));
    nrs.clear();
    std::string full(128, 'y');
    // Reading stops at 128 characters before the newline has been looked at. The newline then ends
    // a second, empty record, and NR goes 0, 1. Without a newline, as in the last check, there is
    // no empty record.
    EXPECT_EQ(records_of(full + "\n", &nrs), (std::vector<std::string>{full, ""}));
    EXPECT_EQ(nrs, (std::vector<int>{0, 1}));
    EXPECT_EQ(records_of(full), (std::vector<std::string>{full}));
}

TEST(Records, ANulEndsTheTextButTheLineIsConsumed) {
    Source s(std::string("a\0b c\nd\n", 8));
    ASSERT_EQ(read_record(), 1);
    EXPECT_EQ(data_text(layout::record_buffer), "a");
    // The bytes behind the NUL are stored in the buffer too, although the text seen through
    // data_text ends at "a". The next read starts after the newline, not at 'b'.
    EXPECT_EQ(get_byte(layout::record_buffer + 2), 'b');
    ASSERT_EQ(read_record(), 1);
    EXPECT_EQ(data_text(layout::record_buffer), "d");
}

TEST(Records, OtherSeparatorsAndLineCounts) {
    Source s("a;b\nc;d\n");
    put_byte(layout::rs_buffer, ';');
    ASSERT_EQ(read_record(), 1);
    EXPECT_EQ(data_text(layout::record_buffer), "a");
    ASSERT_EQ(read_record(), 1);
    EXPECT_EQ(data_text(layout::record_buffer), "b\nc");
    EXPECT_EQ(line_count, 1);
    put_byte(layout::rs_buffer, '\r');  // a carriage return before a line end is folded away
    ASSERT_EQ(read_record(), 1);
    // The remaining input holds no carriage return, so this record runs to the end of input and
    // keeps its newline as ordinary text. It still counts as the third record and the second line.
    EXPECT_EQ(data_text(layout::record_buffer), "d\n");
    EXPECT_EQ(NR, 3);
    EXPECT_EQ(line_count, 2);
    EXPECT_EQ(read_record(), 0);
}

TEST(Records, RunsAreTakenAfterAPushedBackCharacter) {
    Source s("xyz\n");
    EXPECT_EQ(next_char(), 'x');
    // The pushed-back character must come first in the record, ahead of what is taken straight
    // from the source; otherwise the text would be "yz".
    unread_char('x');
    ASSERT_EQ(read_record(), 1);
    EXPECT_EQ(data_text(layout::record_buffer), "xyz");
}

// Every record of a source, with NR and the line count as each record
// was read, however many there are.
struct RecordLog {
    // The three vectors run in parallel: the same index in each belongs to the same record.
    std::vector<std::string> records;
    std::vector<int> nrs;
    std::vector<int> lines;
};

// The separator is set after the source is opened and before the first read. Unlike records_of
// there is no cap on the number of records, which the long inputs below need.
RecordLog read_all(const std::string& input, std::uint8_t separator = '\n') {
    Source s(input);
    put_byte(layout::rs_buffer, separator);
    RecordLog log;
    while (read_record() == 1) {
        log.records.push_back(data_text(layout::record_buffer));
        log.nrs.push_back(NR);
        log.lines.push_back(line_count);
    }
    return log;
}

TEST(Records, EveryLengthUpToAndPastTheLimit) {
    std::string input;
    std::vector<std::string> expected;
    // Lengths 128 to 140 give two records each, so the 141 lines become 154 records. A line of
    // 130, for example, splits into 128 and 2 characters.
    for (std::size_t length = 0; length <= 140; ++length) {
        std::string line(length, static_cast<char>('a' + length % 26));
        input += line + "\n";
        // A record holds at most 128 characters; the rest of a longer line
        // is a record of its own, and a line of exactly 128 is followed by
        // an empty one that its newline ends.
        expected.push_back(line.substr(0, 128));
        if (length >= 128) expected.push_back(line.substr(128));
    }
    EXPECT_EQ(read_all(input).records, expected);
}

TEST(Records, LinesAcrossBufferRefillsWithCrLfLoneCrAndCtrlZ) {
    std::string input;
    std::vector<std::string> lines;
    for (int i = 0; input.size() < 200000; ++i) {
        // The number and at most 96 letters, with "\rq" at times, stay below 128 characters, so no
        // line is split by the record limit and each one makes exactly one record.
        std::string line = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
        if (i % 7 == 0) line += "\rq";  // a lone carriage return stays in the record
        lines.push_back(line);
        input += line + (i % 3 == 0 ? "\r\n" : "\n");
    }
    RecordLog log = read_all(input);
    EXPECT_EQ(log.records, lines);
    ASSERT_FALSE(log.nrs.empty());
    EXPECT_EQ(log.nrs.back(), static_cast<int>(lines.size()));
    EXPECT_EQ(log.lines.back(), static_cast<int>(lines.size()));
    // Nothing after a Ctrl-Z is read, however far into the input it lies.
    std::size_t cut = input.find('\n', 150000) + 1;
    // Each line holds one newline, so the newlines before the cut give the number of lines kept.
    // The cut lies just behind a newline, so the Ctrl-Z leaves no partial record.
    std::size_t kept = static_cast<std::size_t>(std::count(input.begin(), input.begin() + static_cast<long>(cut), '\n'));
    log = read_all(input.substr(0, cut) + "\x1a" + input.substr(cut));
    EXPECT_EQ(log.records, std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(kept)));
}

TEST(Records, AnotherSeparatorAcrossBufferRefills) {
    std::string input;
    std::vector<std::string> expected;
    int newlines = 0;
    for (int i = 0; input.size() < 150000; ++i) {
        std::string record = std::to_string(i);
        // A newline inside a record must stay in its text and raise the line count without ending
        // the record; record 5 reads "5\nnext".
        if (i % 5 == 0) record += "\nnext";
        newlines += i % 5 == 0;
        expected.push_back(record);
        input += record + ";";
    }
    RecordLog log = read_all(input, ';');
    EXPECT_EQ(log.records, expected);
    EXPECT_EQ(log.nrs.back(), static_cast<int>(expected.size()));
    EXPECT_EQ(log.lines.back(), newlines);
}

// Starts from a reset state and leaves NF and field_table set after the call, so a test can go on
// to examine or release the field blocks. The returned strings are copies.
std::vector<std::string> split(const std::string& text, const std::string& set) {
    reset_state();
    put_text(layout::record_buffer, text);
    put_text(layout::fs_buffer, set);
    NF = static_cast<word>(split_fields(layout::record_buffer, field_table, layout::fs_buffer));
    std::vector<std::string> got;
    for (int i = 0; i < NF; ++i) got.push_back(data_text(field_table[static_cast<std::size_t>(i)]));
    return got;
}

TEST(Fields, SplitAtSeparatorRuns) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split(" a\tb  c ", " \t"), (V{"a", "b", "c"}));
    EXPECT_EQ(split("", " \t"), V{});
    EXPECT_EQ(split(" \t ", " \t"), V{});
    EXPECT_EQ(split("a,,b", ","), (V{"a", "b"}));
    // An empty set separates nothing, so the whole text, space included, is one field.
    EXPECT_EQ(split("a b", ""), (V{"a b"}));
    EXPECT_EQ(split("a\xe9" "b", "\xe9"), (V{"a", "b"}));
}

TEST(Fields, SixtyFourSingleCharacterFieldsFitTheTable) {
    std::string text;
    // 64 characters and 63 spaces make 127, which fits the 128 of a record; a 65th field would
    // need 129.
    for (int i = 0; i < 64; ++i) text += i ? " x" : "x";
    EXPECT_EQ(split(text, " ").size(), 64u);
}

TEST(Fields, FieldBlocksHoldTheirTextAndAreReleasedLastFirst) {
    split(std::string(128, 'q') + "", " ");
    ASSERT_EQ(NF, 1);
    EXPECT_EQ(data_text(field_table[0]).size(), 128u);
    split("a b c", " ");
    // Taken before release_fields. The block released last is the one the next allocation of that
    // size hands out, so getting this address back shows the order of release.
    addr first = field_table[0];
    release_fields();
    EXPECT_EQ(NF, 0);
    EXPECT_EQ(alloc_or_die(128), first);  // the first field's block was released last
}

TEST(Fields, RunsAtEveryPlaceInTheText) {
    using V = std::vector<std::string>;
    // Moves the two separators through the text, which is 124 characters long at every step. At 0
    // the head is empty and at 120 the tail is, and a run at either edge must not produce an empty
    // field.
    for (std::size_t at = 0; at <= 120; ++at) {
        const std::string head(at, 'x');
        const std::string tail(120 - at, 'w');
        V expected;
        if (!head.empty()) expected.push_back(head);
        expected.push_back("yz");
        if (!tail.empty()) expected.push_back(tail);
        EXPECT_EQ(split(head + " yz\t" + tail, " \t"), expected) << "at " << at;
    }
}

TEST(Fields, ASetOfMoreThanThreeCharacters) {
    reset_state();
    // FS itself holds three characters; a longer set can only lie elsewhere.
    addr set = alloc_or_die(8);
    put_text(set, ",;:|");
    put_text(layout::record_buffer, ",a,b;c::d|e f|");
    ASSERT_EQ(split_fields(layout::record_buffer, field_table, set), 5);
    const std::vector<std::string> expected{"a", "b", "c", "d", "e f"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(data_text(field_table[i]), expected[i]);
    // Overwrites the fifth field in its own block, and the join below picks the new text up from
    // there.
    put_text(field_table[4], "E");
    join_fields(field_table, 5, layout::record_buffer, set);
    EXPECT_EQ(data_text(layout::record_buffer), ",a,b;c::d|E|");
    // Works on the record the previous join left. The fourth and fifth fields are now beyond the
    // count, so their texts become empty while the separators around them stay.
    join_fields(field_table, 3, layout::record_buffer, set);
    EXPECT_EQ(data_text(layout::record_buffer), ",a,b;c::||");
}

TEST(Fields, ASplitWritesOnlyTheFieldAndItsNul) {
    // Blocks are not cleared; a field's block keeps, after the field's NUL,
    // what the block held before.
    const std::string earlier = "abcdefghijklmnopqrstu";
    for (const std::string& later : {std::string("xy"), std::string("0123456789abcdefgh")}) {
        // Fills the block with 21 known letters. After the release, the next split gets the same
        // block back with those letters still in it.
        split(earlier, " ");
        addr block = field_table[0];
        release_fields();
        put_text(layout::record_buffer, later);
        ASSERT_EQ(split_fields(layout::record_buffer, field_table, layout::fs_buffer), 1);
        ASSERT_EQ(field_table[0], block);
        EXPECT_EQ(data_text(block), later);
        // For "xy" the NUL lies at index 2, so the old text shows again from index 3, "defg" and
        // on. For the 18-character text what remains is "tu".
        EXPECT_EQ(data_text(static_cast<addr>(block + later.size() + 1)), earlier.substr(later.size() + 1));
    }
}

// `count` is passed apart from the fields, so a test can join fewer fields than it supplies.
std::string join(const std::string& text, const std::string& set, const std::vector<std::string>& fields,
                 int count) {
    reset_state();
    put_text(layout::fs_buffer, set);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Room for 128 characters and the NUL.
        field_table[i] = alloc_or_die(129);
        put_text(field_table[i], fields[i]);
    }
    put_text(layout::record_buffer, text);
    // The record is both the source of the separator runs and the destination, so a new text
    // longer than the old one must not overwrite runs that are still to be copied.
    join_fields(field_table, count, layout::record_buffer, layout::fs_buffer);
    return data_text(layout::record_buffer);
}

TEST(Fields, JoinKeepsTheRecordsSeparators) {
    EXPECT_EQ(join("a,,b", ",", {"a", "XY"}, 2), "a,,XY");
    EXPECT_EQ(join(" a\tb  c ", " \t", {"Z", "b", "c"}, 3), " Z\tb  c ");
    EXPECT_EQ(join("a b c", " ", {"1", "2", "3"}, 2), "1 2 ");     // extra runs vanish
    EXPECT_EQ(join("a b", " ", {"1", "2", "3"}, 3), "1 2");        // no runs are added
    EXPECT_EQ(join("", " ", {"1"}, 1), "");
    EXPECT_EQ(join("abc", "", {"whole"}, 1), "whole");
}

TEST(Fields, AJoinedRecordIsCutTo128Characters) {
    std::string a(100, 'a'), b(100, 'b');
    // 100 characters, the separator and 27 more make 128; the NUL then goes to offset 128, which
    // the next check reads.
    EXPECT_EQ(join("x y", " ", {a, b}, 2), a + " " + b.substr(0, 27));
    EXPECT_EQ(get_byte(layout::record_buffer + 128), 0);
}

TEST(Fields, JoinAcrossTheWholeRecordWithLongFieldTexts) {
    const std::string a(60, 'a'), b(20, 'b'), c(50, 'c');
    // The old runs lie across the 64th byte; the new texts are longer
    // than 16 characters; the result is cut at 128.
    const std::string text = std::string(62, 'o') + "  p\tq  ";
    // 60 + 2 + 20 + 1 is 83, which leaves 45 characters of the third field before the limit. The
    // trailing spaces of the old record no longer fit.
    EXPECT_EQ(join(text, " \t", {a, b, c}, 3), a + "  " + b + "\t" + c.substr(0, 45));
    EXPECT_EQ(join(text, " \t", {b, "1", "2"}, 3), b + "  1\t2  ");
    // With one field given, the old "p" and "q" become empty and the three runs behind the first
    // field remain in their order.
    EXPECT_EQ(join(text, " \t", {b}, 1), b + "  \t  ");
}

TEST(Fields, CharInSet) {
    reset_state();
    put_text(layout::fs_buffer, ",\xe9");
    EXPECT_EQ(char_in_set(',', layout::fs_buffer), 1);
    EXPECT_EQ(char_in_set(0xE9, layout::fs_buffer), 1);
    EXPECT_EQ(char_in_set('a', layout::fs_buffer), 0);
    // The NUL that ends the set is not a member of it, so looking for 0 must fail even though the
    // scan meets that byte.
    EXPECT_EQ(char_in_set(0, layout::fs_buffer), 0);
    put_text(layout::fs_buffer, "");
    EXPECT_EQ(char_in_set(',', layout::fs_buffer), 0);
}

TEST(Fields, ATextWithoutItsNulEndsTheScan) {
    reset_state();
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 'x');
    // The set is every byte up to a NUL that never comes: it holds 'x'.
    EXPECT_EQ(split_fields(layout::record_buffer, field_table, layout::fs_buffer), 0);
    // The scan for 'y' finds neither a match nor a NUL and must still come to an end, answering 0.
    EXPECT_EQ(char_in_set('y', layout::fs_buffer), 0);
    // The record is one long separator run, so even with no fields the join copies it, cuts it at
    // 128 characters and closes it with a NUL.
    join_fields(field_table, 0, layout::record_buffer, layout::fs_buffer);
    EXPECT_EQ(data_text(layout::record_buffer), std::string(128, 'x'));
}

TEST(Fields, ARunLongerThanARecordIsCut) {
    reset_state();
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 'x');
    put_text(layout::fs_buffer, " ");
    // The record's text now runs on to the separator set itself.
    ASSERT_EQ(split_fields(layout::record_buffer, field_table, layout::fs_buffer), 1);
    // The part of the run beyond 128 characters is dropped; it does not become a second field, as
    // the count of 1 above shows.
    EXPECT_EQ(data_text(field_table[0]), std::string(128, 'x'));
}

}  // namespace
}  // namespace qorn

namespace qorn {
namespace {

// leadless_records by its definition: record after record from the start,
// each ended by a separator inside the run, shorter than `longest`, and
// with no pair beginning at any of its bytes or at its separator; the
// record behind them is held for a pair when one begins in it (up to its
// separator, inside the run) less than `longest` bytes from its start.
LeadlessRecords leadless_by_definition(const std::vector<std::uint8_t>& run, std::size_t n, std::uint8_t separator,
                                       std::uint8_t first, std::uint8_t second, std::size_t longest) {
    LeadlessRecords out{0, 0, 0, false};
    // A `second` of 0 means that `first` alone makes a pair. Otherwise this reads run[p + 1],
    // which for p = n - 1 is run[n], so the vector must be longer than n.
    const auto pair_at = [&](std::size_t p) { return run[p] == first && (second == 0 || run[p + 1] == second); };
    for (;;) {
        std::size_t e = out.end;
        while (e < n && run[e] != separator) ++e;
        // The search includes the separator at e, so a pair that begins with the separator stops
        // the record too.
        std::size_t p = out.end;
        while (p < n && p <= e && !pair_at(p)) ++p;
        if (p < n && p <= e) {
            // In "ab\ncd\n" with first 'd', second 0 and longest 10, the first record is taken and
            // end becomes 3. The pair is at 4, one byte into the next record, so that record is
            // held and the count stays 1.
            out.held = p - out.end < longest;
            return out;
        }
        // The record has no separator inside the run, or is too long: it is not counted, and `end`
        // stays at its start with `held` false.
        if (e == n || e - out.end >= longest) return out;
        ++out.count;
        out.last = out.end;
        out.end = e + 1;
    }
}

TEST(LeadlessRecords, AgreesWithItsDefinition) {
    static constexpr std::uint8_t alphabet[] = {'a', 'b', 'c', '\n', ';', 0, 'x', 0xE9};
    // A fixed seed gives the same rounds on every run, so the round number in a failure message is
    // enough to find the case again.
    std::uint32_t state = 20270103;
    auto next = [&state](std::uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        // Drops the low eight bits, which repeat with short periods in a generator of this kind.
        return (state >> 8) % bound;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::size_t n = next(300);
        // The 33 bytes past n are filled from the alphabet as well, so a separator taken from
        // beyond the run would show up as a difference from the definition.
        std::vector<std::uint8_t> run(n + 33);
        // Takes the first 2 to 8 letters of the alphabet. With 2 there are no separators at all;
        // from 4 on newlines occur, and from 5 on ';' as well.
        const std::uint32_t spread = 2 + next(7);
        for (std::uint8_t& b : run) b = alphabet[next(spread)];
        const std::uint8_t separator = next(4) == 0 ? ';' : '\n';
        const std::uint8_t first = alphabet[next(3)];
        // One round in three looks for a single byte. In the others the second byte may be a
        // newline, so a pair can reach onto the separator.
        const std::uint8_t second = next(3) == 0 ? 0 : alphabet[next(4)];
        const std::size_t longest = 1 + next(70);
        const LeadlessRecords want = leadless_by_definition(run, n, separator, first, second, longest);
        const LeadlessRecords got = leadless_records(run.data(), n, separator, first, second, longest);
        ASSERT_EQ(got.count, want.count) << "round " << round;
        ASSERT_EQ(got.end, want.end) << "round " << round;
        ASSERT_EQ(got.last, want.last) << "round " << round;
        ASSERT_EQ(got.held, want.held) << "round " << round;
    }
}

}  // namespace
}  // namespace qorn
