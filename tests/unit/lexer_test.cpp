// Unit tests of program loading: the token forms the lexical analyser writes
// for small pieces of actfile text, the fetch that walks them, the symbol
// table's entries and the rule list that compile_rules links.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "heap.h"
#include "input.h"
#include "interp.h"
#include "loader.h"
#include "open_source.h"
#include "run_state.h"

namespace qorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fresh program state with the given text as the open actfile.
using Actfile = OpenSource;

// Copies bytes out of the data space so that gtest can compare and print them as one value; the
// cast keeps each address within addr.
Bytes bytes_at(addr at, int count) {
    Bytes b;
    for (int i = 0; i < count; ++i) b.push_back(get_byte(static_cast<addr>(at + i)));
    return b;
}

void put_bytes(addr at, const Bytes& b) {
    for (std::size_t i = 0; i < b.size(); ++i) put_byte(static_cast<addr>(at + i), b[i]);
}

// Builders for expected forms.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes codes(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Writes the code, then the operand with its low byte first. Only the low 16 bits survive: -31073
// becomes 34463, or 0x869F, and is stored as 0x9F 0x86.
Bytes word_token(std::uint8_t code, int value) {
    auto u = static_cast<std::uint16_t>(value);
    return {code, static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)};
}
// Entries lie back to back from the start of the symbol table, so the order of entry alone fixes a
// variable's address, and with it the operand of its token.
addr variable(int index) { return static_cast<addr>(layout::symbol_table + index * var::size); }
Bytes V(int index) { return word_token(tok::variable, variable(index)); }
Bytes C(int value) { return word_token(tok::constant, value); }
Bytes F(int number) { return word_token(tok::builtin, number); }
// The text stands in the form itself and ends with a zero byte, so even an empty string takes two
// bytes: the code and the zero.
Bytes S(std::string_view text) { return Bytes{tok::string} + codes(text) + Bytes{0}; }
const Bytes Z{tok::end};

// The mode picks the function under test and is also the value evaluation_mode must hold
// afterwards. The form includes the closing 'Z', since the returned length counts it.
struct FormCase {
    const char* source;
    char mode;  // 'P' or 'A'
    Bytes form;
    int left;  // what the reader gives next: the character that ended a pattern
};

// Variables are numbered in order of first mention.
const std::vector<FormCase>& form_cases() {
    // Operators of several characters shrink to one code, the longest taken first: a+++b gives 'p'
    // then '+', and <<= gives 'L', but =- stays two codes. Numbers wrap to 16 bits, so 65536
    // becomes 0 and 99999 becomes 99999 - 131072 = -31073. A character constant is sign-extended,
    // so '\377' is -1, and a zero byte inside a string cuts its text short there.
    static const std::vector<FormCase> cases = {
        {"$1 == \"x\" {", 'P', codes("$") + C(1) + codes("q") + S("x") + Z, '{'},
        {"NR == 1, NR == 5 {", 'P', codes("#q") + C(1) + Z, ','},
        {"strcmp($1, \"x\") == 0 {", 'P',
         F(5) + codes("($") + C(1) + codes(",") + S("x") + codes(")q") + C(0) + Z, '{'},
        {"{ if (x) { y = 1; } } z", 'A',
         codes("{i(") + V(0) + codes("){") + V(1) + codes("=") + C(1) + codes(";}}") + Z, ' '},
        {"{ a / b }", 'A', codes("{") + V(0) + codes("/") + V(1) + codes("}") + Z, end_of_input},
        {"{ a+++b a<<=b a=-1 !x }", 'A',
         codes("{") + V(0) + codes("p+") + V(1) + V(0) + codes("L=") + V(1) + V(0) + codes("=-") + C(1) +
             codes("!") + V(2) + codes("}") + Z,
         end_of_input},
        {"{ 12abc 007 08 65536 99999 }", 'A',
         codes("{") + C(12) + V(0) + C(7) + C(8) + C(0) + C(-31073) + codes("}") + Z, end_of_input},
        {"{ 'ab' '' '\\377' \"\\101\" \"\" }", 'A',
         codes("{") + C('a') + C(0) + C(-1) + S("A") + S("") + codes("}") + Z, end_of_input},
        {"{ '\\0'; x' y }", 'A', codes("{") + C(0) + V(0) + codes("}") + Z, end_of_input},
        {"{ \"a\\000b\" \"c\\\"\\\\\" }", 'A', codes("{") + S("a") + S("c\"\\") + codes("}") + Z, end_of_input},
        {"{ # a comment }\n}", 'A', codes("{}") + Z, end_of_input},
        {"{ Char char Printf printf FILENAME RS }", 'A',
         codes("{") + V(0) + codes("c") + V(1) + F(1) + codes("z\n}") + Z, end_of_input},
        {"NR", 'P', codes("#") + Z, end_of_input},
        {"x-", 'P', V(0) + codes("-") + Z, end_of_input},
    };
    return cases;
}

