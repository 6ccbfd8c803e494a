// Unit tests of the formatting engine: every conversion and flag, the
// padding rules, formats read from the data space, the limits of the
// conversion buffer, and the double conversions against a reference that
// works in decimal digits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format.h"

namespace qorn {
namespace {

// ---- Helpers ----------------------------------------------------------------

void collect(void* context, const std::uint8_t* bytes, std::size_t length) {
    // The context must point to a std::string. Appending by length rather than as a C string keeps
    // NUL bytes in the result, which the %c tests with a zero word depend on.
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), length);
}

// Runs the engine on a host string: a non-null pointer in FormatText is the format itself and the
// address beside it is 0. The bytes go straight to collect, so no stream buffer and no line-end
// translation is involved.
std::string through_engine(const char* format, const std::vector<word>& args) {
    std::string out;
    format_engine(collect, &out, FormatText{format, 0}, args);
    return out;
}

// Stores the text and a closing NUL. The cast to addr wraps at 16 bits, so "abc" put at 0xFFFE
// leaves c at address 0 and the NUL at address 1.
void put_text(addr at, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) put_byte(static_cast<addr>(at + i), static_cast<std::uint8_t>(text[i]));
    put_byte(static_cast<addr>(at + text.size()), 0);
}

// The helpers below share this place, and each call overwrites the format before it. Texts that a
// format points at must lie elsewhere; the first of them starts at 0x9000, which leaves 4096 bytes
// here.
constexpr addr format_at = 0x8000;

// The null pointer makes the engine read the format from the data space at the given address
// instead of from host memory.
std::string through_data_space(const char* format, const std::vector<word>& args) {
    put_text(format_at, format);
    std::string out;
    format_engine(collect, &out, FormatText{nullptr, format_at}, args);
    return out;
}

