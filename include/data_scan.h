// Looking through the data space for the end of a text: the first byte of
// a stretch that is a NUL or one other given byte, tested eight bytes at a
// time, or sixteen where the host has vector compares. Formats, %s texts
// and the subjects of the matcher are scanned so.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "types.h"

// The wide scans use SSE2 where the compiler targets it; QORN_NO_SIMD
// (the portable build) takes the word and byte loops on every host, so the
// tests can run those too.
#if defined(__SSE2__) && !defined(QORN_NO_SIMD)
#define QORN_DATA_SSE2 1
#include <emmintrin.h>
#else
#define QORN_DATA_SSE2 0
#endif

namespace qorn {

// Bytes from `at` to the top of the data space: a stretch that starts at
// `at` and is no longer than this does not wrap round to address 0.
inline unsigned room_below_top(addr at) { return static_cast<unsigned>(data_space_size - at); }

namespace scan_detail {

inline constexpr std::uint64_t low_bits = 0x0101010101010101;
inline constexpr std::uint64_t high_bits = 0x8080808080808080;

// Sets the high bit of the lowest byte of v that is 0, and of no byte
// below it; bytes above it may be marked too (by the borrow out of the
// zero byte), so only the lowest mark counts.
inline std::uint64_t zero_bytes(std::uint64_t v) { return (v - low_bits) & ~v & high_bits; }

}  // namespace scan_detail

// Eight bytes read as one word put the byte of the lowest address in the
// word's low byte only on hosts that store words so; elsewhere every scan
// goes byte by byte.
inline constexpr bool scan_by_words = std::endian::native == std::endian::little;

// The index of the first byte of an eight-byte word, lowest address first,
// that is 0 or b; 8 when there is none.
inline unsigned first_nul_or(std::uint64_t v, std::uint8_t b) {
    using namespace scan_detail;
    const std::uint64_t hits = zero_bytes(v) | zero_bytes(v ^ (low_bits * b));
    return static_cast<unsigned>(std::countr_zero(hits)) / 8;  // 64 / 8 when none
}

// Bytes taken at once by copy_block_to_nul.
inline constexpr std::size_t text_block = 16;

// Copies the text_block bytes at `from` to `to` and returns the index of
// the first NUL among them, text_block when there is none: a short text
// copied with the search for its end in the same pass. Both stretches must
// have room for the whole block; the bytes behind the NUL are copied too.
inline unsigned copy_block_to_nul(const std::uint8_t* from, std::uint8_t* to) {
#if QORN_DATA_SSE2
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    const auto nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    return static_cast<unsigned>(std::countr_zero(nul | 1u << text_block));  // text_block when none
#else
    std::memcpy(to, from, text_block);
    if constexpr (scan_by_words) {
        for (unsigned i = 0; i < text_block; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, from + i, 8);
            const std::uint64_t nul = scan_detail::zero_bytes(v);
            if (nul != 0) return i + static_cast<unsigned>(std::countr_zero(nul)) / 8;
        }
        return static_cast<unsigned>(text_block);
    } else {
        unsigned i = 0;
        while (i < text_block && from[i] != 0) ++i;
        return i;
    }
#endif
}

namespace scan_detail {

// find_byte_or_nul over a stretch that does not wrap, eight bytes at a
// time where the host allows it, byte by byte for the last few. Every host
// can run it; the wide scan below hands it the stretch's tail.
inline unsigned find_in_stretch_by_words(addr at, unsigned count, std::uint8_t b) {
    const std::span<const std::uint8_t> stretch(detail::data_space + at, count);
    unsigned i = 0;
    if constexpr (scan_by_words) {
        for (; i + 8 <= count; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, stretch.data() + i, 8);
            const unsigned hit = first_nul_or(v, b);
            if (hit < 8) return i + hit;
        }
    }
    for (; i < count; ++i) {
        if (stretch[i] == 0 || stretch[i] == b) return i;
    }
    return count;
}

