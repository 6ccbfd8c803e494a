// The two output streams as the formatting engine sees them: standard
// output's one large buffer, which conversions append to in place, and
// standard error, written at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "format.h"

namespace qorn {

namespace output_detail {
inline constexpr std::size_t capacity = 65536;
inline std::uint8_t bytes[capacity];
inline std::size_t length = 0;
// The slow paths: the buffer is full, or the piece is larger than it.
void append_slow(const std::uint8_t* piece, std::size_t count);
void fill_slow(std::uint8_t byte, std::size_t count);
}  // namespace output_detail

// Copies a piece of at most 16 bytes in two loads and two stores that may
// overlap, reading and writing no byte outside it: the pieces of a
// conversion are mostly that short, and a call of memcpy costs more than
// they do.
inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
    if (count >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + count - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + count - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + count - 4, &tail, 4);
    } else if (count != 0) {
        to[0] = from[0];
        to[count / 2] = from[count / 2];
        to[count - 1] = from[count - 1];
    }
}

// Appends bytes to standard output's buffer, writing it out when full.
inline void output_append(const std::uint8_t* piece, std::size_t count) {
    using namespace output_detail;
    // The buffer never holds more than its capacity; told so, the optimiser
    // sees that a piece larger than the buffer always takes the slow path.
    if (length > capacity) __builtin_unreachable();
    if (count <= capacity - length) {
        if (count <= 16) {
            copy_short(bytes + length, piece, count);
        } else {
            std::memcpy(bytes + length, piece, count);
        }
        length += count;
        return;
    }
    append_slow(piece, count);
}

// Appends count copies of one byte. A short run, the usual padding of a
// conversion, is set as one block of 16 bytes where there is room, only
// `count` of them counted as written.
inline void output_fill(std::uint8_t byte, std::size_t count) {
    using namespace output_detail;
    constexpr std::size_t block = 16;
    if (count <= block && block <= capacity - length) {
        std::memset(bytes + length, byte, block);
        length += count;
        return;
    }
    if (count <= capacity - length) {
        std::memset(bytes + length, byte, count);
        length += count;
        return;
    }
    fill_slow(byte, count);
}

// The free end of standard output's buffer, for a conversion to write
// into in place; never empty: a full buffer is written out first.
inline std::span<std::uint8_t> output_free_space() {
    using namespace output_detail;
    if (length == capacity) flush_output();
    return {bytes + length, capacity - length};
}

// Counts the first `count` bytes of output_free_space() as written.
inline void output_commit(std::size_t count) { output_detail::length += count; }

namespace output_detail {
enum class Console : std::uint8_t { unknown, no, yes };
inline Console stdout_console = Console::unknown;
// Learns whether standard output is a terminal, and flushes it when it is.
void settle_slow();
}  // namespace output_detail

// Ends one write to standard output: a terminal is shown it at once. Every
// printf ends so, and standard output is mostly a file or a pipe, so only
// the first call asks.
inline void output_settle() {
    if (output_detail::stdout_console != output_detail::Console::no) output_detail::settle_slow();
}

// Writes bytes to standard error now, after what standard output holds, so
// the two keep their order when they share a file.
void error_write(const std::uint8_t* piece, std::size_t count);

}  // namespace qorn