// Captures what qorn writes to one file descriptor.
struct Capture {
    // The descriptor being captured; finish points it back at its old target.
    int fd;
    // A duplicate of the descriptor's old target, kept open so that the redirection can be undone.
    int saved;
    // mkstemp replaces the X's in place, so after construction this is the real name that finish
    // unlinks.
    char path[32] = "/tmp/qorn-format-XXXXXX";
    int file;
    // stdio's pending text is flushed first, or the test framework's own lines would land in the
    // file. qorn's output buffer is separate, so the caller runs flush_output before constructing
    // this. After dup2 the descriptor and file share one offset, which is why a test can ask lseek
    // on descriptor 1 or 2 how much has been written.
    explicit Capture(int target) : fd(target) {
        std::fflush(stdout);
        file = mkstemp(path);
        saved = dup(fd);
        dup2(file, fd);
    }
    // Must run once for each Capture, since there is no destructor to restore the descriptor. For
    // standard output the caller flushes qorn's buffer first, or the text still held there would
    // miss the file and come out on the restored descriptor later.
    std::string finish() {
        dup2(saved, fd);
        close(saved);
        std::string text;
        // The writes through the captured descriptor moved the shared offset to the end of the
        // file, so without this the read would find nothing.
        lseek(file, 0, SEEK_SET);
        char chunk[4096];
        for (ssize_t n; (n = read(file, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
        close(file);
        unlink(path);
        return text;
    }
};

// A text as the output streams write it, each newline as the platform's
// line end: CR LF on Windows.
std::string as_written(const std::string& text) {
#if defined(_WIN32)
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

// The same format as printf hands it over: read from the data space and
// written into standard output's buffer, which is then captured.
std::string through_output(const char* format, const std::vector<word>& args) {
    // The flush before the capture sends older output to its real target, and the flush after the
    // print moves this text into the file. The result still has the platform's line ends, so the
    // cases compared with it directly hold no newline.
    put_text(format_at, format);
    flush_output();
    Capture out(1);
    print_to_output(format_at, args);
    flush_output();
    return out.finish();
}

// The same through a plan made for the format ahead, as a printf
// statement with a constant format runs it.
std::string through_own_plan(const char* format, const std::vector<word>& args) {
    put_text(format_at, format);
    // The plan is made from the bytes at the address, so the format must already be stored there.
    const int plan = plan_format(format_at);
    flush_output();
    Capture out(1);
    print_planned(plan, format_at, args);
    flush_output();
    // Drops the plan once the text is printed, so that plans do not pile up over the many calls of
    // a loop and none outlives the format it was made from.
    forget_planned_formats();
    return out.finish();
}

// A double as the four words of a conversion, least significant first.
std::vector<word> dw(double v) {
    // Takes the bits unchanged, so the sign of -0.0 and the last fraction bit survive. 1.5 is
    // 0x3FF8000000000000 and becomes {0, 0, 0, 0x3FF8}.
    auto bits = std::bit_cast<std::uint64_t>(v);
    std::vector<word> w;
    for (int shift = 0; shift < 64; shift += 16) w.push_back(static_cast<word>((bits >> shift) & 0xFFFF));
    return w;
}

// The same split for a raw bit pattern. Infinities, NaNs and random patterns are given this way,
// without passing through a double.
std::vector<word> bits_words(std::uint64_t bits) {
    std::vector<word> w;
    for (int shift = 0; shift < 64; shift += 16) w.push_back(static_cast<word>((bits >> shift) & 0xFFFF));
    return w;
}

// Puts the words that a * takes in front of the four words of a double: join({8, 2}, dw(x)) serves
// "%*.*f".
std::vector<word> join(std::vector<word> a, const std::vector<word>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Strings that %s cases point at.
constexpr addr abc = 0x9000;
// The three texts lie 16 bytes apart, enough for their few letters and the NUL.
constexpr addr ab = 0x9010;
constexpr addr empty = 0x9020;
// A word is signed, so an address from 0x8000 up becomes negative: 0x9000 is the word -28672.
// Without the cast such a constant in a braced word list would be a narrowing error.
constexpr word w(addr a) { return static_cast<word>(a); }

// The expected text is a std::string rather than a pointer, so that a case can build long runs of
// zeros from pieces.
struct Case {
    const char* format;
    std::vector<word> args;
    std::string expected;
};

// Fixture for the table tests. The data space is shared by the whole test program and other tests
// write over these addresses, so the texts are stored again before each test.
class FormatTable : public ::testing::Test {
protected:
    void SetUp() override {
        put_text(abc, "abc");
        put_text(ab, "ab");
        put_text(empty, "");
    }
    // Each case goes through a host format, the same format read from the
    // data space, and that format printed to standard output; all three
    // must give the same bytes.
    void check(const std::vector<Case>& cases) {
        // Uses EXPECT, so one wrong case does not hide those behind it. The label in the message
        // tells which of the three routes differed.
        for (const auto& c : cases) {
            EXPECT_EQ(through_engine(c.format, c.args), c.expected) << "host format \"" << c.format << "\"";
            EXPECT_EQ(through_data_space(c.format, c.args), c.expected) << "data format \"" << c.format << "\"";
            EXPECT_EQ(through_output(c.format, c.args), c.expected) << "printf \"" << c.format << "\"";
        }
    }
};

// ---- Integers -------------------------------------------------------------------

TEST_F(FormatTable, IntegerConversionsOfOneWord) {
    // The word -1 has the bits 0xFFFF: %d reads them as signed, while %u, %x, %o and %b read them
    // as 65535. Hexadecimal digits come out in upper case.
    check({
        {"%d", {-1}, "-1"},
        {"%u", {-1}, "65535"},
        {"%x", {-1}, "FFFF"},
        {"%o", {-1}, "177777"},
        {"%b", {5}, "101"},
        {"%d", {0}, "0"},
        {"%u %x %o %b", {0, 0, 0, 0}, "0 0 0 0"},
        {"%d", {-32768}, "-32768"},
        {"%d", {32767}, "32767"},
        {"%u", {-32768}, "32768"},
        {"%x", {0x2AF}, "2AF"},
        {"%o", {8}, "10"},
        {"%b", {-1}, "1111111111111111"},
        {"[%d|%d]", {12, -34}, "[12|-34]"},
    });
}

// Decimal digits at every magnitude and at the edges of each, against the
// host's own decimal text.
TEST(FormatDecimal, EveryMagnitudeOfOneAndTwoWords) {
    std::vector<std::int64_t> values;
    for (std::int64_t v = 0; v <= 1000; ++v) values.push_back(v);
    // For p = 10 this adds 9, 10, 11, 19 and 55. The largest value, 5000000005 for p = 1000000000,
    // no longer fits 32 bits; its two low words are what gets tested, and they hold 705032709.
    for (std::int64_t p = 10; p <= 1000000000; p *= 10) {
        for (std::int64_t v : {p - 1, p, p + 1, 2 * p - 1, 5 * p + 5}) values.push_back(v);
    }
    // The edges where a signed or unsigned reading of one or two words changes: 32768 prints as
    // -32768 through %d but as 32768 through %u.
    for (std::int64_t v : {32767LL, 32768LL, 65535LL, 65536LL, 2147483647LL, 2147483648LL, 4294967295LL}) values.push_back(v);
    for (const std::int64_t v : values) {
        const auto low = static_cast<word>(v & 0xFFFF);
        const auto high = static_cast<word>((v >> 16) & 0xFFFF);
        const std::string text = "%d|%u|%D|%U";
        // The casts reproduce how each conversion reads its words. For v = 65536 the low word is 0
        // and the high word 1, which gives "0|0|65536|65536".
        const std::string expected = std::to_string(static_cast<std::int16_t>(low)) + "|" +
                                     std::to_string(static_cast<std::uint16_t>(low)) + "|" +
                                     std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))) + "|" +
                                     std::to_string(static_cast<std::uint32_t>(v));
        // One word each for %d and %u, then two each for %D and %U with the low word first.
        const std::vector<word> args = {low, low, low, high, low, high};
        EXPECT_EQ(through_engine(text.c_str(), args), expected) << v;
        EXPECT_EQ(through_output(text.c_str(), args), expected) << v;
    }
}

TEST_F(FormatTable, ThirtyTwoBitValuesTakeTwoWordsLowFirst) {
    // The words {0, 1} mean 1 * 65536 + 0. A low word of -1 is not sign-extended, so {-1, 0} is
    // 65535. -21555 has the bits 0xABCD, hence ABCD1234. The cases with a further %d show that
    // exactly two words were taken, also when l stands before a letter that is already long.
    check({
        {"%ld", {0, 1}, "65536"},
        {"%D", {0, 1}, "65536"},
        {"%Ld", {0, 1}, "65536"},
        {"%D", {0, -32768}, "-2147483648"},
        {"%D", {-1, 32767}, "2147483647"},
        {"%D", {-1, -1}, "-1"},
        {"%ld", {-1, 0}, "65535"},
        {"%ld", {0, -1}, "-65536"},
        {"%U", {-1, -1}, "4294967295"},
        {"%lu", {-1, 0}, "65535"},
        {"%X", {0x1234, -21555}, "ABCD1234"},
        {"%lx", {0x1234, -21555}, "ABCD1234"},
        {"%O", {-1, -1}, "37777777777"},
        {"%B", {0, 1}, "10000000000000000"},
        {"%lb", {3, 0}, "11"},
        {"%D|%d", {1, 0, 7}, "1|7"},
        {"%lD|%d", {1, 0, 7}, "1|7"},
    });
}

TEST_F(FormatTable, PrecisionMakesAFixedPointNumber) {
    // The precision does not round an integer; it sets a point that many digits from the right and
    // fills with zeros as needed: 1234 with .2 is 12.34, and 5 is 0.05. A precision of 0 still
    // prints the point, as in "7.", and the rule holds in the other bases too. In "%08.2d" the
    // zeros go between sign and digits.
    check({
        {"%.2d", {1234}, "12.34"},
        {"%.2d", {5}, "0.05"},
        {"%.2d", {-5}, "-0.05"},
        {"%.0d", {7}, "7."},
        {"%.0d", {-7}, "-7."},
        {"%.d", {7}, "7."},
        {"%.2d", {0}, "0.00"},
        {"%.0d", {0}, "0."},
        {"%.3d", {1234}, "1.234"},
        {"%.4d", {1234}, "0.1234"},
        {"%.5d", {1234}, "0.01234"},
        {"%.1d", {-1}, "-0.1"},
        {"%.2x", {255}, "0.FF"},
        {"%.1b", {5}, "10.1"},
        {"%.3u", {-1}, "65.535"},
        {"%.2D", {0, 1}, "655.36"},
        {"%8.2d", {12345}, "  123.45"},
        {"%08.2d", {-5}, "-0000.05"},
        {"%-8.2d|", {5}, "0.05    |"},
    });
}

// ---- Padding ----------------------------------------------------------------------

TEST_F(FormatTable, PaddingRules) {
    // A width pads but does not cut: 12345 through %3d stays whole. Zeros on the left go behind
    // the sign, giving -0042, while with - they go behind the digits, so 42 through "%-05d" reads
    // 42000. For strings the precision cuts first and the width pads what is left. A letter that
    // prints itself takes padding as well.
    check({
        {"%5s", {w(abc)}, "  abc"},
        {"%-5s", {w(abc)}, "abc  "},
        {"%.2s", {w(abc)}, "ab"},
        {"%05d", {-42}, "-0042"},
        {"%5d", {-42}, "  -42"},
        {"%-05d", {42}, "42000"},
        {"%-05d", {-42}, "-4200"},
        {"%-5d|", {-42}, "-42  |"},
        {"%05d", {42}, "00042"},
        {"%05x", {-1}, "0FFFF"},
        {"%3d", {12345}, "12345"},
        {"%5d", {12345}, "12345"},
        {"%05s", {w(ab)}, "000ab"},
        {"%-05s|", {w(ab)}, "ab000|"},
        {"%5c", {'x'}, "    x"},
        {"%-5c|", {'x'}, "x    |"},
        {"%05c", {'x'}, "0000x"},
        {"%5%", {}, "    %"},
        {"%-3q|", {}, "q  |"},
        {"%10.2s|", {w(abc)}, "        ab|"},
        {"%2s", {w(abc)}, "abc"},
    });
}

TEST_F(FormatTable, StarTakesAWordBeforeTheValue) {
    // Words are taken in the order of the format: width, precision, value. {8, 2, 12345} sets
    // width 8 and precision 2, which gives "  123.45". The %d behind "%*s" shows that the list
    // goes on at the right word.
    check({
        {"%*d", {5, 42}, "   42"},
        {"%-*d|", {4, 7}, "7   |"},
        {"%.*d", {2, 1234}, "12.34"},
        {"%*.*d", {8, 2, 12345}, "  123.45"},
        {"%0*d", {4, 7}, "0007"},
        {"%*s|%d", {4, w(ab), 9}, "  ab|9"},
        {"%.*s", {1, w(abc)}, "a"},
    });
}

TEST(FormatWidth, WidthAndPrecisionAreUnsignedSixteenBitCounts) {
    // -1 through * is a width of 65535: padding only, no buffer involved.
    std::string out = through_engine("%*d", {-1, 1});
    // An ASSERT, because front and back below need a text that is not empty. 65535 characters are
    // 65534 spaces and the digit at index 65534.
    ASSERT_EQ(out.size(), 65535u);
    EXPECT_EQ(out.find_first_not_of(' '), 65534u);
    EXPECT_EQ(out.back(), '1');
    // With - and 0 the padding follows the value, so the digit comes first and the other 65534
    // characters are zeros.
    std::string left = through_engine("%-0*d", {-1, 1});
    ASSERT_EQ(left.size(), 65535u);
    EXPECT_EQ(left.front(), '1');
    EXPECT_EQ(left.find_first_not_of('0', 1), std::string::npos);
    // Digits wrap at 16 bits: 65537 is a width of 1.
    EXPECT_EQ(through_engine("%65537d", {7}), "7");
    // 65538 - 65536 leaves a width of 2, so one space comes before the digit.
    EXPECT_EQ(through_engine("%65538d", {7}), " 7");
}

// ---- Characters, strings and self-printing conversions ----------------------------

TEST_F(FormatTable, CharactersAndLettersThatPrintThemselves) {
    // %c prints the low byte of its word, so 0x141 is A. A character that is no conversion prints
    // itself and takes no word: in "%+d%d" the + ends the specification, d is plain text, and the
    // 5 is still there for the second conversion. A minus behind the 0 or behind another minus is
    // such a character too, so "%0-5d" prints "-5d". Upper-case E, F and G are not conversions.
    check({
        {"%c", {65}, "A"},
        {"%c", {0x141}, "A"},
        {"%c%c", {'o', 'k'}, "ok"},
        {"%%", {}, "%"},
        {"%q", {}, "q"},
        {"%+d", {5}, "+d"},
        {"%+d%d", {5}, "+d5"},
        {"%0-5d", {42}, "-5d"},
        {"%0-5d%d", {42}, "-5d42"},
        {"%E%d", {3}, "E3"},
        {"%F%G%d", {3}, "FG3"},
        {"% d", {4}, " d"},
        {"%l%", {}, "%"},
        {"%--5d", {}, "-5d"},
    });
}

TEST_F(FormatTable, Strings) {
    // The precision is an upper limit: 0 prints nothing, and 10 still stops at the NUL behind abc.
    check({
        {"%s", {w(abc)}, "abc"},
        {"<%s>", {w(empty)}, "<>"},
        {"%.0s|", {w(abc)}, "|"},
        {"%.10s", {w(abc)}, "abc"},
        {"%s-%s", {w(abc), w(ab)}, "abc-ab"},
    });
}

TEST(FormatCharacter, ANulCharacterIsWrittenAsOneByte) {
    EXPECT_EQ(through_engine("a%cb", {0}), std::string("a\0b", 3));
    EXPECT_EQ(through_data_space("a%cb", {256}), std::string("a\0b", 3));
    char buffer[16];
    // Filling with z makes it visible which bytes the call has written.
    std::memset(buffer, 'z', sizeof buffer);
    print_to_buffer(buffer, "a%cb", {0});
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(buffer[2], 'b');  // written, but behind the NUL
}

TEST(FormatString, TextWrapsAtTheTopOfTheDataSpace) {
    // Addresses 0 and 1 are put back at the end because the data space outlives this test.
    std::uint8_t saved0 = get_byte(0), saved1 = get_byte(1);
    // The letters a and b take the last two addresses, c and the NUL the first two, so the text is
    // read whole only if the address wraps from 0xFFFF to 0.
    put_byte(0xFFFE, 'a');
    put_byte(0xFFFF, 'b');
    put_byte(0, 'c');
    put_byte(1, 0);
    EXPECT_EQ(through_engine("%s", {w(0xFFFE)}), "abc");
    put_byte(0, saved0);
    put_byte(1, saved1);
}

TEST(FormatString, APrecisionBeyondTheConversionBufferStillPrintsEveryByte) {
    // 400 letters are far more than the 127 characters a numeric conversion may have, so text cut
    // to that limit would show in each of the three calls.
    put_text(0xA000, std::string(400, 'k'));
    EXPECT_EQ(through_engine("%.300s", {w(0xA000)}), std::string(300, 'k'));
    EXPECT_EQ(through_engine("%s", {w(0xA000)}), std::string(400, 'k'));
    EXPECT_EQ(through_engine("%410s", {w(0xA000)}), std::string(10, ' ') + std::string(400, 'k'));
}

// Saves and restores the whole data space around a test that fills it.
struct WholeDataSpace {
    // One byte for each address, indexed by the address itself.
    std::vector<std::uint8_t> saved;
    WholeDataSpace() {
        // The counter is a size_t because a 16-bit addr would wrap to 0 before it reached
        // data_space_size, and the loop would not end.
        for (std::size_t a = 0; a < data_space_size; ++a) saved.push_back(get_byte(static_cast<addr>(a)));
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later
    // tests find the old bytes.
    ~WholeDataSpace() {
        for (std::size_t a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), saved[a]);
    }
};

TEST(FormatString, TextWithoutANulStopsAfterTheWholeDataSpace) {
    WholeDataSpace keep;
    for (std::size_t a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 'x');
    // The text has no NUL to stop at, so the engine has to end by count, after 65536 bytes. The
    // format is a host string outside the data space, so the bar behind %s must still appear.
    std::string out = through_engine("%s|", {w(0x1234)});
    EXPECT_EQ(out, std::string(65536, 'x') + "|");
    // A data-space format without a NUL ends after 65536 bytes too.
    std::string text;
    format_engine(collect, &text, FormatText{nullptr, 0x4000}, {});
    EXPECT_EQ(text, std::string(65536, 'x'));
}

// The letters a, b, c, ... repeated, n of them.
std::string letters(std::size_t n) {
    // Neighbouring letters differ, so a byte that is skipped, doubled or moved changes the text,
    // which a run of one letter would not show.
    std::string t(n, ' ');
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<char>('a' + i % 26);
    return t;
}

// Texts of every length up to a few words, starting at every alignment and
// running over the top of the data space, through %s with and without a
// precision and a width, and as runs of a format, to a sink and to
// standard output.
TEST(FormatString, TextsOfEveryLengthAtEveryPlace) {
    WholeDataSpace keep;
    // The first three differ in alignment. The rest lie near the top: 40 letters from 0xFFF8 go on
    // at address 0 behind the eighth, and from 0xFFFF behind the first.
    const addr starts[] = {0x9000, 0x9001, 0x9007, 0xFFE0, 0xFFF3, 0xFFF8, 0xFFFD, 0xFFFF};
    for (const addr at : starts) {
        for (std::size_t n = 0; n <= 40; ++n) {
            const std::string t = letters(n);
            const std::string where = " at " + std::to_string(at) + ", length " + std::to_string(n);
            put_text(at, t);
            const char* format = "<%s|%.*s|%-030s>";
            // Four words: the text, then the precision n / 2 for the * and its text, then the text
            // again. For n = 10 this expects ten letters, the first five, and ten letters followed
            // by 20 zeros.
            const std::vector<word> args = {w(at), static_cast<word>(n / 2), w(at), w(at)};
            const std::string expected =
                "<" + t + "|" + t.substr(0, n / 2) + "|" + t + std::string(n < 30 ? 30 - n : 0, '0') + ">";
            EXPECT_EQ(through_engine(format, args), expected) << where;
            EXPECT_EQ(through_output(format, args), expected) << where;
            // Plain texts alone, the format's own plan among them.
            const char* plain = "<%s|%s>";
            const std::vector<word> two = {w(at), w(at)};
            EXPECT_EQ(through_output(plain, two), "<" + t + "|" + t + ">") << where;
            EXPECT_EQ(through_own_plan(plain, two), "<" + t + "|" + t + ">") << where;
            // The text as the format itself, with a conversion behind it.
            put_text(at, t + "%d" + t);
            // From here the bytes at the tested address are the format, so its plain runs before
            // and behind %d start at varying places and may cross the top.
            std::string out;
            format_engine(collect, &out, FormatText{nullptr, at}, std::vector<word>{7});
            EXPECT_EQ(out, t + "7" + t) << where;
            flush_output();
            Capture printed(1);
            print_to_output(at, std::vector<word>{7});
            flush_output();
            EXPECT_EQ(printed.finish(), t + "7" + t) << where;
        }
    }
}

// Conversions that meet the end of standard output's buffer at every
// distance from it: the buffer is written out and the text goes on.
TEST(FormatStreams, ConversionsMeetTheEndOfTheBuffer) {
    // The first format prints 60 bytes and the second 45, counting a newline as one. With 0 to 80
    // bytes of room the buffer's end therefore falls at each position inside the text, and also
    // behind it.
    put_text(abc, "abc");
    const std::string long_text = letters(37);
    put_text(0xA000, long_text);
    put_text(ab, "ab");
    // What one printf writes after a filler that leaves `room` bytes of
    // the buffer free, for every room up to a few blocks.
    const auto check_every_room = [](const auto& print, const std::string& printed) {
        for (std::size_t room = 0; room <= 80; ++room) {
            // The buffer must be empty here, or the filler would not leave exactly the intended
            // room.
            flush_output();
            Capture out(1);
            const std::vector<std::uint8_t> filler(65536 - room, 'f');
            write_stream(Stream::out, filler.data(), filler.size());
            print();
            flush_output();
            EXPECT_EQ(out.finish(), std::string(filler.size(), 'f') + as_written(printed)) << "room " << room;
        }
    };
    put_text(format_at, "%s|%5d|%-7s|%3x|%s\n");
    const std::vector<word> args = {w(abc), -42, w(ab), 255, w(0xA000)};
    check_every_room([&] { print_to_output(format_at, args); }, "abc|  -42|ab     | FF|" + long_text + "\n");
    // Plain texts alone, through the format's own plan.
    put_text(format_at, "%s|%s|%s\n");
    // Made once and used for all the rooms, so the plan has to stay valid over repeated calls and
    // over the buffer being written out between them. It is forgotten after the last use.
    const int plan = plan_format(format_at);
    const std::vector<word> texts = {w(abc), w(0xA000), w(ab)};
    check_every_room([&] { print_planned(plan, format_at, texts); }, "abc|" + long_text + "|ab\n");
    forget_planned_formats();
}

// With no NUL anywhere, printf's %s and the run behind it each stop after
// one turn of the data space.
TEST(FormatStreams, PrintfWithoutANulStopsAfterTheWholeDataSpace) {
    WholeDataSpace keep;
    for (std::size_t a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), 'x');
    // The format sits inside the area that %s prints, so it is printed as text too.
    put_byte(0x2000, '%');
    put_byte(0x2001, 's');
    flush_output();
    Capture out(1);
    print_to_output(0x2000, std::vector<word>{w(0x1234)});
    flush_output();
    std::string text(65536, 'x');
    // The text starts at 0x1234 and meets the format at offset 0x2000 - 0x1234 = 3532, where its
    // two bytes stand instead of two x's.
    text.replace(0x2000 - 0x1234, 2, "%s");  // the format, met by the text
    // The whole turn of 65536 bytes from %s comes first, then the format's own remaining 65534
    // bytes, its length less the two of %s.
    EXPECT_EQ(out.finish(), text + std::string(65534, 'x'));
}

TEST(FormatDataSpace, AFormatWrapsAtTheTopOfTheDataSpace) {
    // The format's last bytes and its NUL fall on addresses 0 to 2, which must be restored after
    // the test.
    WholeDataSpace keep;
    // "%d-%" at FFFC..FFFF, then "%!" from address 0: the %% spans the wrap.
    put_text(0xFFFC, "%d-%%!");
    std::string out;
    format_engine(collect, &out, FormatText{nullptr, 0xFFFC}, std::vector<word>{12});
    EXPECT_EQ(out, "12-%!");
}

// ---- Words beyond the list and formats that end early ----------------------------

TEST_F(FormatTable, ConversionsBeyondTheWordsReadZero) {
    // A missing word counts as 0 wherever it is asked for: as a value, as a width for *, or as
    // part of a longer value. %D with {5} reads 5 as the low word and 0 as the high one, and %f
    // with no words is four zero words, the double 0.
    check({
        {"%d %d %d", {1}, "1 0 0"},
        {"%x|%s|", {7}, "7||"},
        {"%D", {5}, "5"},
        {"%*d|", {}, "0|"},
        {"%f", {}, "0.000000"},
        {"%e", {0, 0}, "0.000000E+000"},
    });
}

TEST_F(FormatTable, AFormatEndingInsideASpecificationPrintsNothingForIt) {
    // The unfinished specification is dropped together with its flags, width and precision, while
    // the text and the conversions before it stay.
    check({
        {"abc%", {}, "abc"},
        {"x%-5", {1}, "x"},
        {"x%-05.3l", {1}, "x"},
        {"%*", {5}, ""},
        {"%5", {}, ""},
        {"ab%.", {}, "ab"},
        {"%d%", {3}, "3"},
    });
}

// ---- The conversion buffer ----------------------------------------------------------

TEST_F(FormatTable, IntegerPrecisionIsLoweredToFitTheConversionBuffer) {
    // The converted text may have 127 characters, sign and point included: "0." with 124 zeros and
    // the 5 is exactly that. A minus sign or more digits leave room for fewer zeros. Precision 124
    // gives 126 characters and is kept. The -1 through * is 65535 and is lowered likewise. The
    // width is applied afterwards, so 130 adds three spaces.
    check({
        {"%.200d", {5}, "0." + std::string(124, '0') + "5"},
        {"%.125d", {5}, "0." + std::string(124, '0') + "5"},
        {"%.124d", {5}, "0." + std::string(123, '0') + "5"},
        {"%.200d", {-5}, "-0." + std::string(123, '0') + "5"},
        {"%.*d", {-1, 5}, "0." + std::string(124, '0') + "5"},
        {"%.200d", {1234}, "0." + std::string(121, '0') + "1234"},
        {"%.200B", {-1, -1}, "0." + std::string(93, '0') + std::string(32, '1')},
        {"%130.200d", {5}, "   0." + std::string(124, '0') + "5"},
    });
}

TEST_F(FormatTable, FloatingPrecisionIsLoweredToFitTheConversionBuffer) {
    // The same limit of 127 characters, here with the exponent counted: "1.5", 119 zeros and the
    // five characters of E+000. "%.120e" of 2 fits exactly and is not lowered. %g removes its
    // trailing zeros in the end, so 1.5 comes out short.
    check({
        {"%.200f", dw(1.5), "1.5" + std::string(124, '0')},
        {"%.200f", dw(-1.5), "-1.5" + std::string(123, '0')},
        {"%.200f", dw(12345678.0), "12345678." + std::string(118, '0')},
        {"%.200f", dw(0.25), "0.25" + std::string(123, '0')},
        {"%.200e", dw(1.5), "1.5" + std::string(119, '0') + "E+000"},
        {"%.200e", dw(-1.5), "-1.5" + std::string(118, '0') + "E+000"},
        {"%.200g", dw(1.5), "1.5"},
        {"%.*f", join({-1}, dw(2.0)), "2." + std::string(125, '0')},
        {"%.120e", dw(2.0), "2." + std::string(120, '0') + "E+000"},
        {"%.200f", dw(1e25), "1." + std::string(120, '0') + "E+025"},
    });
}

// ---- Floating point ---------------------------------------------------------------------

TEST_F(FormatTable, FloatingEdgeCases) {
    // Shows where the output differs from the C library's: exponents have three digits and an
    // upper-case E, and %.0f of a value that rounds to zero keeps the point, "0.", while 0.6 gives
    // "1" without one. 2.5 goes up to 3 rather than to the even 2. %f of 1e25 changes to exponent
    // form.
    check({
        {"%e", dw(1234.5), "1.234500E+003"},
        {"%g", dw(0.5), "0.5"},
        {"%g", dw(100), "100"},
        {"%g", dw(123456), "1.234560E+005"},
        {"%f", dw(1e25), "1.000000E+025"},
        {"%.0f", dw(0.4), "0."},
        {"%.0f", dw(0.6), "1"},
        {"%.0f", dw(2.5), "3"},
        {"%f", dw(1234.5), "1234.500000"},
        {"%f", dw(0), "0.000000"},
        {"%e", dw(0), "0.000000E+000"},
        {"%g", dw(0), "0"},
        {"%.0e", dw(0), "0E+000"},
        {"%.0f", dw(0), "0."},
        {"%f", dw(-1.5), "-1.500000"},
        {"%e", dw(-1234.5), "-1.234500E+003"},
        {"%g", dw(-0.5), "-0.5"},
    });
}

TEST_F(FormatTable, FloatingPaddingIsNumeric) {
    // Padding follows the integer rules. Zeros on the left stand between sign and digits, so -1.5
    // becomes -01.500000 in ten characters. With - they are added behind the decimals and look
    // like more of them.
    check({
        {"%010f", dw(-1.5), "-01.500000"},
        {"%12f", dw(-1.5), "   -1.500000"},
        {"%-12f|", dw(1.5), "1.500000    |"},
        {"%-012f", dw(1.5), "1.5000000000"},
        {"%6g|", dw(0.5), "   0.5|"},
        {"%06g", dw(-0.5), "-000.5"},
        {"%*.*f", join({8, 2}, dw(3.14159)), "    3.14"},
    });
}

TEST_F(FormatTable, RoundingIsHalfUpOnTheExactValue) {
    // What counts is the value the double really holds. 0.125 is exact, so it is a true half and
    // goes up to 0.13, while 1.005 is stored slightly below and goes down. With 16 decimals 2/3
    // ends in 6, because the stored value continues with a 2.
    check({
        {"%.2f", dw(0.125), "0.13"},  // exactly half: up
        {"%.2f", dw(0.375), "0.38"},
        {"%.1f", dw(0.25), "0.3"},
        {"%.0f", dw(0.5), "1"},
        {"%.0f", dw(1.5), "2"},
        {"%.0f", dw(3.5), "4"},
        {"%.2f", dw(1.005), "1.00"},  // 1.00499999999999989...
        {"%.2f", dw(2.675), "2.67"},  // 2.67499999999999982...
        {"%.1f", dw(0.05), "0.1"},    // 0.05000000000000000277...
        {"%.1f", dw(0.95), "0.9"},    // 0.94999999999999995559...
        {"%.3f", dw(0.0005), "0.001"},
        {"%.3f", dw(0.00049999), "0.000"},
        {"%.15f", dw(2.0 / 3.0), "0.666666666666667"},
        {"%.16f", dw(2.0 / 3.0), "0.6666666666666666"},
        {"%.15f", dw(1.0 / 3.0), "0.333333333333333"},
        {"%.0e", dw(5), "5E+000"},
        {"%.0e", dw(15), "2E+001"},
        {"%.1e", dw(0.25), "2.5E-001"},
        {"%.0e", dw(0.25), "3E-001"},
        {"%.2f", dw(-0.125), "-0.13"},
    });
}

TEST_F(FormatTable, DigitsBeyondTheSixteenthAreZero) {
    // The exact value is rounded to 16 significant digits at most, and zeros fill the rest, before
    // the point as well as behind it: 123456789012345678 prints as 123456789012345700. The nonzero
    // 17th digit and those after it in 0.1 + 0.2 do not show either.
    check({
        {"%.20f", dw(0.1), "0.10000000000000000000"},
        {"%.17f", dw(0.1), "0.10000000000000000"},
        {"%.16e", dw(0.1), "1.0000000000000000E-001"},
        {"%.20f", dw(1.0 / 3.0), "0.33333333333333330000"},
        {"%.17f", dw(0.1 + 0.2), "0.30000000000000000"},
        {"%.16f", dw(0.1 + 0.2), "0.3000000000000000"},
        {"%f", dw(123456789012345678.0), "123456789012345700.000000"},
        {"%f", dw(12345678901234567890.0), "12345678901234570000.000000"},
        {"%.20e", dw(1.0 / 3.0), "3.33333333333333300000E-001"},
        {"%.18e", dw(2.0 / 3.0), "6.666666666666666000E-001"},
    });
}

TEST_F(FormatTable, ExponentFormAndItsThresholds) {
    // %f stays in fixed form below 1e20. %g is fixed for decimal exponents from -4 to 4, so 0.0001
    // and 12345 are fixed, 0.00001 and 100000 are not. Rounding can raise the exponent: 9.9999996
    // with six decimals becomes 10 and prints as 1.000000E+001.
    check({
        {"%f", dw(1e19), "10000000000000000000.000000"},
        {"%f", dw(1e20), "1.000000E+020"},
        {"%g", dw(1e100), "1.000000E+100"},
        {"%e", dw(1e-100), "1.000000E-100"},
        {"%e", dw(1e200), "1.000000E+200"},
        {"%e", dw(1.7976931348623157e308), "1.797693E+308"},
        {"%e", dw(2.2250738585072014e-308), "2.225074E-308"},
        {"%e", dw(4.9406564584124654e-324), "4.940656E-324"},
        {"%.2f", dw(1e-320), "0.00"},
        {"%g", dw(0.00001), "1.000000E-005"},
        {"%g", dw(0.0001), "0.0001"},
        {"%g", dw(99999.95), "99999.95"},
        {"%g", dw(12345), "12345"},
        {"%.0g", dw(99999.6), "100000"},    // exponent 4 before rounding: fixed
        {"%.0g", dw(0.4), "0"},
        {"%.3g", dw(2.5), "2.5"},
        {"%.2g", dw(100000), "1.00E+005"},  // no zeros removed in exponent form
        {"%e", dw(9.9999996), "1.000000E+001"},
        {"%.1e", dw(9.96), "1.0E+001"},
        {"%f", dw(0.000001), "0.000001"},
        {"%f", dw(0.0000004), "0.000000"},
        {"%e", dw(1e-5), "1.000000E-005"},
        {"%.3e", dw(1e10), "1.000E+010"},
    });
}

TEST_F(FormatTable, SignBitsInfinitiesAndNans) {
    // Exponent bits all ones with a zero fraction; a fraction bit set on top of this makes a NaN.
    constexpr std::uint64_t infinity = 0x7FF0000000000000;
    constexpr std::uint64_t sign = 0x8000000000000000;
    // A minus stays even when nothing but zeros is left, as for -1e-7 with six decimals. An
    // infinity shows its sign and a NaN does not. Both ignore the precision but take the width,
    // with zeros placed between sign and letters: "-0INF".
    check({
        {"%f", dw(-0.0), "-0.000000"},
        {"%g", dw(-0.0), "-0"},
        {"%f", dw(-1e-7), "-0.000000"},
        {"%f", bits_words(infinity), "INF"},
        {"%e", bits_words(infinity | sign), "-INF"},
        {"%g", bits_words(infinity | 1), "NAN"},
        {"%.3f", bits_words(infinity | sign | 0x8000000000000), "NAN"},
        {"%5f|", bits_words(infinity), "  INF|"},
        {"%05f", bits_words(infinity | sign), "-0INF"},
        {"%-6e|", bits_words(infinity), "INF   |"},
    });
}

// ---- Entry points and streams --------------------------------------------------------

TEST(FormatBuffer, TheBufferHoldsATerminatedStringAfterEveryPiece) {
    char buffer[64];
    // No byte is NUL beforehand, so the comparison below holds only if the call writes the
    // terminator itself.
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(print_to_buffer(buffer, "missing %c delimiter", {'"'}), 0);
    EXPECT_STREQ(buffer, "missing \" delimiter");
    print_to_buffer(buffer, "mismatched '%c' and '%c'", {'{', '}'});
    EXPECT_STREQ(buffer, "mismatched '{' and '}'");
    // An empty format has no piece to write, yet must still store the NUL, or the buffer would go
    // on showing the message before it.
    print_to_buffer(buffer, "");
    EXPECT_STREQ(buffer, "");
}

TEST(FormatBuffer, ASinkSeesRunsOfTextInOnePiece) {
    // One element for each call of the sink, so the test sees how the text was divided and not
    // just what it says when joined.
    std::vector<std::string> pieces;
    auto sink = [](void* context, const std::uint8_t* bytes, std::size_t length) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(bytes), length);
    };
    format_engine(sink, &pieces, FormatText{"Token='%c' (0x%x), Value=%d\n", 0}, std::vector<word>{'V', 0x56, 3});
    // Seven calls: a run of plain text arrives whole, and each conversion comes as a piece of its
    // own.
    std::vector<std::string> expected = {"Token='", "V", "' (0x", "56", "), Value=", "3", "\n"};
    EXPECT_EQ(pieces, expected);
}

