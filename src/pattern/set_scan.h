// Inside the pattern subsystem: looking through a subject for the first
// position where a row of one-character tests all pass, each on the
// character at its own distance from that position, sixteen positions at a
// time. A test that passes a few characters is asked by equality compares,
// one that passes a few stretches (as signed bytes: [0-9], letters) by
// range compares, any other by its table of answers. Without SSE2 (or
// with QORN_NO_SIMD) every test is asked of its table, a block at a time.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "data_scan.h"

namespace qorn {

enum class SetWay : std::uint8_t { equal, ranges, table };
// The way and the number of compares in one, for the scan's dispatch.
enum class SetForm : std::uint8_t { none, equal1, equal2, equal3, equal4, ranges1, ranges2, ranges3, ranges4, table };

inline constexpr unsigned set_members_max = 4;
inline constexpr unsigned set_ranges_max = 4;

// One test of a row: the characters it passes, never the NUL.
struct SetTest {
    SetWay way;
    unsigned count;  // members or ranges used
    SetForm form;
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

// Tests at distances 0, 1, ... from the position looked for. A row often
// asks the same test at several distances ([0-9][0-9][0-9]), so each
// different test is asked once per block and its answers shifted.
inline constexpr unsigned set_row_max = 6;
struct SetRow {
    std::array<SetTest, set_row_max> tests;  // the different ones
    unsigned distinct;
    std::array<std::uint8_t, set_row_max> which;  // the test at distance k
    unsigned count;
    std::array<unsigned, 3> run_shifts;  // for a row of one test: see runs_of
};

// The cheapest way to ask a test with these answers of sixteen bytes,
// written into t.
inline void make_set_test(SetTest& t, const std::array<bool, 256>& passed) {
    t.passed = passed;
    t.passed[0] = false;
    t.members = {};
    t.low = {};
    t.high = {};
    // One walk in signed order, -128 up to 127, for the passed characters
    // and their stretches, passing over eight characters that all fail at
    // once; it stops once there are too many of both.
    unsigned members = 0;
    unsigned ranges = 0;
    bool in_stretch = false;
    for (const unsigned half : {128u, 0u}) {
        for (unsigned chunk = half; chunk < half + 128; chunk += 8) {
            if (members > set_members_max && ranges > set_ranges_max) break;
            std::uint64_t eight;
            std::memcpy(&eight, &t.passed[chunk], sizeof eight);
            if (eight == 0) {
                in_stretch = false;
                continue;
            }
            for (unsigned c = chunk; c < chunk + 8; ++c) {
                if (!t.passed[c]) {
                    in_stretch = false;
                    continue;
                }
                if (members < set_members_max) t.members[members] = static_cast<std::uint8_t>(c);
                ++members;
                if (!in_stretch) {
                    if (ranges < set_ranges_max) t.low[ranges] = static_cast<std::int8_t>(c);
                    ++ranges;
                    in_stretch = true;
                }
                if (ranges <= set_ranges_max) t.high[ranges - 1] = static_cast<std::int8_t>(c);
            }
        }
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
    if (t.way == SetWay::equal) {
        t.form = static_cast<SetForm>(static_cast<unsigned>(SetForm::none) + t.count);
    } else if (t.way == SetWay::ranges) {
        t.form = static_cast<SetForm>(static_cast<unsigned>(SetForm::ranges1) + t.count - 1);
    } else {
        t.form = SetForm::table;
    }
#if QORN_DATA_SSE2
    for (unsigned i = 0; i < set_members_max; ++i) t.member_vectors[i] = _mm_set1_epi8(static_cast<char>(t.members[i]));
    for (unsigned i = 0; i < set_ranges_max; ++i) {
        t.low_vectors[i] = _mm_set1_epi8(t.low[i]);
        t.high_vectors[i] = _mm_set1_epi8(t.high[i]);
    }
#endif
}


namespace set_detail {

// One bit per byte of the sixteen at s, lowest address lowest: whether
// the test passes it.
inline unsigned table_bits(const SetTest& t, const std::uint8_t* s) {
    unsigned bits = 0;
    for (unsigned j = 0; j < 16; ++j) bits |= unsigned{t.passed[s[j]]} << j;
    return bits;
}

#if QORN_DATA_SSE2
inline __m128i equal_to(__m128i v, const SetTest& t, unsigned i) { return _mm_cmpeq_epi8(v, t.member_vectors[i]); }

// All ones in the lanes outside stretch i.
inline __m128i outside(__m128i v, const SetTest& t, unsigned i) {
    return _mm_or_si128(_mm_cmpgt_epi8(t.low_vectors[i], v), _mm_cmpgt_epi8(v, t.high_vectors[i]));
}

inline unsigned lanes(__m128i in) { return static_cast<unsigned>(_mm_movemask_epi8(in)); }
inline unsigned lanes_not(__m128i out) { return ~lanes(out) & 0xFFFFu; }
#endif

// The test's bits, its form known where the code is made.
template <SetForm F>
inline unsigned bits_in_form(const SetTest& t, const std::uint8_t* s) {
#if QORN_DATA_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if constexpr (F == SetForm::none) return 0;  // an empty class
    if constexpr (F == SetForm::equal1) return lanes(equal_to(v, t, 0));
    if constexpr (F == SetForm::equal2) return lanes(_mm_or_si128(equal_to(v, t, 0), equal_to(v, t, 1)));
    if constexpr (F == SetForm::equal3) {
        return lanes(_mm_or_si128(_mm_or_si128(equal_to(v, t, 0), equal_to(v, t, 1)), equal_to(v, t, 2)));
    }
    if constexpr (F == SetForm::equal4) {
        return lanes(_mm_or_si128(_mm_or_si128(equal_to(v, t, 0), equal_to(v, t, 1)),
                                  _mm_or_si128(equal_to(v, t, 2), equal_to(v, t, 3))));
    }
    if constexpr (F == SetForm::ranges1) return lanes_not(outside(v, t, 0));
    if constexpr (F == SetForm::ranges2) return lanes_not(_mm_and_si128(outside(v, t, 0), outside(v, t, 1)));
    if constexpr (F == SetForm::ranges3) {
        return lanes_not(_mm_and_si128(_mm_and_si128(outside(v, t, 0), outside(v, t, 1)), outside(v, t, 2)));
    }
    if constexpr (F == SetForm::ranges4) {
        return lanes_not(_mm_and_si128(_mm_and_si128(outside(v, t, 0), outside(v, t, 1)),
                                       _mm_and_si128(outside(v, t, 2), outside(v, t, 3))));
    }
#endif
    return table_bits(t, s);
}

inline unsigned test_bits(const SetTest& t, const std::uint8_t* s) {
    switch (t.form) {
    case SetForm::none: return bits_in_form<SetForm::none>(t, s);
    case SetForm::equal1: return bits_in_form<SetForm::equal1>(t, s);
    case SetForm::equal2: return bits_in_form<SetForm::equal2>(t, s);
    case SetForm::equal3: return bits_in_form<SetForm::equal3>(t, s);
    case SetForm::equal4: return bits_in_form<SetForm::equal4>(t, s);
    case SetForm::ranges1: return bits_in_form<SetForm::ranges1>(t, s);
    case SetForm::ranges2: return bits_in_form<SetForm::ranges2>(t, s);
    case SetForm::ranges3: return bits_in_form<SetForm::ranges3>(t, s);
    case SetForm::ranges4: return bits_in_form<SetForm::ranges4>(t, s);
    case SetForm::table: break;
    }
    return table_bits(t, s);
}

}  // namespace set_detail

// Adds the test with these answers at the next distance of the row, which
// has room for it, unless it is one to ask by its table and `table` says
// no; whether it was added.
inline bool add_row_test(SetRow& row, const std::array<bool, 256>& passed, bool table = true) {
    unsigned d = 0;
    while (d < row.distinct && !std::equal(passed.begin() + 1, passed.end(), row.tests[d].passed.begin() + 1)) ++d;
    if (d == row.distinct) {
        make_set_test(row.tests[d], passed);  // made in place, a quarter of a kilobyte
        if (!table && row.tests[d].way == SetWay::table) return false;
        ++row.distinct;
    } else if (!table && row.tests[d].way == SetWay::table) {
        return false;
    }
    row.which[row.count++] = static_cast<std::uint8_t>(d);
    // Runs of `count` set bits: doubling from 1 while that stays within
    // the count, then the rest.
    row.run_shifts = {0, 0, 0};
    unsigned n = 1, step = 0;
    for (; 2 * n <= row.count; n *= 2) row.run_shifts[step++] = n;
    if (n < row.count) row.run_shifts[step] = row.count - n;
    return true;
}

// The first offset from `from` up to (not including) `end` at which every
// test of the row passes, test k on the byte k further on; `end` when
// there is none. `end` is the offset of the subject's NUL from `at`, below
// the top of the data space; no test passes the NUL, so a row that would
// reach over it is never found. Each different test is asked of the block
// at i and of the one behind it, so the bits of the row's later distances
// are those shifted down; blocks are read only where both lie below the
// top, and the last few positions are looked at one by one.
namespace set_detail {

// The bits j of m whose bits j to j + count - 1 are all set, for the
// row's count: runs that long, found by doubling the length looked at
// (shifts of 0 change nothing).
inline unsigned runs_of(unsigned m, const SetRow& row) {
    m &= m >> row.run_shifts[0];
    m &= m >> row.run_shifts[1];
    return m & m >> row.run_shifts[2];
}

// A row that asks one test at every distance, its form known where the
// code is made: each block's bits and the next block's, the runs of them.
template <SetForm F>
inline unsigned find_same_test_before(const std::uint8_t* s, unsigned i, unsigned end, unsigned room,
                                      const SetRow& row) {
    const SetTest& t = row.tests[0];
    unsigned low = bits_in_form<F>(t, s + i);
    for (;;) {
        const unsigned high = bits_in_form<F>(t, s + i + 16);
        unsigned bits = runs_of(low | high << 16, row) & 0xFFFFu;
        if (end - i < 16) bits &= (1u << (end - i)) - 1;
        if (bits != 0) return i + static_cast<unsigned>(std::countr_zero(bits));
        i += 16;
        if (i >= end || i + 32 > room) return i;
        low = high;
    }
}

inline unsigned find_same_test(const std::uint8_t* s, unsigned i, unsigned end, unsigned room, const SetRow& row) {
    switch (row.tests[0].form) {
    case SetForm::equal1: return find_same_test_before<SetForm::equal1>(s, i, end, room, row);
    case SetForm::equal2: return find_same_test_before<SetForm::equal2>(s, i, end, room, row);
    case SetForm::ranges1: return find_same_test_before<SetForm::ranges1>(s, i, end, room, row);
    case SetForm::ranges2: return find_same_test_before<SetForm::ranges2>(s, i, end, room, row);
    default: return find_same_test_before<SetForm::table>(s, i, end, room, row);
    }
}

// The row's bits for positions i to i + 15, from each test's bits for the
// 32 bytes from i.
inline unsigned row_bits(const SetRow& row, const unsigned* both) {
    if (row.distinct == 1) return runs_of(both[0], row);
    unsigned bits = both[row.which[0]];
    for (unsigned k = 1; k < row.count; ++k) bits &= both[row.which[k]] >> k;
    return bits;
}

}  // namespace set_detail

inline unsigned find_row_before(addr at, unsigned from, unsigned end, const SetRow& row) {
    const std::uint8_t* s = detail::data_space + at;
    const unsigned room = room_below_top(at);
    unsigned i = from;
    // A row that passes almost everywhere ([a-z0-9]+) passes right here
    // most of the time: one look by its tables before the blocks.
    if (i < end) {
        unsigned k = 0;
        while (k < row.count && i + k < room && row.tests[row.which[k]].passed[s[i + k]]) ++k;
        if (k == row.count) return i;
    }
    if (i < end && i + 32 <= room && row.distinct == 1 && row.count > 1) {
        i = set_detail::find_same_test(s, i, end, room, row);
        if (i < end && i + 32 <= room) return i;
    } else if (i < end && i + 32 <= room) {
        unsigned low[set_row_max];  // each test's bits for the block at i
        for (unsigned d = 0; d < row.distinct; ++d) low[d] = set_detail::test_bits(row.tests[d], s + i);
        for (;;) {
            unsigned bits = low[0];
            if (row.count > 1) {
                unsigned both[set_row_max];
                for (unsigned d = 0; d < row.distinct; ++d) {
                    both[d] = low[d] | set_detail::test_bits(row.tests[d], s + i + 16) << 16;
                    low[d] = both[d] >> 16;
                }
                bits = set_detail::row_bits(row, both) & 0xFFFFu;
            }
            if (end - i < 16) bits &= (1u << (end - i)) - 1;
            if (bits != 0) return i + static_cast<unsigned>(std::countr_zero(bits));
            i += 16;
            if (i >= end || i + 32 > room) break;
            if (row.count == 1) low[0] = set_detail::test_bits(row.tests[0], s + i);
        }
    }
    for (; i < end; ++i) {
        unsigned k = 0;
        while (k < row.count && i + k < room && row.tests[row.which[k]].passed[s[i + k]]) ++k;
        if (k == row.count) return i;
    }
    return end;
}

// Where a scan for a row and the NUL together stopped: the first offset
// at which the row passes or the byte is the NUL, and which it was. A scan
// that meets neither below the top of the data space stops at the room
// left, as at a NUL.
struct RowOrNul {
    unsigned at;
    bool nul;
};

namespace set_detail {

inline unsigned nul_bits(const std::uint8_t* s) {
#if QORN_DATA_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    return lanes(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
#else
    unsigned bits = 0;
    for (unsigned j = 0; j < 16; ++j) bits |= unsigned{s[j] == 0} << j;
    return bits;
#endif
}

// find_row_or_nul for a row of one test, its form known where the code
// is made. The row's bits are right up to the NUL (no test passes it), so
// the lowest hit decides.
template <SetForm F>
inline RowOrNul same_row_or_nul(const std::uint8_t* s, unsigned room, const SetRow& row) {
    const SetTest& t = row.tests[0];
    unsigned i = 0;
    if (32 <= room) {
        unsigned low = bits_in_form<F>(t, s);
        for (;;) {
            const unsigned high = bits_in_form<F>(t, s + i + 16);
            const unsigned nuls = nul_bits(s + i);
            const unsigned hits = (runs_of(low | high << 16, row) & 0xFFFFu) | nuls;
            if (hits != 0) {
                const unsigned at = i + static_cast<unsigned>(std::countr_zero(hits));
                return {at, s[at] == 0};
            }
            i += 16;
            if (i + 32 > room) break;
            low = high;
        }
    }
    for (; i < room; ++i) {
        if (s[i] == 0) return {i, true};
        unsigned k = 0;
        while (k < row.count && i + k < room && t.passed[s[i + k]]) ++k;
        if (k == row.count) return {i, false};
    }
    return {room, true};
}

}  // namespace set_detail

// The first place from `at` where a row that asks one test at every
// distance passes, or the subject's NUL, whichever comes first, in one
// scan.
inline RowOrNul find_same_row_or_nul(addr at, const SetRow& row) {
    const std::uint8_t* s = detail::data_space + at;
    const unsigned room = room_below_top(at);
    switch (row.tests[0].form) {
    case SetForm::equal1: return set_detail::same_row_or_nul<SetForm::equal1>(s, room, row);
    case SetForm::equal2: return set_detail::same_row_or_nul<SetForm::equal2>(s, room, row);
    case SetForm::ranges1: return set_detail::same_row_or_nul<SetForm::ranges1>(s, room, row);
    case SetForm::ranges2: return set_detail::same_row_or_nul<SetForm::ranges2>(s, room, row);
    default: return set_detail::same_row_or_nul<SetForm::table>(s, room, row);
    }
}

}  // namespace qorn
