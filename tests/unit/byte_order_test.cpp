// Unit tests of the data space's byte order: a word is stored low byte
// first whatever the host's own order, so programs, traces and printed
// addresses are the same on big-endian hosts.
#include <gtest/gtest.h>

#include <cstdint>

#include "types.h"

namespace qorn {
namespace {

struct WordCase {
    addr at;
    word value;
    std::uint8_t low;
    std::uint8_t high;
};

// Odd and even addresses, and the last address, whose word takes its
// high byte from address 0.
constexpr WordCase word_cases[] = {
    {0x8000, 0x1234, 0x34, 0x12},
    {0x8001, 0x1234, 0x34, 0x12},
    {0x4002, -2, 0xFE, 0xFF},
    {0x4003, 0x00FF, 0xFF, 0x00},
    {0x0FF0, -32768, 0x00, 0x80},
    {0xFFFF, 0x5AA5, 0xA5, 0x5A},
};

TEST(ByteOrder, AStoredWordReadsBackLowByteFirst) {
    for (const WordCase& c : word_cases) {
        const addr next = static_cast<addr>(c.at + 1);
        put_byte(c.at, 0x77);
        put_byte(next, 0x77);
        put_word(c.at, c.value);
        EXPECT_EQ(get_byte(c.at), c.low) << "word " << c.value << " at " << c.at;
        EXPECT_EQ(get_byte(next), c.high) << "word " << c.value << " at " << c.at;
        EXPECT_EQ(get_word(c.at), c.value) << "at " << c.at;
    }
}

TEST(ByteOrder, TwoStoredBytesReadAsOneWordLowByteFirst) {
    for (const WordCase& c : word_cases) {
        put_byte(c.at, c.low);
        put_byte(static_cast<addr>(c.at + 1), c.high);
        EXPECT_EQ(get_word(c.at), c.value) << "at " << c.at;
    }
}

}  // namespace
}  // namespace qorn