// printf keeps what it read of a format for the next call from the same
// address; whatever the format and however it changes between calls, it
// prints what the walk of the same bytes prints.
TEST(FormatStreams, PrintfPrintsWhatTheWalkPrintsAsFormatsChange) {
    WholeDataSpace keep;
    // The fixed seed gives the same formats on every run, so a failing round can be repeated.
    std::mt19937 rng(5150);
    // %s stands twice to be drawn more often. The last three pieces are unfinished and join with
    // whatever follows: "%" before "%d" reads as a percent sign and a plain d.
    const char* pieces[] = {"%s", "%s", "%d", "%5s", "%-3d", "%*d", "abc", " ", "\n", "%.2s", "%c", "%ld",
                            "%0-5d", "%%", "%-05x", "%q", "%.1d", "%08.3d", "%e", "%u", "%", "%-", "%5"};
    put_text(abc, "abc");
    put_text(ab, "ab");
    // Texts across every edge of a copy: 33 and 100 letters, and one that
    // runs over the top of the data space.
    constexpr addr mid = 0xA000, longer = 0xA100, top = 0xFFE8;
    const addr texts[] = {abc, ab, mid, longer, top};
    // format_at stands twice, so successive rounds often meet at one address with different
    // formats. From 0xFFF6 a format of more than ten bytes goes on at address 0, and from 0x7FC0
    // one of more than 64 bytes runs into the 0x8000 area.
    const addr places[] = {format_at, format_at, 0xFFF6, 0x7FC0};
    for (int round = 0; round < 3000; ++round) {
        // The texts are written anew each round, since the rounds share one data space.
        put_text(mid, letters(33));
        put_text(longer, letters(100));
        put_text(top, letters(40));  // a format at the top may have covered it
        std::string format;
        // One to six pieces as a rule, and up to 40 in every tenth round.
        const int count = 1 + static_cast<int>(rng() % (round % 10 == 0 ? 40 : 6));
        for (int i = 0; i < count; ++i) format += pieces[rng() % std::size(pieces)];
        const addr at = places[rng() % std::size(places)];
        // Nine words as the built-in hands them over, or fewer, as a
        // printf statement of a decoded form passes only those it has.
        std::vector<word> args(round % 3 == 0 ? rng() % 9 : 9);
        // About half of the words are addresses of texts and the rest numbers below 300, drawn
        // without regard to the conversion that will take them. So %d may get an address, %s a low
        // address, and a * a width of tens of thousands.
        for (word& a : args) a = rng() % 2 ? w(texts[rng() % std::size(texts)]) : static_cast<word>(rng() % 300);
        put_text(at, format);
        const int plan = plan_format(at);  // the format's own plan, read before any call
        // The first call prints the new format, the second repeats it unchanged, and the third
        // follows a change of one byte. The plan made before the loop is used in all three, so
        // after the change it no longer matches the bytes in the data space.
        for (int call = 0; call < 3; ++call) {
            if (call == 2 && !format.empty()) {
                // A store into the format between two calls.
                format[rng() % format.size()] = pieces[rng() % std::size(pieces)][0];
            }
            put_text(at, format);
            std::string walked;
            // The walk reads the data space directly and supplies the expected text, so it must
            // see the same bytes and words as the two prints below.
            format_engine(collect, &walked, FormatText{nullptr, at}, args);
            flush_output();
            Capture out(1);
            print_to_output(at, args);
            // Both routes print into one capture, which is why the walked text is expected twice.
            // finish runs before the comparison, so the descriptor is restored even when the
            // ASSERT leaves the test.
            print_planned(plan, at, args);
            flush_output();
            ASSERT_EQ(out.finish(), as_written(walked + walked))
                << "round " << round << " call " << call << " \"" << format << "\"";
        }
        forget_planned_formats();
        // Clears the format and its NUL, including any part that wrapped round to address 0.
        for (std::size_t i = 0; i <= format.size(); ++i) put_byte(static_cast<addr>(at + i), 0);
    }
}

