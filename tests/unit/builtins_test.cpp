// Unit tests of the string built-ins at the one length no program can
// reach without writing over itself: a text that runs once round the
// whole data space. A text without a NUL anywhere stops after exactly one
// turn, 65536 bytes, and a NUL just behind the start is found 65535 bytes
// on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "../../src/interp/interp_internal.h"
#include "interp.h"

namespace qorn {
namespace {

constexpr word builtin_strlen = 3;
constexpr word builtin_strcpy = 4;
constexpr word builtin_strcmp = 5;

word run(word number, word first, word second = 0) {
    BuiltinSlots slots{};
    slots[0] = first;
    slots[1] = second;
    run_builtin(number, slots);
    return pop_value();
}

void fill_data_space(std::uint8_t b) {
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), b);
}

// A different byte at every address, none of them NUL.
std::uint8_t original(unsigned a) { return static_cast<std::uint8_t>(a % 251 + 1); }

TEST(StringBuiltins, StrlenCountsOneWholeTurnAtMost) {
    fill_data_space('x');
    EXPECT_EQ(run(builtin_strlen, 0x1234), 0) << "65536 bytes without a NUL, as a word";
    put_byte(0x1233, 0);
    EXPECT_EQ(run(builtin_strlen, 0x1234), -1) << "the NUL just behind the start is 65535 bytes on";
    EXPECT_EQ(run(builtin_strlen, 0x1233), 0);
    put_byte(0x0010, 0);
    EXPECT_EQ(run(builtin_strlen, static_cast<word>(0xFFF0)), 32) << "a text over the top of the data space";
}

// Two texts without a NUL that differ nowhere are equal once the turn is
// done; the first difference decides, even when it lies over the top.
TEST(StringBuiltins, StrcmpEndsAfterOneTurn) {
    fill_data_space('x');
    EXPECT_EQ(run(builtin_strcmp, 0x1000, 0x2000), 0);
    EXPECT_EQ(run(builtin_strcmp, 0x1000, 0x1000), 0);
    put_byte(0x0FFF, 'y');
    EXPECT_EQ(run(builtin_strcmp, static_cast<word>(0xF000), 0x1000), 1) << "0x0FFF against 0x1FFF";
    EXPECT_EQ(run(builtin_strcmp, 0x1000, 0x2000), -1) << "0xFFFF against 0x0FFF";
}

// A copy one byte down, with no NUL: each of the 65536 steps copies a byte
// before it is overwritten, except the last, which comes round to the
// first byte written, and writes it into the one byte not yet written.
TEST(StringBuiltins, StrcpyWithoutANulCopiesOneWholeTurn) {
    constexpr unsigned source = 0x3000;
    for (unsigned a = 0; a < data_space_size; ++a) put_byte(static_cast<addr>(a), original(a));
    EXPECT_EQ(run(builtin_strcpy, source - 1, source), static_cast<word>(source - 1));
    const auto last = static_cast<addr>(source - 2);
    for (unsigned a = 0; a < data_space_size; ++a) {
        const auto at = static_cast<addr>(a);
        const std::uint8_t expected = at == last ? original(source) : original((a + 1) % data_space_size);
        ASSERT_EQ(get_byte(at), expected) << "at " << a;
    }
}

}  // namespace
}  // namespace qorn
