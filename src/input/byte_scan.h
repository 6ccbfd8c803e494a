// Inside the input subsystem: finding a byte value in a short host run,
// 16 bytes at a time: the record separator in the reader's buffer and the
// NUL of a text copied out of the data space.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The wide scans use SSE2 where the compiler targets it; QORN_NO_SIMD
// (the portable build) takes the plain loops beside them on every host,
// so the tests can run those too.
#if defined(__SSE2__) && !defined(QORN_NO_SIMD)
#define QORN_SSE2 1
#include <emmintrin.h>
#else
#define QORN_SSE2 0
#endif

namespace qorn {

// How many bytes find_byte looks at in one step.
inline constexpr std::size_t scan_step = 64;

// The position of the first `byte` among run[0, n), or n when there is
// none. The library's search is as fast on long runs, but on the thirty-
// odd bytes of a usual record its set-up and its branches on where the
// byte lies cost more than the search. Here each step tests 64 bytes with
// no branch among them, so a record shorter than that is found without a
// mispredicted branch. The run must have scan_step - 1 readable bytes
// after its end: they are read, never found.
inline std::size_t find_byte(const std::uint8_t* run, std::size_t n, std::uint8_t byte) {
    for (std::size_t i = 0; i < n; i += scan_step) {
        std::uint64_t hits = 0;
#if QORN_SSE2
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
        for (std::size_t chunk = 0; chunk < scan_step; chunk += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i + chunk));
            const auto mask = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
            hits |= std::uint64_t{mask} << chunk;
        }
#else
        for (std::size_t j = 0; j < scan_step; ++j) hits |= std::uint64_t{run[i + j] == byte} << j;
#endif
        if (hits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(hits));
            return at < n ? at : n;
        }
    }
    return n;
}

// The records at the start of run[0, n) that hold no `first` followed by
// `second` (no `first` at all when `second` is 0), each ended by
// `separator` inside the run and shorter than `longest`: how many, where
// the bytes behind the last one's separator begin, and where the last one
// begins, and whether the record behind them was left for holding a pair
// where it is still shorter than `longest` so far. A record counts only when no pair begins at any of its bytes or
// at its separator, the run's bytes taken as they are, a NUL or the end
// between the pair's two bytes or not: what a record's text may show of
// them is never more. The run must have 33 readable bytes after its end.
struct LeadlessRecords {
    std::size_t count;
    std::size_t end;
    std::size_t last;
    bool held;  // whether the record behind them holds a pair
};

inline LeadlessRecords leadless_records(const std::uint8_t* run, std::size_t n, std::uint8_t separator,
                                        std::uint8_t first, std::uint8_t second, std::size_t longest) {
    LeadlessRecords out{0, 0, 0, false};
#if QORN_SSE2
    const __m128i firsts = _mm_set1_epi8(static_cast<char>(first));
    const __m128i seconds = _mm_set1_epi8(static_cast<char>(second));
    const __m128i separators = _mm_set1_epi8(static_cast<char>(separator));
    // The separators and the pairs' first bytes of 16 bytes, as bits.
    const auto masks = [&](const std::uint8_t* at, std::uint32_t& ends, std::uint32_t& leads) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i pairs = _mm_cmpeq_epi8(v, firsts);
        if (second != 0) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
            pairs = _mm_and_si128(pairs, _mm_cmpeq_epi8(next, seconds));
        }
        ends = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, separators)));
        leads = static_cast<std::uint32_t>(_mm_movemask_epi8(pairs));
    };
    // Thirty-two bytes a step: a usual record is ended in one or two.
    for (std::size_t i = 0; i < n; i += 32) {
        std::uint32_t ends, leads, high_ends, high_leads;
        masks(run + i, ends, leads);
        masks(run + i + 16, high_ends, high_leads);
        ends |= high_ends << 16;
        leads |= high_leads << 16;
        if (n - i < 32) {
            const std::uint32_t inside = (std::uint32_t{1} << (n - i)) - 1;
            ends &= inside;
            leads &= inside;
        }
        // Only the records that end before the first lead count.
        if (leads != 0) ends &= (std::uint32_t{1} << std::countr_zero(leads)) - 1;
        for (; ends != 0; ends &= ends - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(ends));
            if (at - out.end >= longest) return out;
            ++out.count;
            out.last = out.end;
            out.end = at + 1;
        }
        if (leads != 0) {
            out.held = i + static_cast<std::size_t>(std::countr_zero(leads)) - out.end < longest;
            return out;
        }
        if (i + 32 - out.end >= longest) return out;
    }
#else
    for (std::size_t i = 0; i < n; ++i) {
        if (run[i] == first && (second == 0 || run[i + 1] == second)) {
            out.held = i - out.end < longest;
            return out;
        }
        if (run[i] != separator) continue;
        if (i - out.end >= longest) return out;
        ++out.count;
        out.last = out.end;
        out.end = i + 1;
    }
#endif
    return out;
}

}  // namespace qorn