TEST(FormatStreams, StandardOutputIsBufferedUntilFlushed) {
    flush_output();
    Capture out(1);
    put_text(format_at, "printf %d|%s\n");
    put_text(abc, "abc");
    // Nine words for a format that takes two; the surplus must have no effect.
    std::vector<word> args = {42, w(abc), 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(print_to_output(format_at, args), 0);
    EXPECT_EQ(print_to_output("trace %x\n", {255}), 0);
    EXPECT_EQ(print_to_stream(Stream::out, "stream %c\n", {'s'}), 0);
    const std::uint8_t raw[] = {'r', 0, '\n'};
    // The four kinds of call, two of them with host formats and one with raw bytes, must share one
    // buffer to come out in the order they were made. The NUL among the raw bytes must be kept.
    write_stream(Stream::out, raw, sizeof raw);
    EXPECT_EQ(lseek(1, 0, SEEK_CUR), 0);  // nothing written yet: not a terminal
    flush_output();
    EXPECT_EQ(out.finish(), as_written("printf 42|abc\ntrace FF\nstream s\nr" + std::string(1, '\0') + "\n"));
}

TEST(FormatStreams, MoreThanTheBufferHoldsIsWrittenInOrder) {
    flush_output();
    Capture out(1);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        // 20000 lines of six bytes make 120000 bytes, so the buffer has to be written out along
        // the way without losing or reordering a line.
        print_to_output("%5d\n", {static_cast<word>(i)});
        std::string n = std::to_string(i);
        expected += std::string(5 - n.size(), ' ') + n + "\n";
    }
    print_to_output("%*d", {-1, 7});  // a width larger than the buffer
    // The word -1 is a width of 65535: 65534 spaces and the digit.
    expected += std::string(65534, ' ') + "7";
    std::vector<std::uint8_t> big(70000, 'b');
    // A single block of 70000 bytes, handed over while the buffer still holds earlier text, which
    // must come out first.
    write_stream(Stream::out, big.data(), big.size());
    expected += std::string(70000, 'b');
    flush_output();
    EXPECT_EQ(out.finish(), as_written(expected));
}

