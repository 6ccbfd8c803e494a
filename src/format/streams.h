// The two output streams as the formatting engine sees them: standard
// output's one large buffer, which conversions append to in place, and
// standard error, written at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qorn {

namespace output_detail {
inline constexpr std::size_t capacity = 65536;
inline std::uint8_t bytes[capacity];
inline std::size_t length = 0;
// The slow paths: the buffer is full, or the piece is larger than it.
void append_slow(const std::uint8_t* piece, std::size_t count);
void fill_slow(std::uint8_t byte, std::size_t count);
}  // namespace output_detail

// Appends bytes to standard output's buffer, writing it out when full.
inline void output_append(const std::uint8_t* piece, std::size_t count) {
    using namespace output_detail;
    if (count <= capacity - length) {
        std::memcpy(bytes + length, piece, count);
        length += count;
        return;
    }
    append_slow(piece, count);
}

// Appends count copies of one byte.
inline void output_fill(std::uint8_t byte, std::size_t count) {
    using namespace output_detail;
    if (count <= capacity - length) {
        std::memset(bytes + length, byte, count);
        length += count;
        return;
    }
    fill_slow(byte, count);
}

// Ends one write to standard output: a terminal is shown it at once.
void output_settle();

// Writes bytes to standard error now, after what standard output holds, so
// the two keep their order when they share a file.
void error_write(const std::uint8_t* piece, std::size_t count);

}  // namespace qorn