// Sixteen bytes at a time where the host has the vector compare (every
// x86-64 does), the last few by words; byte order plays no part, since the
// mask's lowest bit always stands for the lowest address.
inline unsigned find_in_stretch(addr at, unsigned count, std::uint8_t b) {
#if QORN_DATA_SSE2
    const std::span<const std::uint8_t> stretch(detail::data_space + at, count);
    const __m128i zero = _mm_setzero_si128();
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(b));
    unsigned i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch.data() + i));
        const auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, wanted))));
        if (hits != 0) return i + static_cast<unsigned>(std::countr_zero(hits));
    }
    return i + find_in_stretch_by_words(static_cast<addr>(at + i), count - i, b);
#else
    return find_in_stretch_by_words(at, count, b);
#endif
}

}  // namespace scan_detail

// Where a scan for a lead and for the NUL behind it stopped, as offsets
// from the stretch's start: `nul` is the first NUL's, `count` when the
// stretch holds none; `lead` is the first lead's before that point, or
// `nul` when there is none.
struct LeadAndNul {
    unsigned lead;
    unsigned nul;
};

// The lead looked for: the byte a followed by b, or a alone when b is 0,
// with the vectors the wide scan compares against, made once.
struct LeadBytes {
    std::uint8_t a;
    std::uint8_t b;
#if QORN_DATA_SSE2
    __m128i first;
    __m128i second;
#endif
};

inline LeadBytes lead_of(std::uint8_t a, std::uint8_t b) {
    LeadBytes lead{};
    lead.a = a;
    lead.b = b;
#if QORN_DATA_SSE2
    lead.first = _mm_set1_epi8(static_cast<char>(a));
    lead.second = _mm_set1_epi8(static_cast<char>(b));
#endif
    return lead;
}

namespace scan_detail {

// find_lead_and_nul one byte at a time from offset `from`, knowing no lead
// and no NUL lies before it; a pair is only found whole inside the stretch.
[[gnu::noinline, gnu::cold]] inline LeadAndNul find_lead_and_nul_by_bytes(addr at, unsigned from, unsigned count,
                                                              std::uint8_t a, std::uint8_t b) {
    const std::span<const std::uint8_t> stretch(detail::data_space + at, count);
    unsigned i = from;
    for (; i < count; ++i) {
        const std::uint8_t c = stretch[i];
        if (c == 0) return {i, i};
        if (c == a && (b == 0 || (i + 1 < count && stretch[i + 1] == b))) break;
    }
    if (i == count) return {count, count};
    for (unsigned n = i + 1; n < count; ++n) {
        if (stretch[n] == 0) return {i, n};
    }
    return {i, count};
}

// The NUL behind a lead at `lead`, from offset `from` on.
[[gnu::noinline, gnu::cold]] inline LeadAndNul nul_behind_lead(addr at, unsigned lead, unsigned from, unsigned count) {
    return {lead, from + find_in_stretch(static_cast<addr>(at + from), count - from, 0)};
}

}  // namespace scan_detail

// The first lead and the NUL of a stretch that does not wrap, sixteen
// bytes at a time: the scan stops at the first byte that is a NUL or starts
// a lead, and after a lead goes on for the NUL alone. False when the
// stretch ends before that is settled, with `from` where the bytes not yet
// looked at begin and the lead's offset, when one was found, in `out`.
inline bool find_lead_and_nul_wide(addr at, unsigned count, const LeadBytes& lead, LeadAndNul& out,
                                   unsigned& from) {
    unsigned i = 0;
    out = {count, count};
#if QORN_DATA_SSE2
    const std::uint8_t* s = detail::data_space + at;
    const __m128i zero = _mm_setzero_si128();
    // Each block also reads the byte behind it, the second of a pair that
    // starts on its last byte: blocks start below count - 16.
    const unsigned limit = count > 16 ? count - 16 : 0;
    for (; i < limit; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i leads = _mm_cmpeq_epi8(v, lead.first);
        if (lead.b != 0) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            leads = _mm_and_si128(leads, _mm_cmpeq_epi8(next, lead.second));
        }
        const __m128i nuls = _mm_cmpeq_epi8(v, zero);
        const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(nuls, leads)));
        if (hits == 0) continue;
        const unsigned at_hit = i + static_cast<unsigned>(std::countr_zero(hits));
        if (s[at_hit] == 0) {
            out = {at_hit, at_hit};
            return true;
        }
        // A lead: the NUL lies behind it, in this block or further on.
        out.lead = at_hit;
        auto nul_bits = static_cast<unsigned>(_mm_movemask_epi8(nuls));
        while (nul_bits == 0) {
            i += 16;
            if (i >= limit) {
                from = i;
                return false;
            }
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            nul_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, zero)));
        }
        out.nul = i + static_cast<unsigned>(std::countr_zero(nul_bits));
        return true;
    }