TEST(FormatStreams, StandardErrorIsWrittenAtOnce) {
    put_text(abc, "abc");
    put_text(ab, "ab");
    flush_output();
    Capture err(2);
    print_to_stream(Stream::err, "%s:", {w(abc)});
    // The offset is shared with the capture's file, so 4 means that "abc:" has already been
    // written, with no flush asked for.
    EXPECT_EQ(lseek(2, 0, SEEK_CUR), 4);
    print_to_stream(Stream::err, " line %d:", {3});
    print_to_stream(Stream::err, "%-600s|\n", {w(ab)});  // longer than one gathered piece
    const std::uint8_t raw[] = {'\n', 'T'};
    write_stream(Stream::err, raw, sizeof raw);
    // There is no flush before this, unlike in the tests of standard output. ab takes two of the
    // 600 columns, which leaves 598 spaces.
    EXPECT_EQ(err.finish(), as_written("abc: line 3:ab" + std::string(598, ' ') + "|\n\nT"));
}

// ---- The double conversions against a decimal reference -------------------------------

// A reference for e, f and g that works on the decimal expansion itself: the
// value m * 2^e2 is written out in base-10^9 limbs (m * 5^k / 10^k for a
// negative exponent), so every digit is exact, and the rules are applied
// to the digit string.
struct Decimal {
    // Most significant digit first. The value 12.5 is "125" with low = -1.
    std::string digits;  // no leading zeros; empty for zero
    int low;             // position of the last digit
    // Power of ten of the first digit, 1 for 12.5. Zero has no digits and counts as 0, which makes
    // its exponent print as +000.
    int top() const { return digits.empty() ? 0 : low + static_cast<int>(digits.size()) - 1; }
    // Positions outside the stored digits read as '0', so callers may ask for places above or
    // below the number. For 12.5, at(0) is '2' and at(-2) is '0'.
    char at(int position) const {
        if (position < low || position > top() || digits.empty()) return '0';
        return digits[static_cast<std::size_t>(top() - position)];
    }
};