TEST(LexerForms, EachSourceGivesItsFormAndLeavesTheRightCharacter) {
    for (const FormCase& c : form_cases()) {
        SCOPED_TRACE(c.source);
        // A new one for each case: its constructor resets the state, so variables count from 0
        // again. The buffer must be allocated after it, or the reset would come between the
        // allocation and its use.
        Actfile file(c.source);
        const addr buffer = alloc_or_die(token_buffer_size);
        const int length = c.mode == 'P' ? tokenize_pattern(buffer) : tokenize_action(buffer);
        EXPECT_EQ(evaluation_mode, c.mode);
        // A wrong length ends the whole test here, so the byte comparison below runs only over a
        // form of the expected size.
        ASSERT_EQ(length, static_cast<int>(c.form.size()));
        EXPECT_EQ(bytes_at(buffer, length), c.form);
        EXPECT_EQ(next_char(), c.left);
    }
}

TEST(LexerForms, VariablesAreEnteredOnceInOrderOfFirstMention) {
    Actfile file("{ beta alpha beta abcdefghij1 abcdefghij2 }");
    const addr buffer = alloc_or_die(token_buffer_size);
    const int length = tokenize_action(buffer);
    // The last two names differ only in their eleventh character, so they share entry 2 and the
    // table grows by three entries, not four.
    EXPECT_EQ(bytes_at(buffer, length), codes("{") + V(0) + V(1) + V(0) + V(2) + V(2) + codes("}") + Z);
    EXPECT_EQ(next_free_entry, variable(3));
    EXPECT_EQ(find_variable("alpha"), variable(1));
    EXPECT_EQ(find_variable("abcdefghijXYZ"), variable(2));
    EXPECT_EQ(find_variable("gamma"), null_addr);
}

// Each token is fetched with its value; the read position ends on the 'Z'
// and stays there.
TEST(NextToken, WalksAFormAndStopsOnItsEnd) {
    reset_state();
    const addr form = 0x5001;  // odd, so the word operands are unaligned
    // Counted from the form's start, the constant takes bytes 0 to 2, the empty string 3 and 4,
    // the variable 5 to 7, the parenthesis 8, "ab" 9 to 12, the builtin 13 to 15, and the 'Z'
    // stands at 16.
    const Bytes bytes = C(-1) + S("") + V(3) + codes("(") + S("ab") + F(9) + Z;
    put_bytes(form, bytes);
    read_position = form;
    // A string's value is the address of its text within the form: the first 'S' lies at 0x5004,
    // so its value is 0x5005, and the position moves past the terminating zero. Tokens without an
    // operand set the value to 0 instead of leaving the previous one.
    const struct {
        int code;
        word value;
        int position;  // read position after the fetch, from the form's start
    } expected[] = {
        {'C', -1, 3},  {'S', 0x5005, 5}, {'V', static_cast<word>(variable(3)), 8}, {'(', 0, 9},
        {'S', 0x500B, 13}, {'F', 9, 16}, {'Z', 0, 16}, {'Z', 0, 16}, {'Z', 0, 16},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(next_token(), e.code);
        EXPECT_EQ(current_token, e.code);
        EXPECT_EQ(token_value, e.value);
        EXPECT_EQ(read_position, form + e.position);
    }
}