#else
    // Without the vector compares every stretch is left to the byte scan.
    static_cast<void>(at);
    static_cast<void>(lead);
#endif
    from = i;
    return false;
}

// The same, to the end of the stretch.
inline LeadAndNul find_lead_and_nul(addr at, unsigned count, const LeadBytes& lead) {
    LeadAndNul out;
    unsigned from = 0;
    if (find_lead_and_nul_wide(at, count, lead, out, from)) return out;
    if (out.lead != count) return scan_detail::nul_behind_lead(at, out.lead, from, count);
    return scan_detail::find_lead_and_nul_by_bytes(at, from, count, lead.a, lead.b);
}

// The first lead at an offset from `from` up to (not including) `end`, or
// `end` when there is none, where `end` is the offset of the first NUL from
// `at` and lies below the top of the data space: a pair is found when its
// first byte lies before the NUL. Blocks are read only where all their
// bytes, and the one behind, lie below the top.
inline unsigned find_lead_before(addr at, unsigned from, unsigned end, const LeadBytes& lead) {
    const std::uint8_t* s = detail::data_space + at;
    unsigned i = from;
#if QORN_DATA_SSE2
    const unsigned room = room_below_top(at);
    for (; i < end && i + 17 <= room; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i leads = _mm_cmpeq_epi8(v, lead.first);
        if (lead.b != 0) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 1));
            leads = _mm_and_si128(leads, _mm_cmpeq_epi8(next, lead.second));
        }
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(leads));
        if (end - i < 16) hits &= (1u << (end - i)) - 1;
        if (hits != 0) return i + static_cast<unsigned>(std::countr_zero(hits));
    }
#endif
    for (; i < end; ++i) {
        if (s[i] == lead.a && (lead.b == 0 || s[i + 1] == lead.b)) return i;
    }
    return end;
}

// Whether the n bytes from `at`, a stretch that does not wrap, equal the
// host copy (which has at least 16 bytes of room). A copy of up to 16 bytes
// is compared in two words, the bytes past n masked off or covered twice.
inline bool same_bytes(addr at, const std::uint8_t* copy, std::size_t n) {
    if (n == 0) return true;
    const std::uint8_t* here = detail::data_space + at;
    if (n <= 16 && room_below_top(at) >= 16) {
        std::uint64_t a, b;
        if (n <= 8) {
            std::memcpy(&a, here, 8);
            std::memcpy(&b, copy, 8);
            std::uint64_t diff = a ^ b;
            if (n < 8) {
                // Only the first n bytes count: the low ones of a
                // little-endian word, the high ones of a big-endian one.
                if constexpr (std::endian::native == std::endian::little) {
                    diff &= (std::uint64_t{1} << (8 * n)) - 1;
                } else {
                    diff >>= 8 * (8 - n);
                }
            }
            return diff == 0;
        }
        std::uint64_t c, d;
        std::memcpy(&a, here, 8);
        std::memcpy(&b, copy, 8);
        std::memcpy(&c, here + n - 8, 8);
        std::memcpy(&d, copy + n - 8, 8);
        return ((a ^ b) | (c ^ d)) == 0;
    }
    return std::memcmp(here, copy, n) == 0;
}

// The distance from `at` to the first of the next `count` bytes (at most
// the whole data space) that is a NUL or b; `count` when there is none.
// The stretch may run over the top of the data space on to address 0.
inline unsigned find_byte_or_nul(addr at, unsigned count, std::uint8_t b) {
    const unsigned below = room_below_top(at);
    if (count <= below) return scan_detail::find_in_stretch(at, count, b);
    const unsigned first = scan_detail::find_in_stretch(at, below, b);
    if (first < below) return first;
    return below + scan_detail::find_in_stretch(0, count - below, b);
}

}  // namespace qorn