// Limbs are stored least significant first. A limb below 10^9 times a 32-bit factor plus the carry
// fits 64 bits.
void multiply(std::vector<std::uint32_t>& limbs, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
        std::uint64_t t = static_cast<std::uint64_t>(l) * factor + carry;
        l = static_cast<std::uint32_t>(t % 1000000000);
        carry = t / 1000000000;
    }
    // The last carry can itself reach 10^9, since factors go up to 5^13 = 1220703125, so it may
    // need more than one new limb. For zero there are no limbs and no carry, and the number stays
    // empty.
    while (carry != 0) {
        limbs.push_back(static_cast<std::uint32_t>(carry % 1000000000));
        carry /= 1000000000;
    }
}

// Writes m * 2^e2 exactly. For m = 3 and e2 = -1 it computes 3 * 5 = 15 and sets low to -1, which
// is 1.5.
Decimal exact_decimal(std::uint64_t m, int e2) {
    std::vector<std::uint32_t> limbs;
    for (std::uint64_t v = m; v != 0; v /= 1000000000) limbs.push_back(static_cast<std::uint32_t>(v % 1000000000));
    // Multiplies by 2^e2 in steps of at most 2^29, so that each factor fits 32 bits.
    for (int k = e2; k > 0; k -= std::min(k, 29)) multiply(limbs, 1u << std::min(k, 29));
    // Dividing by 2^k is multiplying by 5^k and moving the point k places. 5^13 is the largest
    // power of five that fits 32 bits, hence the steps of 13.
    for (int k = -e2; k > 0; k -= std::min(k, 13)) {
        std::uint32_t five = 1;
        for (int i = 0; i < std::min(k, 13); ++i) five *= 5;
        multiply(limbs, five);
    }
    std::string text;
    for (std::size_t i = limbs.size(); i > 0; --i) {
        std::string part = std::to_string(limbs[i - 1]);
        // A limb below the top one stands for nine digits, so zeros that to_string leaves out have
        // to be put back: the limbs {5, 1} are 1000000005.
        if (i != limbs.size()) part = std::string(9 - part.size(), '0') + part;
        text += part;
    }
    std::size_t first = text.find_first_not_of('0');
    Decimal d;
    d.digits = first == std::string::npos ? "" : text.substr(first);
    d.low = e2 < 0 ? e2 : 0;
    // Drops trailing zeros and raises low for each, which leaves the value as it was.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.low;
    }
    return d;
}