TEST(NextToken, ResumingAtASavedPositionFetchesTheSameTokenAgain) {
    reset_state();
    const addr form = 0x6000;
    put_bytes(form, codes("w(") + V(0) + codes(")") + C(40000) + Z);
    read_position = form;
    next_token();  // 'w'
    // Taken after the 'w', so it points at the parenthesis. Putting it back is all that a return
    // to this place needs; no other state has to be saved.
    const addr saved = read_position;
    next_token();
    next_token();
    next_token();
    EXPECT_EQ(next_token(), 'C');
    // 40000 does not fit a signed word and reads back as 40000 - 65536 = -25536.
    EXPECT_EQ(token_value, -25536);
    read_position = saved;
    EXPECT_EQ(next_token(), '(');
    EXPECT_EQ(next_token(), 'V');
    EXPECT_EQ(token_value, static_cast<word>(variable(0)));
}

TEST(SymbolTable, ANewVariableIsAPlainIntHoldingZero) {
    reset_state();
    const addr short_name = add_variable("count");
    const addr long_name = add_variable("abcdefghijklm");
    EXPECT_EQ(short_name, variable(0));
    EXPECT_EQ(long_name, variable(1));
    // A short name is padded with zeros to the full field, while a name of ten or more characters
    // fills it and leaves no terminator, so a reader must stop at name_length.
    EXPECT_EQ(bytes_at(short_name, var::name_length), (Bytes{'c', 'o', 'u', 'n', 't', 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_at(long_name, var::name_length), codes("abcdefghij"));
    for (addr entry : {short_name, long_name}) {
        EXPECT_EQ(get_byte(static_cast<addr>(entry + var::pointer_depth)), 0);
        EXPECT_EQ(get_byte(static_cast<addr>(entry + var::element_size)), 2);
        EXPECT_EQ(get_word(static_cast<addr>(entry + var::element_count)), 0);
        // The entry holds the address of the value, not the value itself; the zero is read from a
        // heap block.
        const auto block = static_cast<addr>(get_word(static_cast<addr>(entry + var::storage)));
        EXPECT_GE(block, layout::heap_base);
        EXPECT_EQ(get_word(block), 0);
    }
    // With a shared block, an assignment to one variable would change the other.
    EXPECT_NE(get_word(static_cast<addr>(short_name + var::storage)),
              get_word(static_cast<addr>(long_name + var::storage)));
}

TEST(SymbolTable, NamesAgreeOnTheirFirstTenCharactersOnly) {
    reset_state();
    add_variable("abcdefghij");
    add_variable("abc");
    add_variable("Count");
    EXPECT_EQ(find_variable("abcdefghij"), variable(0));
    EXPECT_EQ(find_variable("abcdefghijk"), variable(0));
    // Nine characters are not enough: the tenth is compared too, and there the end of this name
    // meets the 'j'. In the same way "abcd" and "ab" both miss "abc".
    EXPECT_EQ(find_variable("abcdefghi"), null_addr);
    EXPECT_EQ(find_variable("abc"), variable(1));
    EXPECT_EQ(find_variable("abcd"), null_addr);
    EXPECT_EQ(find_variable("ab"), null_addr);
    EXPECT_EQ(find_variable("count"), null_addr);
    EXPECT_EQ(find_variable("Count"), variable(2));
}

TEST(SymbolTable, FiftyEntriesFitBeforeTheRecordBuffer) {
    reset_state();
    for (int i = 0; i < var::capacity; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "v%d", i);
        EXPECT_EQ(add_variable(name), variable(i));
    }
    EXPECT_EQ(find_variable("v49"), variable(49));
    // Equality is allowed, because the next free entry is one past the last used one and the table
    // may end exactly where the record buffer begins.
    EXPECT_LE(next_free_entry, layout::record_buffer);
}

TEST(CopyAndFill, CountsOfZeroOrLessDoNothing) {
    reset_state();
    put_bytes(0x7000, codes("abcdef"));
    copy_bytes(0x7000, 0x7100, 4);
    // The fifth byte is still 0, which shows that the copy stopped after four.
    EXPECT_EQ(bytes_at(0x7100, 5), (Bytes{'a', 'b', 'c', 'd', 0}));
    copy_bytes(0x7000, 0x7200, 0);
    // Taken as an unsigned 16-bit count, -3 would mean 65533 bytes and overwrite nearly the whole
    // data space.
    copy_bytes(0x7000, 0x7200, -3);
    fill_bytes(0x7000, -1, 'x');
    fill_bytes(0x7000, 0, 'x');
    EXPECT_EQ(bytes_at(0x7200, 1), Bytes{0});
    EXPECT_EQ(bytes_at(0x7000, 6), codes("abcdef"));
    fill_bytes(0x7001, 3, 'x');
    EXPECT_EQ(bytes_at(0x7000, 6), codes("axxxef"));
}

// Reads a word field of a rule as an address; null_addr stands for an absent pattern or the end of
// the list.
addr field(addr r, addr offset) { return static_cast<addr>(get_word(static_cast<addr>(r + offset))); }

// The stored forms are copies of exactly their length, in blocks of their own.
TEST(RuleList, RulesAreLinkedInFileOrderWithTheirForms) {
    // The names are entered in file order, so x, a, b and c are variables 0 to 3, and each action
    // can be told by its operand. NR has a code of its own and takes no entry.
    Actfile file(
        "BEGIN { x }\n"
        "NR == 1 { a }\n"
        "NR { b } , NR == 2\n"
        "{ c }\n"
        "END 5");
    compile_rules();
    EXPECT_EQ(input_name, null_addr);  // the actfile was closed
    ASSERT_NE(begin_action, null_addr);
    EXPECT_EQ(bytes_at(begin_action, 5), codes("{") + V(0) + codes("}"));
    EXPECT_EQ(get_byte(static_cast<addr>(begin_action + 5)), tok::end);
    // END is followed by no action, yet end_action is set: it points at a form that holds nothing
    // but its end.
    ASSERT_NE(end_action, null_addr);
    EXPECT_EQ(get_byte(end_action), tok::end);

    const addr first = first_rule;
    ASSERT_NE(first, null_addr);
    EXPECT_EQ(bytes_at(field(first, rule::start_pattern), 5), codes("#q") + C(1));
    EXPECT_EQ(field(first, rule::stop_pattern), null_addr);
    // A rule starts outside its range, even one that has no stop pattern.
    EXPECT_EQ(get_byte(static_cast<addr>(first + rule::in_range)), 0);
    EXPECT_EQ(bytes_at(field(first, rule::action), 6), codes("{") + V(1) + codes("}") + Z);

    const addr second = field(first, rule::next);
    ASSERT_NE(second, null_addr);
    EXPECT_EQ(bytes_at(field(second, rule::start_pattern), 2), codes("#") + Z);
    EXPECT_EQ(bytes_at(field(second, rule::stop_pattern), 6), codes("#q") + C(2) + Z);
    EXPECT_EQ(bytes_at(field(second, rule::action), 6), codes("{") + V(2) + codes("}") + Z);

    // The comma after a complete rule gave that rule its stop pattern; the
    // next action became a rule without pattern.
    const addr third = field(second, rule::next);
    ASSERT_NE(third, null_addr);
    // current_rule stays on the last rule linked, whose next field closes the list.
    EXPECT_EQ(third, current_rule);
    EXPECT_EQ(field(third, rule::start_pattern), null_addr);
    EXPECT_EQ(bytes_at(field(third, rule::action), 6), codes("{") + V(3) + codes("}") + Z);
    EXPECT_EQ(field(third, rule::next), null_addr);
}

}  // namespace
}  // namespace qorn
