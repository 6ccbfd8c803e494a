// Inside the pattern subsystem: looking through a subject for the first
// position where a row of one-character tests all pass, each on the
// character at its own distance from that position, sixteen positions at a
// time. A test that passes a few characters is asked by equality compares,
// one that passes a few stretches (as signed bytes: [0-9], letters) by
// range compares, any other by its table of answers. Without SSE2 (or
// with QORN_NO_SIMD) every test is asked of its table, a block at a time.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "data_scan.h"

namespace qorn {

enum class SetWay : std::uint8_t { equal, ranges, table };

inline constexpr unsigned set_members_max = 4;
inline constexpr unsigned set_ranges_max = 3;

// One test of a row: the characters it passes, never the NUL.
struct SetTest {
    SetWay way;
    unsigned count;  // members or ranges used
    std::array<std::uint8_t, set_members_max> members;
    std::array<std::int8_t, set_ranges_max> low;
    std::array<std::int8_t, set_ranges_max> high;
    std::array<bool, 256> passed;
#if QORN_DATA_SSE2
    // The same bytes in every lane (a vector type keeps no attributes as
    // an argument of std::array, hence plain arrays).
    __m128i member_vectors[set_members_max];
    __m128i low_vectors[set_ranges_max];
    __m128i high_vectors[set_ranges_max];
#endif
};

// Tests at distances 0, 1, ... from the position looked for.
inline constexpr unsigned set_row_max = 6;
struct SetRow {
    std::array<SetTest, set_row_max> tests;
    unsigned count;
};

// The cheapest way to ask a test with these answers of sixteen bytes.
inline SetTest set_test_of(const std::array<bool, 256>& passed) {
    SetTest t{};
    t.passed = passed;
    t.passed[0] = false;
    unsigned members = 0;
    for (unsigned c = 1; c < 256; ++c) {
        if (!t.passed[c]) continue;
        if (members < set_members_max) t.members[members] = static_cast<std::uint8_t>(c);
        ++members;
    }
    // Stretches of passed characters in signed order, -128 up to 127.
    unsigned ranges = 0;
    for (int v = -128; v <= 127; ++v) {
        if (!t.passed[static_cast<std::uint8_t>(v)]) continue;
        int end = v;
        while (end < 127 && t.passed[static_cast<std::uint8_t>(end + 1)]) ++end;
        if (ranges < set_ranges_max) {
            t.low[ranges] = static_cast<std::int8_t>(v);
            t.high[ranges] = static_cast<std::int8_t>(end);
        }
        ++ranges;
        v = end;
    }
    if (members <= set_members_max) {
        t.way = SetWay::equal;
        t.count = members;
    } else if (ranges <= set_ranges_max) {
        t.way = SetWay::ranges;
        t.count = ranges;
    } else {
        t.way = SetWay::table;
        t.count = 0;
    }
#if QORN_DATA_SSE2
    for (unsigned i = 0; i < set_members_max; ++i) t.member_vectors[i] = _mm_set1_epi8(static_cast<char>(t.members[i]));
    for (unsigned i = 0; i < set_ranges_max; ++i) {
        t.low_vectors[i] = _mm_set1_epi8(t.low[i]);
        t.high_vectors[i] = _mm_set1_epi8(t.high[i]);
    }
#endif
    return t;
}

namespace set_detail {

// One bit per byte of the sixteen at s, lowest address lowest: whether
// the test passes it.
inline unsigned table_bits(const SetTest& t, const std::uint8_t* s) {
    unsigned bits = 0;
    for (unsigned j = 0; j < 16; ++j) bits |= unsigned{t.passed[s[j]]} << j;
    return bits;
}

inline unsigned test_bits(const SetTest& t, const std::uint8_t* s) {
#if QORN_DATA_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (t.way == SetWay::equal) {
        if (t.count == 0) return 0;  // an empty class
        __m128i in = _mm_cmpeq_epi8(v, t.member_vectors[0]);
        for (unsigned i = 1; i < t.count; ++i) in = _mm_or_si128(in, _mm_cmpeq_epi8(v, t.member_vectors[i]));
        return static_cast<unsigned>(_mm_movemask_epi8(in));
    }
    if (t.way == SetWay::ranges) {
        // Outside a stretch: below its low end or above its high end.
        __m128i out = _mm_or_si128(_mm_cmpgt_epi8(t.low_vectors[0], v), _mm_cmpgt_epi8(v, t.high_vectors[0]));
        for (unsigned i = 1; i < t.count; ++i) {
            out = _mm_and_si128(out, _mm_or_si128(_mm_cmpgt_epi8(t.low_vectors[i], v),
                                                  _mm_cmpgt_epi8(v, t.high_vectors[i])));
        }
        return ~static_cast<unsigned>(_mm_movemask_epi8(out)) & 0xFFFFu;
    }
#endif
    return table_bits(t, s);
}

}  // namespace set_detail

// The first offset from `from` up to (not including) `end` at which every
// test of the row passes, test k on the byte k further on; `end` when
// there is none. `end` is the offset of the subject's NUL from `at`, below
// the top of the data space; no test passes the NUL, so a row that would
// reach over it is never found. Blocks are read only where all their bytes
// lie below the top; the last few positions are looked at one by one.
inline unsigned find_row_before(addr at, unsigned from, unsigned end, const SetRow& row) {
    const std::uint8_t* s = detail::data_space + at;
    const unsigned room = room_below_top(at);
    unsigned i = from;
    for (; i < end && i + 15 + row.count <= room; i += 16) {
        unsigned bits = set_detail::test_bits(row.tests[0], s + i);
        for (unsigned k = 1; k < row.count && bits != 0; ++k) bits &= set_detail::test_bits(row.tests[k], s + i + k);
        if (end - i < 16) bits &= (1u << (end - i)) - 1;
        if (bits != 0) return i + static_cast<unsigned>(std::countr_zero(bits));
    }
    for (; i < end; ++i) {
        unsigned k = 0;
        while (k < row.count && row.tests[k].passed[s[i + k]]) ++k;
        if (k == row.count) return i;
    }
    return end;
}

}  // namespace qorn