// Keeps the digits at and above place, adding one there when the digit below is 5 or more.
Decimal round_decimal(const Decimal& v, int place) {
    // Rounding 9.96 at place -1 keeps "99", sees the 6 below and carries through both nines to
    // "100", which is 10.0. The result may therefore have a higher top than the input.
    Decimal r;
    r.low = place;
    if (v.digits.empty()) return r;
    std::string kept;
    // Starting at place when the value lies wholly below it keeps one '0' that can be raised: 0.06
    // at place -1 keeps "0", sees the 6 and becomes 0.1.
    for (int k = std::max(v.top(), place); k >= place; --k) kept += v.at(k);
    // The digits are exact, so this one digit decides: 5 or more is at least a half and goes up.
    if (v.at(place - 1) >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) kept.insert(kept.begin(), '1');
        else ++kept[static_cast<std::size_t>(i)];
    }
    std::size_t first = kept.find_first_not_of('0');
    r.digits = first == std::string::npos ? "" : kept.substr(first);
    return r;
}

// Expects r rounded at place -p or above; lower places read as zeros through at.
std::string reference_fixed(const Decimal& r, int p) {
    std::string t;
    bool below_one = r.digits.empty() || r.top() < 0;
    if (below_one) t = "0";
    for (int k = r.top(); !below_one && k >= 0; --k) t += r.at(k);
    // A value below one keeps its point even with no decimals, so 0.4 with p = 0 reads "0.", while
    // 0.6, already rounded to 1, reads "1".
    if (p > 0 || below_one) t += '.';
    for (int k = -1; k >= -p; --k) t += r.at(k);
    return t;
}

