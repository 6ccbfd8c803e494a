// Shared types of qorn: the word, the one data space and its accessors,
// the token codes of a token form, and the layouts of the records that
// live in the data space (Rule, Variable) or beside it (Cell).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qorn {

// The interpreter's only kind of value: a signed 16-bit word that wraps.
using word = std::int16_t;
// A data-space address. Arithmetic on it wraps at 16 bits when stored back.
using addr = std::uint16_t;

inline constexpr addr null_addr = 0;
inline constexpr std::size_t data_space_size = 65536;

namespace detail {
// All program-visible state. Only the accessors below touch it.
inline std::uint8_t data_space[data_space_size];
}  // namespace detail

inline std::uint8_t get_byte(addr a) { return detail::data_space[a]; }
inline void put_byte(addr a, std::uint8_t v) { detail::data_space[a] = v; }

// Words are stored low byte first at any byte address; the word at 0xFFFF
// takes its high byte from address 0. Every other word is moved as one
// (its two bytes swapped on a big-endian host).
inline constexpr addr last_address = 0xFFFF;

inline std::uint16_t low_byte_first(std::uint16_t u) {
    if constexpr (std::endian::native == std::endian::big) u = static_cast<std::uint16_t>(u >> 8 | u << 8);
    return u;
}

inline word get_word(addr a) {
    if (a != last_address) [[likely]] {
        std::uint16_t u;
        std::memcpy(&u, detail::data_space + a, sizeof u);
        return static_cast<word>(low_byte_first(u));
    }
    return static_cast<word>(get_byte(a) | (get_byte(0) << 8));
}
inline void put_word(addr a, word v) {
    const auto u = static_cast<std::uint16_t>(v);
    if (a != last_address) [[likely]] {
        const std::uint16_t stored = low_byte_first(u);
        std::memcpy(detail::data_space + a, &stored, sizeof stored);
        return;
    }
    put_byte(a, static_cast<std::uint8_t>(u & 0xFF));
    put_byte(0, static_cast<std::uint8_t>(u >> 8));
}

// A stored char reads as a signed byte widened to a word.
inline word get_char(addr a) { return static_cast<word>(static_cast<std::int8_t>(get_byte(a))); }

// Where the fixed objects lie; the heap takes everything from heap_base up.
namespace layout {
inline constexpr addr symbol_table = 0x0010;   // 50 Variables of 16 bytes
inline constexpr addr record_buffer = 0x0340;  // 128 characters and a NUL
inline constexpr addr fs_buffer = 0x03C4;      // 3 bytes
inline constexpr addr rs_buffer = 0x03C8;      // 3 bytes
inline constexpr addr empty_text = 0x03CC;     // one NUL: $n while NF is 0
inline constexpr addr heap_base = 0x0400;
}  // namespace layout

// Token codes of a token form. Five carry an inline operand: 'V', 'F', 'C'
// a word; 'S' and 'r' a NUL-closed byte string.
namespace tok {
inline constexpr std::uint8_t variable = 'V';
inline constexpr std::uint8_t builtin = 'F';
inline constexpr std::uint8_t constant = 'C';
inline constexpr std::uint8_t string = 'S';
inline constexpr std::uint8_t regex = 'r';
inline constexpr std::uint8_t end = 'Z';
inline constexpr std::uint8_t kw_char = 'c';
inline constexpr std::uint8_t kw_int = 't';
inline constexpr std::uint8_t kw_if = 'i';
inline constexpr std::uint8_t kw_else = 'e';
inline constexpr std::uint8_t kw_while = 'w';
inline constexpr std::uint8_t kw_break = 'b';
inline constexpr std::uint8_t nf = 'f';
inline constexpr std::uint8_t nr = '#';
inline constexpr std::uint8_t fs = ' ';
inline constexpr std::uint8_t rs = '\n';
inline constexpr std::uint8_t filename = 'z';
inline constexpr std::uint8_t kw_begin = 'B';
inline constexpr std::uint8_t kw_end = 'E';
inline constexpr std::uint8_t eq = 'q';      // ==
inline constexpr std::uint8_t ne = 'n';      // !=
inline constexpr std::uint8_t le = 'l';      // <=
inline constexpr std::uint8_t ge = 'g';      // >=
inline constexpr std::uint8_t shl = 'L';     // <<
inline constexpr std::uint8_t shr = 'R';     // >>
inline constexpr std::uint8_t logand = 'a';  // &&
inline constexpr std::uint8_t logor = 'o';   // ||
inline constexpr std::uint8_t incr = 'p';    // ++
inline constexpr std::uint8_t decr = 'm';    // --
}  // namespace tok

// Rule: one heap record of the rule list, fields in this order.
namespace rule {
inline constexpr addr start_pattern = 0;  // word: token form or null
inline constexpr addr stop_pattern = 2;   // word: token form or null
inline constexpr addr in_range = 4;       // byte: 0 or 1
inline constexpr addr action = 5;         // word: token form or null
inline constexpr addr next = 7;           // word: next Rule or null
inline constexpr std::uint16_t size = 9;
}  // namespace rule

// Variable: one entry of the symbol table, fields in this order.
namespace var {
inline constexpr addr name = 0;            // 10 bytes, NUL after a shorter name
inline constexpr addr pointer_depth = 10;  // byte
inline constexpr addr element_size = 11;   // byte: 1 char, 2 int
inline constexpr addr element_count = 12;  // signed word: 0 when not an array
inline constexpr addr storage = 14;        // word: storage block, or the pointer itself
inline constexpr std::uint16_t size = 16;
inline constexpr int name_length = 10;
inline constexpr int capacity = 50;
}  // namespace var

// Cell: one entry of the value stack (kept beside the data space).
struct Cell {
    std::int8_t pointer_depth;
    std::uint8_t lvalue;
    std::uint8_t element_size;
    word value;
};

// Bulk copies between host memory and the data space, for the per-record
// paths that move whole runs of bytes. Addresses wrap at 16 bits exactly as
// they do for put_byte and get_byte; a count beyond the data space's size
// is cut to it.
inline void put_bytes(addr a, const std::uint8_t* from, std::size_t n) {
    if (n <= data_space_size - a) {  // the usual case: no wrap
        std::memcpy(detail::data_space + a, from, n);
        return;
    }
    if (n > data_space_size) n = data_space_size;
    const std::size_t before_wrap = data_space_size - a;
    std::memcpy(detail::data_space + a, from, before_wrap);
    std::memcpy(detail::data_space, from + before_wrap, n - before_wrap);
}
// The data space's bytes from a on, as one host stretch of at most n
// bytes that stops at the top of the data space, for bulk work inside one
// procedure: the per-record copies of whole chunks.
inline std::span<std::uint8_t> data_stretch(addr a, std::size_t n) {
    const std::size_t room = data_space_size - a;
    return {detail::data_space + a, n < room ? n : room};
}
[[gnu::always_inline]] inline void get_bytes(std::uint8_t* to, addr a, std::size_t n) {
    if (n <= data_space_size - a) {
        std::memcpy(to, detail::data_space + a, n);
        return;
    }
    if (n > data_space_size) n = data_space_size;
    const std::size_t before_wrap = data_space_size - a;
    std::memcpy(to, detail::data_space + a, before_wrap);
    std::memcpy(to + before_wrap, detail::data_space, n - before_wrap);
}

}  // namespace qorn
