// Unit tests of the value stack: how each shape of Cell is read, what
// pop_cell and top_cell give, and the two limits of the 40 Cells.
#include <gtest/gtest.h>

#include "driver.h"
#include "interp.h"

namespace qorn {
namespace {

// With its top bit set, this address turns into -32768 as a word, so the tests also show that an
// address survives being kept in a signed value field.
constexpr addr scratch = 0x8000;

// The middle three fields go to push_ref in this order; scratch is the value in every case, so
// only the shape decides the result.
struct ReadCase {
    const char* what;
    std::int8_t pointer_depth;
    std::uint8_t lvalue;
    std::uint8_t element_size;
    word expected;
};

// The storage at scratch holds the bytes 0xFF 0x12 throughout.
constexpr ReadCase read_cases[] = {
    {"an rvalue is its value", 0, 0, 1, static_cast<word>(scratch)},
    {"a char object is its byte, sign-extended", 0, 1, 1, -1},
    {"an int object is its word, low byte first", 0, 1, 2, 0x12FF},
    {"a char pointer is a whole word", 1, 1, 1, 0x12FF},
    {"a negative depth reads a word", -1, 1, 1, 0x12FF},
    {"a deeper pointer reads a word", 3, 1, 2, 0x12FF},
};

TEST(ValueStack, EachShapeOfCellIsReadByItsRule) {
    for (const ReadCase& c : read_cases) {
        reset_state();
        // The two bytes differ so that the width of a read shows: the byte alone gives -1, the
        // word 0x12FF, which is 4863.
        put_byte(scratch, 0xFF);
        put_byte(static_cast<addr>(scratch + 1), 0x12);
        push_ref(c.pointer_depth, c.lvalue, c.element_size, static_cast<word>(scratch));
        EXPECT_EQ(pop_value(), c.expected) << c.what;
    }
}

TEST(ValueStack, CharactersReadSigned) {
    reset_state();
    // The two ends of the signed range and zero: 0x80 is 128 - 256 = -128, while 0x7F stays 127.
    const std::uint8_t bytes[] = {0x80, 0x7F, 0x00};
    const word values[] = {-128, 127, 0};
    for (int i = 0; i < 3; ++i) {
        put_byte(scratch, bytes[i]);
        push_ref(0, 1, 1, static_cast<word>(scratch));
        EXPECT_EQ(pop_value(), values[i]);
    }
}

TEST(ValueStack, PopCellGivesTheValueFieldWithoutReadingThroughIt) {
    reset_state();
    // If pop_cell followed the lvalue it would give 777 instead of the address.
    put_word(scratch, 777);
    push_ref(0, 1, 2, static_cast<word>(scratch));
    EXPECT_EQ(pop_cell(), static_cast<word>(scratch));
}

TEST(ValueStack, PushValueMakesAPlainIntAndTopCellIsWritable) {
    reset_state();
    push_value(-5);
    Cell& c = top_cell();
    EXPECT_EQ(c.pointer_depth, 0);
    EXPECT_EQ(c.lvalue, 0);
    EXPECT_EQ(c.element_size, 2);
    EXPECT_EQ(c.value, -5);
    // The reference leads to the Cell still on the stack, not to a copy, so the later pop sees the
    // 9.
    c.value = 9;
    EXPECT_EQ(pop_value(), 9);
}

TEST(ValueStack, CellsComeOffInReverseOrder) {
    reset_state();
    // Filling to the very capacity also proves that the last permitted push succeeds.
    for (int i = 0; i < stack_capacity; ++i) push_value(static_cast<word>(i));
    for (int i = stack_capacity - 1; i >= 0; --i) EXPECT_EQ(pop_value(), i);
}

TEST(ValueStackDeathTest, TheFortyFirstPushOverflows) {
    reset_state();
    for (int i = 0; i < stack_capacity; ++i) push_value(0);
    EXPECT_EXIT(push_ref(0, 1, 2, 0), ::testing::ExitedWithCode(5), "^ stack overflow\n$");
}

TEST(ValueStackDeathTest, EveryTakeFromTheEmptyStackUnderflows) {
    reset_state();
    // EXPECT_EXIT runs its statement in a child process, so the exit leaves this process alive and
    // the next two checks start from the same empty stack.
    EXPECT_EXIT(pop_value(), ::testing::ExitedWithCode(4), "^ stack underflow\n$");
    EXPECT_EXIT(pop_cell(), ::testing::ExitedWithCode(4), "^ stack underflow\n$");
    EXPECT_EXIT(top_cell(), ::testing::ExitedWithCode(4), "^ stack underflow\n$");
}

TEST(ValueStackDeathTest, ResetEmptiesTheStack) {
    reset_state();
    push_value(1);
    // Called alone here, so that emptying the stack is shown to be its own work and not that of
    // the rest of reset_state.
    reset_interp();
    EXPECT_EXIT(pop_value(), ::testing::ExitedWithCode(4), "^ stack underflow\n$");
}

}  // namespace
}  // namespace qorn