// Takes the exponent from the rounded number, so 9.96 with one decimal, rounded to 10.0, prints as
// 1.0E+001.
std::string reference_exponent(const Decimal& r, int p) {
    std::string t(1, r.at(r.top()));
    if (p > 0) t += '.';
    for (int k = 1; k <= p; ++k) t += r.at(r.top() - k);
    std::string e = std::to_string(std::abs(r.top()));
    return t + "E" + (r.top() < 0 ? "-" : "+") + std::string(e.size() < 3 ? 3 - e.size() : 0, '0') + e;
}

// Expects a finite value: the exponent 0x7FF of infinities and NaNs has no treatment here and
// would be read as an ordinary number.
std::string reference_double(std::uint64_t bits, char conversion, int precision) {
    auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // With biased exponent 0 there is no implicit leading bit and the unit is 2^-1074. Otherwise
    // the bit is added and 1075 = 1023 + 52 is taken off: 1.0 has the exponent 1023 and is 2^52 *
    // 2^-52.
    Decimal v = biased == 0 ? exact_decimal(fraction, -1074)
                            : exact_decimal(fraction | (std::uint64_t{1} << 52), biased - 1075);
    std::string sign = (bits >> 63) != 0 ? "-" : "";
    // Taken before rounding, so that 99999.6 through %.0g counts as exponent 4 and stays in fixed
    // form although it prints as 100000.
    int e = v.top();
    // The largest precision (not above the one asked) whose text fits 127 characters.
    for (int p = precision;; --p) {
        bool exponent_form = conversion == 'e' || (conversion == 'g' && (e >= 5 || e <= -5));
        std::string t;
        if (!exponent_form) {
            // The place is the p-th decimal or the 16th significant digit, whichever is higher;
            // what lies below prints as zeros.
            Decimal r = round_decimal(v, std::max(-p, e - 15));
            // Tested on the rounded value, so a number that rounds up to 1e20 changes to exponent
            // form too.
            if (r.top() >= 20) exponent_form = true;
            else t = reference_fixed(r, p);
        }
        if (exponent_form) t = reference_exponent(round_decimal(v, std::max(e - p, e - 15)), p);
        t = sign + t;
        // Tries again with one decimal fewer. The loop ends, as with no decimals the text is at
        // most a sign, 20 digits and a point, or one digit and an exponent.
        if (t.size() > 127) continue;
        // Zeros are removed after the length test, so they count towards the limit. The search for
        // a point protects whole numbers such as 100.
        if (conversion == 'g' && !exponent_form && t.find('.') != std::string::npos) {
            while (t.back() == '0') t.pop_back();
            if (t.back() == '.') t.pop_back();
        }
        return t;
    }
}

// Advances the caller's state, so a fixed start value gives the same sequence on each run.
std::uint64_t next_random(std::uint64_t& state) {  // splitmix64
    std::uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

// Compares 30 texts for one bit pattern, which must not be an infinity or a NaN. The caller's
// counter runs over a whole test: the first ten differences are reported in full and later ones
// only counted.
void check_against_reference(std::uint64_t bits, int& failures) {
    static constexpr int precisions[] = {0, 1, 2, 3, 6, 10, 15, 16, 17, 22};
    static constexpr char conversions[] = {'e', 'f', 'g'};
    for (char c : conversions) {
        for (int p : precisions) {
            std::string format = std::string("%.") + std::to_string(p) + c;
            std::string got = through_engine(format.c_str(), bits_words(bits));
            std::string want = reference_double(bits, c, p);
            if (got != want && ++failures <= 10) {
                ADD_FAILURE() << format << " of bits 0x" << std::hex << bits << ": got " << got << ", want " << want;
            }
        }
    }
}

TEST(FormatDoubleReference, RandomBitPatternsOverTheWholeRange) {
    std::uint64_t state = 0x5EED;
    int failures = 0;
    for (int i = 0; i < 600; ++i) {
        std::uint64_t bits = next_random(state);
        if (((bits >> 52) & 0x7FF) == 0x7FF) continue;  // infinities and NaNs have their own test
        check_against_reference(bits, failures);
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatDoubleReference, ValuesOfEverydaySize) {
    std::uint64_t state = 0xF00D;
    int failures = 0;
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t r = next_random(state);
        std::uint64_t biased = 1023 - 30 + r % 100;  // about 1e-9 to 1e21
        // Sign and fraction come from the random number and the exponent from the chosen range,
        // 993 to 1092.
        std::uint64_t bits = (r & 0x800FFFFFFFFFFFFF) | (biased << 52);
        check_against_reference(bits, failures);
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatDoubleReference, ExactTiesAndNearTies) {
    // n / 2^k with few fraction bits: many values lie exactly half-way
    // between two printed values, and their neighbours lie just beside.
    std::uint64_t state = 0x71E5;
    int failures = 0;
    for (int i = 0; i < 1500; ++i) {
        std::uint64_t r = next_random(state);
        // A numerator below 2000000 over a power of two from 2 to 4096. Such a quotient is exact:
        // 1/8 is 0.125, a tie at two decimals.
        double v = static_cast<double>(r % 2000000) / static_cast<double>(1u << (1 + (r >> 32) % 12));
        auto bits = std::bit_cast<std::uint64_t>(v);
        check_against_reference(bits, failures);
        // For a positive double the next bit pattern is the next larger double, so this value lies
        // just above the tie and must not be taken for it.
        check_against_reference(bits + 1, failures);
        // Zero has no pattern below it: bits - 1 would wrap to all ones, which is a NaN.
        if (bits != 0) check_against_reference(bits - 1, failures);
    }
    EXPECT_EQ(failures, 0);
}

TEST(FormatDoubleReference, SubnormalsAndExtremes) {
    int failures = 0;
    // Among these are the smallest and largest subnormals, the smallest normal number, the largest
    // finite one, and zero with either sign.
    const std::uint64_t samples[] = {1, 2, 3, 0x000FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF,
                                     0x0000000000012345, 0x4415AF1D78B58C40 /* 1e20 */, 0x43E158E460913D00,
                                     0x8000000000000000, 0};
    for (std::uint64_t bits : samples) check_against_reference(bits, failures);
    std::uint64_t state = 0x5AB;
    // The mask clears the exponent bits and keeps sign and fraction, which leaves subnormals.
    for (int i = 0; i < 200; ++i) check_against_reference(next_random(state) & 0x800FFFFFFFFFFFFF, failures);
    EXPECT_EQ(failures, 0);
}

TEST(FormatDoubleReference, LargePrecisionsAreLoweredLikeTheReference) {
    std::uint64_t state = 0xB16;
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
        std::uint64_t r = next_random(state);
        std::uint64_t bits = (r & 0x800FFFFFFFFFFFFF) | ((1023 - 60 + r % 130) << 52);
        for (char c : {'e', 'f', 'g'}) {
            // Most of these lie around the limit. With one digit before the point, a positive
            // value fits 127 characters up to 120 decimals in exponent form and 125 in fixed form,
            // a negative one up to 119 and 124. 200 is always lowered.
            for (int p : {100, 118, 119, 120, 121, 124, 125, 126, 200}) {
                std::string format = std::string("%.") + std::to_string(p) + c;
                std::string got = through_engine(format.c_str(), bits_words(bits));
                std::string want = reference_double(bits, c, p);
                if (got != want && ++failures <= 10) ADD_FAILURE() << format << ": got " << got << ", want " << want;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace qorn
