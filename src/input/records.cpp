// Records and fields: reading one record up to the record separator,
// splitting it into field blocks at the field separators, rebuilding it
// from the fields with its own separators, and releasing the fields.
//
// Every text here lies in the data space, where an action may have written
// anything; each scan is bounded so that a text or set without its NUL
// ends the scan instead of going round the data space for ever.
//
// Splits and joins run for every record, so they avoid what makes a byte
// at a time slow: the separator set is classed once and kept while FS
// stays the same; the text is copied out of the data space once; and the
// runs of field characters are found from bit masks of 64 bytes, with no
// branch at each change between field and separator (a branch there is
// mispredicted at nearly every change).
//
// The driver's usual record lies whole in the reader's buffer, ended by
// its separator: one pass over those bytes finds the separator, the field
// separators and any NUL together, and the record and its fields are
// written from there (read_split_record). For a program that can read
// neither the record nor a field block, the pass only counts the fields
// and takes their blocks (read_record_blind). For a program whose only
// reader of the field texts is the rebuild (or that reads besides only
// fields named by constants), the pass takes the blocks and keeps the
// record's runs, and the texts (past those fields) are written only when a
// rebuild comes (the blocks' bytes are as unseen until then); for one that
// reads only $0 and never NF, a short record is only found, and its whole
// split waits for the first rebuild. Each split also tells the rebuild
// watch where the new blocks lie, and each rebuild where the texts it read
// lie.
#include <array>
#include <bit>
#include <cstring>

#include "byte_scan.h"
#include "data_scan.h"
#include "diagnostics.h"
#include "heap.h"
#include "input.h"
#include "reader.h"
#include "run_state.h"

namespace qorn {
namespace {

// A field block holds up to 127 characters and the NUL; a field of the
// full record length gets one byte more.
constexpr unsigned field_block_size = 128;

// The field blocks of the current record when they were taken as one run
// (count 0 when they were taken one by one and only the field table lists
// them). A blind split fills in no field table: the run is all there is.
struct FieldRun {
    addr base;
    unsigned count;
};
FieldRun field_run{null_addr, 0};

// The longest scan of a data-space text: once round the data space.
constexpr unsigned scan_limit = data_space_size;

// ---------------------------------------------------------------------------
// The separator set.

// FS holds at most three characters; a longer set exists only when an
// action writes past FS through a pointer.
constexpr int short_set_limit = 3;

// A separator set as the split and the join use it: a membership table
// for any set, and for a short set its characters, which the 16-byte
// classing compares against. NUL is never a member. A short set of fewer
// than three characters is padded with NULs: within a text no byte is
// NUL, so they match nothing there.
struct Separators {
    std::array<bool, 256> member;
    std::array<std::uint8_t, short_set_limit> characters;
    bool short_set;
    // Each of the characters 16 times over, as the classing compares them.
    std::array<std::array<std::uint8_t, 16>, short_set_limit> repeated;
};

// The last set seen, kept while the four bytes from the set's address
// stay the same (most programs never change FS). Four bytes hold a short
// set and its NUL; a set without a NUL among them is long, and is built
// afresh at every use.
struct SetCache {
    Separators separators;
    std::uint32_t key;  // the four bytes, low byte first
    bool valid;
};
SetCache set_cache;

// The set whose i-th character byte_at(i) gives, up to its NUL.
template <typename ByteAt>
void fill_separators(Separators& s, ByteAt byte_at) {
    s.member.fill(false);
    s.characters.fill(0);
    unsigned length = 0;
    for (; length < scan_limit; ++length) {
        std::uint8_t c = byte_at(length);
        if (c == 0) break;
        s.member[c] = true;
        if (length < short_set_limit) s.characters[length] = c;
    }
    s.short_set = length <= short_set_limit;
    for (int i = 0; i < short_set_limit; ++i) s.repeated[static_cast<std::size_t>(i)].fill(s.characters[static_cast<std::size_t>(i)]);
}

// Out of line, as it runs only when FS changes: what runs for every
// record stays small enough to be inlined.
[[gnu::noinline]] void build_separators(Separators& s, addr set) {
    fill_separators(s, [set](unsigned i) { return get_byte(static_cast<addr>(set + i)); });
}

// The set of a cache key, whose four bytes hold a NUL.
[[gnu::noinline]] void build_separators_of_key(Separators& s, std::uint32_t key) {
    fill_separators(s, [key](unsigned i) { return i < 4 ? static_cast<std::uint8_t>(key >> (8 * i)) : std::uint8_t{0}; });
}

bool has_nul_byte(std::uint32_t w) { return ((w - 0x01010101U) & ~w & 0x80808080U) != 0; }

[[gnu::always_inline]] inline const Separators& separators_of(addr set) {
    std::uint32_t key = 0;
    for (unsigned i = 0; i <= short_set_limit; ++i) {
        key |= std::uint32_t{get_byte(static_cast<addr>(set + i))} << (8 * i);
    }
    if (set_cache.valid && set_cache.key == key) return set_cache.separators;
    build_separators(set_cache.separators, set);
    set_cache.key = key;
    set_cache.valid = has_nul_byte(key);
    return set_cache.separators;
}

// ---------------------------------------------------------------------------
// The text, copied out of the data space.

constexpr std::size_t word_bits = 64;

// A text of record length is copied in one go; only a text whose NUL an
// action has overwritten needs the rest of the data space, and a scan that
// finds no NUL at all stops where it would have come round to its start.
// The spare bytes after the NUL's last place let the classing and
// find_byte read whole words of 64 bytes, and put_field 16 bytes, from
// anywhere up to the NUL.
static_assert(scan_step <= word_bits);
std::array<std::uint8_t, data_space_size + 1 + word_bits> text_copy;

struct TextCopy {
    const std::uint8_t* bytes;  // NUL at bytes[length]
    std::size_t length;
};

std::size_t nul_position(std::size_t from, std::size_t limit) {
    return from + find_byte(text_copy.data() + from, limit - from, 0);
}

constexpr std::size_t usual_copy = record_limit + 1;

// The rest of a text with no NUL among its first usual_copy bytes; out of
// line, as only a text an action has written over can be one.
[[gnu::noinline]] std::size_t copy_long_text(addr text) {
    get_bytes(text_copy.data() + usual_copy, static_cast<addr>(text + usual_copy), scan_limit - usual_copy);
    text_copy[scan_limit] = 0;
    return nul_position(usual_copy, scan_limit);
}

TextCopy copy_text(addr text) {
    get_bytes(text_copy.data(), text, usual_copy);
    std::size_t length = nul_position(0, usual_copy);
    if (length == usual_copy) length = copy_long_text(text);
    return {text_copy.data(), length};
}

// ---------------------------------------------------------------------------
// Finding the runs of field characters.

// The separators and the NULs among 64 bytes, and with `ends` the bytes
// equal to `end` as well (the record separator, where the bytes are still
// the reader's), in one pass over them: bit j of each is set where
// bytes[j] is one.
struct WordBits {
    std::uint64_t separators;
    std::uint64_t nuls;
    std::uint64_t ends;
};

#if QORN_SSE2
// A short set's characters and a record separator, 16 times over each, as
// the classing of 16 bytes at a time compares them.
struct ChunkClasser {
    __m128i first;
    __m128i second;
    __m128i third;
    __m128i zero;
    __m128i record_end;
};

[[gnu::always_inline]] inline __m128i load_chunk(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::always_inline]] inline ChunkClasser chunk_classer(const Separators& s, std::uint8_t end) {
    return {load_chunk(s.repeated[0].data()), load_chunk(s.repeated[1].data()), load_chunk(s.repeated[2].data()),
            _mm_setzero_si128(), _mm_set1_epi8(static_cast<char>(end))};
}

[[gnu::always_inline]] inline __m128i separator_hits(const ChunkClasser& c, __m128i b) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, c.first), _mm_cmpeq_epi8(b, c.second)),
                        _mm_cmpeq_epi8(b, c.third));
}

// Bit j set where byte j of the chunk is a hit, moved to the chunk's place.
[[gnu::always_inline]] inline std::uint64_t chunk_mask(__m128i hits, std::size_t chunk) {
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << chunk;
}
#endif

template <bool ends>
[[gnu::always_inline]] inline WordBits classify_bytes(const std::uint8_t* bytes, const Separators& s,
                                                      std::uint8_t end) {
    WordBits bits{0, 0, 0};
#if QORN_SSE2
    // The reader's bytes with their record separator are classed 16 at a
    // time by classify_record_bytes, which comes here only for a long set.
    if (!ends && s.short_set) {
        const ChunkClasser c = chunk_classer(s, end);
        for (std::size_t chunk = 0; chunk < word_bits; chunk += 16) {
            const __m128i b = load_chunk(bytes + chunk);
            bits.separators |= chunk_mask(separator_hits(c, b), chunk);
            bits.nuls |= chunk_mask(_mm_cmpeq_epi8(b, c.zero), chunk);
        }
        return bits;
    }
#endif
    for (std::size_t j = 0; j < word_bits; ++j) {
        bits.separators |= std::uint64_t{s.member[bytes[j]]} << j;
        bits.nuls |= std::uint64_t{bytes[j] == 0} << j;
        if constexpr (ends) bits.ends |= std::uint64_t{bytes[j] == end} << j;
    }
    return bits;
}

WordBits classify_word(const std::uint8_t* bytes, const Separators& s) { return classify_bytes<false>(bytes, s, 0); }

// The edges of the runs of field characters, read off the text in order:
// a run starts or ends wherever a byte's kind differs from the one before
// it. Each 64-byte word of the text gives a mask of its field characters,
// and the word's edges are the set bits of that mask against itself
// shifted by one. The NUL at the text's end is no field character, so it
// closes the last run and edges come in pairs, a start and an end.
struct EdgeScan {
    TextCopy text;
    const Separators* separators;
    std::size_t base;      // where the current word begins
    std::uint64_t change;  // the current word's edges not yet read
    std::uint64_t carry;   // 1 when the current word's last byte is a field character
};

void load_word(EdgeScan& scan) {
    const std::size_t characters = scan.text.length - scan.base;  // before the NUL, from base on
    const std::uint64_t in_text =
        characters >= word_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << characters) - 1;
    const std::uint64_t field = ~classify_word(scan.text.bytes + scan.base, *scan.separators).separators & in_text;
    scan.change = field ^ (field << 1 | scan.carry);
    scan.carry = field >> (word_bits - 1);
}

EdgeScan start_scan(const TextCopy& text, const Separators& separators) {
    EdgeScan scan{text, &separators, 0, 0, 0};
    load_word(scan);
    return scan;
}

// The position of the next edge; false after the last.
bool next_edge(EdgeScan& scan, std::size_t& at) {
    while (scan.change == 0) {
        scan.base += word_bits;
        if (scan.base > scan.text.length) return false;
        load_word(scan);
    }
    at = scan.base + static_cast<std::size_t>(std::countr_zero(scan.change));
    scan.change &= scan.change - 1;
    return true;
}

// The next run of field characters, [start, end); false after the last.
bool next_run(EdgeScan& scan, std::size_t& start, std::size_t& end) {
    return next_edge(scan, start) && next_edge(scan, end);
}

// ---------------------------------------------------------------------------
// Writing a field into its block.

// A field shorter than short_field characters, the usual one, goes in as
// one write of short_field bytes whose bytes after the NUL are the
// block's own, read just before: the block ends up exactly as a byte-by-
// byte copy would leave it, without the branches on the length that a
// copy of any length takes. The bytes are merged under byte masks (all
// 16 at once where the machine has SSE2, else eight at a time):
// prefix_masks[n] has its first n bytes all ones, so a field
// of length n takes its characters under mask n and keeps the block's
// bytes outside mask n + 1, which leaves byte n zero for the NUL.
constexpr std::size_t short_field = 16;
using ShortBytes = std::array<std::uint8_t, short_field>;

constexpr std::array<ShortBytes, short_field + 1> make_prefix_masks() {
    std::array<ShortBytes, short_field + 1> masks{};
    for (std::size_t n = 0; n <= short_field; ++n) {
        for (std::size_t k = 0; k < n; ++k) masks[n][k] = 0xFF;
    }
    return masks;
}
constexpr std::array<ShortBytes, short_field + 1> prefix_masks = make_prefix_masks();

// The 16 bytes at `bytes` become the first `length` bytes of `from`, a
// NUL, and after that their own bytes as they were.
void merge_short_field(std::uint8_t* bytes, const std::uint8_t* from, std::size_t length) {
#if QORN_SSE2
    const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const __m128i take = load(prefix_masks[length].data());
    const __m128i keep = load(prefix_masks[length + 1].data());  // inverted: ones where not kept
    const __m128i merged = _mm_or_si128(_mm_and_si128(load(from), take), _mm_andnot_si128(keep, load(bytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), merged);
#else
    for (std::size_t half = 0; half < short_field; half += sizeof(std::uint64_t)) {
        std::uint64_t text, take, keep, old;
        std::memcpy(&text, from + half, sizeof text);
        std::memcpy(&take, prefix_masks[length].data() + half, sizeof take);
        std::memcpy(&keep, prefix_masks[length + 1].data() + half, sizeof keep);
        std::memcpy(&old, bytes + half, sizeof old);
        const std::uint64_t merged = (text & take) | (old & ~keep);
        std::memcpy(bytes + half, &merged, sizeof merged);
    }
#endif
}

// A text near the top of the data space, where a chunk would wrap round.
[[gnu::noinline]] void put_text_by_bytes(addr to, const std::uint8_t* from, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) put_byte(static_cast<addr>(to + i), from[i]);
    put_byte(static_cast<addr>(to + length), 0);
}

// A text and its NUL go in as whole chunks of short_field bytes, the last
// merged with the bytes it holds after the NUL, so no copy of a varying
// length is made. `from` has short_field bytes to read past the text's end.
[[gnu::always_inline]] inline void put_text(addr to, const std::uint8_t* from, std::size_t length) {
    const std::size_t whole = length / short_field * short_field;
    const std::span<std::uint8_t> stretch = data_stretch(to, whole + short_field);
    if (stretch.size() < whole + short_field) [[unlikely]] {
        put_text_by_bytes(to, from, length);
        return;
    }
    std::uint8_t* const bytes = stretch.data();
    for (std::size_t done = 0; done < whole; done += short_field) std::memcpy(bytes + done, from + done, short_field);
    merge_short_field(bytes + whole, from + whole, length - whole);
}

void put_field(addr block, const std::uint8_t* from, std::size_t length) { put_text(block, from, length); }

// ---------------------------------------------------------------------------
// Building a rebuilt record.

// The rebuilt record, cut at record_limit characters. Pieces are copied
// in chunks of 16 bytes, so the buffer has room for one chunk past the
// cut; only the first `used` bytes count.
constexpr std::size_t chunk_bytes = 16;

struct Scratch {
    std::array<std::uint8_t, record_limit + chunk_bytes> bytes;
    std::size_t used;
    bool cut;  // something did not fit
};

// The position of the first NUL among 16 bytes, or 16 when there is none.
std::size_t first_nul(const std::uint8_t* bytes) {
#if QORN_SSE2
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_setzero_si128())));
    return nuls != 0 ? static_cast<std::size_t>(std::countr_zero(nuls)) : chunk_bytes;
#else
    std::size_t i = 0;
    while (i < chunk_bytes && bytes[i] != 0) ++i;
    return i;
#endif
}

// Appends n bytes of the text; `from` has whole chunks to read (the text
// copy's spare bytes see to that).
void append_bytes(Scratch& out, const std::uint8_t* from, std::size_t n) {
    const std::size_t room = record_limit - out.used;
    if (n > room) {
        n = room;
        out.cut = true;
    }
    std::uint8_t* to = out.bytes.data() + out.used;
    for (std::size_t done = 0; done < n; done += chunk_bytes) std::memcpy(to + done, from + done, chunk_bytes);
    out.used += n;
}

// Appends the data-space text of a field block up to its NUL, wherever
// that lies (an action may have written past the block's end), as far as
// room allows.
void append_field(Scratch& out, addr at) {
    const std::size_t room = record_limit - out.used;
    std::uint8_t* to = out.bytes.data() + out.used;
    std::size_t n = 0;
    bool whole = false;  // n is the text's length
    while (n < room) {
        get_bytes(to + n, static_cast<addr>(at + n), chunk_bytes);
        const std::size_t nul = first_nul(to + n);
        n += nul;
        if (nul < chunk_bytes) {
            whole = true;
            break;
        }
    }
    if (n > room || (!whole && get_byte(static_cast<addr>(at + n)) != 0)) out.cut = true;
    out.used += n < room ? n : room;
}

// Past the last run the field table has room for, the text keeps only
// its separators: the fields there have no entry to take their place.
void append_separators(Scratch& out, const std::uint8_t* from, std::size_t n, const Separators& s) {
    std::size_t i = 0;
    for (; i < n && out.used < record_limit; ++i) {
        if (s.member[from[i]]) out.bytes[out.used++] = from[i];
    }
    for (; i < n && !out.cut; ++i) out.cut = s.member[from[i]];
}

word plus_one(word w) { return static_cast<word>(static_cast<std::uint16_t>(w) + 1); }

}  // namespace

int char_in_set(int c, addr set) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0) return 0;
    for (unsigned i = 0; i < scan_limit; ++i) {
        std::uint8_t s = get_byte(static_cast<addr>(set + i));
        if (s == 0) return 0;
        if (s == byte) return 1;
    }
    return 0;
}

namespace {

// A record that stopped at record_limit characters, its separator not yet
// read: with --warn, the line it came from is cut into several records,
// unless the source ends right there. The look ahead gives its character
// back, counts and all.
[[gnu::cold, gnu::noinline]] void note_record_cut() {
    if (!warn_mode) return;
    const int c = next_char();
    unread_char(c);
    if (c != end_of_input) warn(Msg::warn_line_cut);
}

// Plain characters come from the reader's buffer in runs, usually with
// the separator that ends the record; next_char takes each character that
// needs a look of its own and every refill. `run` is the record's first.
int finish_record(std::uint8_t separator, Run run) {
    int stored = 0;
    bool at_end = false;
    for (;;) {
        // Each piece is closed with a NUL, which the next piece overwrites.
        put_text(static_cast<addr>(layout::record_buffer + stored), run.bytes, static_cast<std::size_t>(run.length));
        stored += run.length;
        if (run.separator_taken) return 1;
        if (stored == record_limit) {
            note_record_cut();
            return 1;
        }
        int c = next_char();
        if (c == end_of_input) {
            at_end = true;
            break;
        }
        if (c == separator) break;
        put_byte(static_cast<addr>(layout::record_buffer + stored), static_cast<std::uint8_t>(c));
        if (++stored == record_limit) {
            put_byte(static_cast<addr>(layout::record_buffer + stored), 0);
            note_record_cut();
            return 1;
        }
        run = read_run(record_limit - stored, separator);
    }
    put_byte(static_cast<addr>(layout::record_buffer + stored), 0);
    if (!at_end) return 1;
    // A last record that lacks its separator is still a record, counted as
    // though the separator had been read; the next call finds the end.
    if (stored > 0) {
        NR = plus_one(NR);
        return 1;
    }
    close_input();
    return 0;
}

}  // namespace

int read_record() {
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    return finish_record(separator, read_run(record_limit, separator));
}

namespace {

// A text as long as a record or longer (only one an action has written)
// may hold a run that needs the longer block; its blocks are taken one
// run at a time.
int split_long_text(const TextCopy& text, std::array<addr, field_limit>& table, const Separators& separators) {
    field_run = FieldRun{null_addr, 0};
    EdgeScan scan = start_scan(text, separators);
    std::size_t count = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    while (count < field_limit && next_run(scan, start, end)) {
        // A run longer than a record keeps its first record_limit characters.
        const std::size_t length = end - start < record_limit ? end - start : record_limit;
        addr block = alloc_or_die(length < record_limit ? field_block_size : field_block_size + 1);
        put_field(block, text.bytes + start, length);
        table[count++] = block;
    }
    return static_cast<int>(count);
}

}  // namespace

namespace {

std::uint64_t low_bits(std::size_t n) { return n >= word_bits ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// A text shorter than a record, the usual one, classed straight from a
// copy of its first one or two words of 64 bytes: bit j of field[w] is
// set where byte 64w + j is a field character.
struct ShortText {
    std::array<std::uint64_t, 2> field;
    std::size_t length;
};

// False when the text is record_limit characters long or longer; it then
// takes the general path, which copies it whole.
bool read_short_text(addr text, const Separators& separators, ShortText& out) {
    get_bytes(text_copy.data(), text, word_bits);
    const WordBits first = classify_word(text_copy.data(), separators);
    if (first.nuls != 0) {
        out.length = static_cast<std::size_t>(std::countr_zero(first.nuls));
        out.field = {~first.separators & low_bits(out.length), 0};
        return true;
    }
    get_bytes(text_copy.data() + word_bits, static_cast<addr>(text + word_bits), word_bits);
    const WordBits second = classify_word(text_copy.data() + word_bits, separators);
    if (second.nuls == 0) return false;
    out.length = word_bits + static_cast<std::size_t>(std::countr_zero(second.nuls));
    if (out.length >= record_limit) return false;
    out.field = {~first.separators, ~second.separators & low_bits(out.length - word_bits)};
    return true;
}

// The first character of each run of field characters.
[[gnu::always_inline]] inline std::array<std::uint64_t, 2> run_starts(const ShortText& text) {
    const std::uint64_t carry = text.field[0] >> (word_bits - 1);
    return {text.field[0] & ~(text.field[0] << 1), text.field[1] & ~(text.field[1] << 1 | carry)};
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__POPCNT__) && !defined(QORN_NO_SIMD)
#define QORN_POPCNT_AT_RUN_TIME 1
// Every x86-64 of the last fifteen years counts bits in one instruction,
// but the first ones lack it, so the build's baseline leaves it out; the
// processor is asked once, and the count made by the instruction where it
// is there.
[[gnu::target("popcnt"), gnu::noinline]] int machine_bit_count(std::uint64_t bits) { return __builtin_popcountll(bits); }
const bool machine_counts_bits = __builtin_cpu_supports("popcnt");
#endif

// The set bits of a word. Without the machine's own count the library
// calls out for it; the sum of bit fields here takes a dozen instructions.
[[gnu::always_inline]] inline int bit_count(std::uint64_t bits) {
#if defined(__POPCNT__)
    return std::popcount(bits);
#else
#if QORN_POPCNT_AT_RUN_TIME
    if (machine_counts_bits) return machine_bit_count(bits);
#endif
    bits -= (bits >> 1) & 0x5555555555555555;
    bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int>((bits * 0x0101010101010101) >> 56);
#endif
}

// A text of more than 64 characters is rare.
[[gnu::always_inline]] inline int short_run_count(const ShortText& text) {
    const std::array<std::uint64_t, 2> starts = run_starts(text);
    return bit_count(starts[0]) + (starts[1] != 0 ? bit_count(starts[1]) : 0);
}

// The edges of the runs in order, a start and an end for each run, and
// their number; the NUL closes the last run. A text shorter than a record
// has at most field_limit runs.
using Edges = std::array<std::uint8_t, 2 * field_limit>;

unsigned short_run_edges(const ShortText& text, Edges& edges) {
    unsigned n = 0;
    std::uint64_t carry = 0;
    for (std::size_t w = 0; w < text.field.size(); ++w) {
        const std::uint64_t field = text.field[w];
        std::uint64_t change = field ^ (field << 1 | carry);
        carry = field >> (word_bits - 1);
        for (; change != 0; change &= change - 1) {
            edges[n++] = static_cast<std::uint8_t>(w * word_bits + static_cast<std::size_t>(std::countr_zero(change)));
        }
    }
    return n;
}

// The two stretches of the record watch, [low, high) each; an empty one
// has high <= low.
struct Stretches {
    unsigned record_low;
    unsigned record_high;
    unsigned fields_low;
    unsigned fields_high;
};
Stretches watched{0, data_space_size, 0, 0};

void publish_watch() {
    const Stretches& s = watched;
    if (s.fields_high <= s.fields_low) {
        record_watch = RecordWatch{s.record_low, s.record_high - s.record_low, 0, 0};
        return;
    }
    const unsigned low = s.record_low < s.fields_low ? s.record_low : s.fields_low;
    const unsigned high = s.record_high > s.fields_high ? s.record_high : s.fields_high;
    const unsigned gap_low = s.record_high < s.fields_high ? s.record_high : s.fields_high;
    const unsigned gap_high = s.record_low > s.fields_low ? s.record_low : s.fields_low;
    record_watch = RecordWatch{low, high - low, gap_low, gap_high > gap_low ? gap_high - gap_low : 0};
}

}  // namespace

// Set while the watch is the fixed one of a program that reads fields only
// as $0 and by constants (watch_record_and_separators).
bool watch_fixed = false;

void watch_everything_again() {
    watched = Stretches{0, data_space_size, 0, 0};
    record_watch = watch_everything;
    watch_fixed = false;
}

namespace {

// After a split the field texts lie inside their blocks, and the record's
// text is the one just split; the watch of FS stays as the last rebuild
// left it, since only a store could have changed FS, and that store marked
// the record changed. Each block is watched to its end, not to its NUL: a
// store past the NUL changes no field text, but watching the whole block
// costs less than finding the NULs.
[[gnu::always_inline]] inline void watch_split(const std::array<addr, field_limit>& table, int count, addr text,
                                               std::size_t length) {
    watch_fixed = false;
    Stretches& s = watched;
    const unsigned record_end = text + static_cast<unsigned>(length) + 1;
    // The usual split: the record lies within the stretch watched already,
    // and its field run above that stretch. Only the run's stretch changes
    // (publish_watch reads the fields' stretch only after a caller has set
    // it anew), and the watch is published without working out the order.
    if (field_run.count != 0) [[likely]] {
        const unsigned fields_low = field_run.base - 1u;
        const unsigned fields_high = field_run.base + field_run.count * field_block_size + 1;
        if (text - 1u >= s.record_low && record_end <= s.record_high && s.record_high <= fields_low) [[likely]] {
            record_watch = RecordWatch{s.record_low, fields_high - s.record_low, s.record_high, fields_low - s.record_high};
            return;
        }
    }
    if (record_end > data_space_size) {
        s = Stretches{0, data_space_size, 0, 0};
        record_watch = watch_everything;
        return;
    }
    s.record_low = text - 1u < s.record_low ? text - 1u : s.record_low;
    s.record_high = record_end > s.record_high ? record_end : s.record_high;
    if (field_run.count != 0) {
        s.fields_low = field_run.base - 1u;
        s.fields_high = field_run.base + field_run.count * field_block_size + 1;
    } else {
        s.fields_low = data_space_size;
        s.fields_high = 0;
        for (int i = 0; i < count; ++i) {
            const unsigned block = table[static_cast<std::size_t>(i)];
            s.fields_low = block - 1 < s.fields_low ? block - 1 : s.fields_low;
            s.fields_high = block + field_block_size + 1 > s.fields_high ? block + field_block_size + 1 : s.fields_high;
        }
    }
    publish_watch();
}

// A program that reads fields only as $0 and by constants (fewer than
// field_limit written first) stores only into Variables, FS and RS: no
// form of it stores at a computed address, and a field's Cell is no
// lvalue. A Variable's storage is the symbol table or a heap block of its
// own, never a live field block, so between a split and the next rebuild
// only a store into FS can change what the rebuild makes. After the first
// split the watch is therefore the record buffer and FS, whatever the
// record and its blocks, and the splits after it leave it as it is.
[[gnu::always_inline]] inline void watch_record_and_separators() {
    if (watch_fixed) [[likely]] return;
    watched = Stretches{layout::record_buffer - 1u, layout::fs_buffer + 3u, 0, 0};
    publish_watch();
    watch_fixed = true;
}

// The blocks of a short text, one of field_block_size bytes per run of
// field characters, taken in the order of the runs: the heap hands out the
// same blocks as it would for one request per field. They are taken as one
// run where the heap can (it has no free block of the size and room at its
// top), and then listed in the field table only by the caller that needs
// them there; else they are listed in the table.
[[gnu::always_inline]] inline void take_short_blocks(std::array<addr, field_limit>& table, int count) {
    const auto n = static_cast<unsigned>(count);
    const addr base = alloc_block_run(field_block_size, n);
    if (base == null_addr) {
        alloc_blocks(field_block_size, table.data(), n);
        field_run = FieldRun{null_addr, 0};
        return;
    }
    field_run = FieldRun{base, n};
}

}  // namespace

namespace {

// A text written into a block of the field run, whose whole extent lies
// inside the data space: chunks of short_field bytes and one merged chunk
// for the last characters and the NUL, as put_text makes them.
void put_text_inside(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    if (length < short_field) [[likely]] {  // most fields are short
        merge_short_field(to, from, length);
        return;
    }
    const std::size_t whole = length / short_field * short_field;
    for (std::size_t done = 0; done < whole; done += short_field) std::memcpy(to + done, from + done, short_field);
    merge_short_field(to + whole, from + whole, length - whole);
}

// put_short_fields for a text whose runs all lie in its first 64 bytes,
// the usual one: each run's first and last characters are taken from the
// two masks of them together, so no list of edges is written and read
// back. The blocks are taken, listed and written as put_short_fields
// does.
std::uint64_t run_firsts(std::uint64_t field) { return field & ~(field << 1); }

// Writes the runs of `field` from run `first` on and before run `stop`
// (counted from 0) into the blocks just taken for them, and lists them in
// the table where they were taken as one run.
[[gnu::always_inline]] inline void write_one_word_fields(std::uint64_t field, const std::uint8_t* bytes,
                                                         std::array<addr, field_limit>& table, std::size_t first = 0,
                                                         std::size_t stop = field_limit) {
    std::uint64_t firsts = run_firsts(field);
    std::uint64_t lasts = field & ~(field >> 1);
    for (std::size_t k = 0; k < first; ++k) {
        firsts &= firsts - 1;
        lasts &= lasts - 1;
    }
    if (stop < field_limit) {
        std::uint64_t beyond = firsts;  // the runs from run `stop` on
        for (std::size_t k = first; k < stop && beyond != 0; ++k) beyond &= beyond - 1;
        firsts &= ~beyond;
    }
    // The loops run while a run is left, so that the compiler knows the
    // masks are not 0 where their lowest bits are found; `lasts` holds as
    // many bits as `firsts`, and its top bit added changes no lowest bit.
    constexpr std::uint64_t top_bit = std::uint64_t{1} << (word_bits - 1);
    const auto next_field = [&](std::size_t& length) {
        const auto first = static_cast<std::size_t>(std::countr_zero(firsts));
        length = static_cast<std::size_t>(std::countr_zero(lasts | top_bit)) + 1 - first;
        firsts &= firsts - 1;
        lasts &= lasts - 1;
        return bytes + first;
    };
    std::size_t length = 0;
    std::size_t i = first;
    if (field_run.count != 0) {
        const std::span<std::uint8_t> run = data_stretch(field_run.base, field_run.count * field_block_size);
        for (; firsts != 0; ++i) {
            const std::uint8_t* from = next_field(length);
            const std::size_t offset = i * field_block_size;
            table[i] = static_cast<addr>(field_run.base + offset);
            put_text_inside(run.data() + offset, from, length);
        }
    } else {
        for (; firsts != 0; ++i) {
            const std::uint8_t* from = next_field(length);
            put_field(table[i], from, length);
        }
    }
}

int put_one_word_fields(std::uint64_t field, const std::uint8_t* bytes, std::array<addr, field_limit>& table) {
    const int count = bit_count(run_firsts(field));
    take_short_blocks(table, count);
    write_one_word_fields(field, bytes, table);
    return count;
}

// The texts of the current record's fields that are not written yet: the
// runs of the record's first 64 bytes as they were split, from run `first`
// on. Their bytes are the record buffer's: only such a program's rebuild,
// which writes them first, or its next record changes those (it stores
// nothing at a computed address; see watch_record_and_separators).
// `waiting` is false when every field is written.
struct WaitingFields {
    std::uint64_t field;
    std::size_t first;
    bool waiting;
    // Not split yet either: `field` is still to be worked out from the
    // record buffer with the separator set of `set_key`, the fields to be
    // counted and their blocks taken.
    bool uncounted;
    std::uint32_t set_key;
};
WaitingFields waiting_fields{0, 0, false, false, 0};

// Takes the blocks of the runs of `field`, writes the texts of the first
// fields_written_first of them and keeps the others for
// write_waiting_fields. Blocks taken as one run are listed in the field
// table only as their texts are written: until a rebuild comes, nothing
// reads the entries of the others (this path serves only programs that
// read no field past the ones written first, but through the rebuild).
int put_fields_later(std::uint64_t field, const std::uint8_t* bytes, std::array<addr, field_limit>& table) {
    const int count = bit_count(run_firsts(field));
    take_short_blocks(table, count);
    const auto first = static_cast<std::size_t>(fields_written_first);
    if (first != 0) write_one_word_fields(field, bytes, table, 0, first);
    if (first >= static_cast<std::size_t>(count)) return count;
    waiting_fields.field = field;
    waiting_fields.first = first;
    waiting_fields.waiting = true;
    return count;
}

}  // namespace

void forget_waiting_fields() { waiting_fields.waiting = waiting_fields.uncounted = false; }

void count_late_fields() {
    if (!waiting_fields.uncounted) [[likely]] return;
    waiting_fields.uncounted = false;
    // The set of the split, kept since unless FS has changed.
    Separators rebuilt;
    const bool kept = set_cache.valid && set_cache.key == waiting_fields.set_key;
    if (!kept) build_separators_of_key(rebuilt, waiting_fields.set_key);
    ShortText text{};  // read whole: the split found the record short
    read_short_text(layout::record_buffer, kept ? set_cache.separators : rebuilt, text);
    waiting_fields.field = text.field[0];
    const int count = bit_count(run_firsts(waiting_fields.field));
    take_short_blocks(field_table, count);
    NF = static_cast<word>(count);
}

namespace {

void write_waiting_fields() {
    waiting_fields.waiting = false;
    // The record's first 64 bytes and the chunk past them lie inside the
    // record buffer.
    const std::uint8_t* record = data_stretch(layout::record_buffer, record_limit + 1).data();
    write_one_word_fields(waiting_fields.field, record, field_table, waiting_fields.first);
}

// put_short_fields for a text with characters past its first 64 bytes,
// from the list of its runs' edges; out of line, as such a text is rare.
[[gnu::noinline]] int put_two_word_fields(const ShortText& text, const std::uint8_t* bytes,
                                          std::array<addr, field_limit>& table) {
    Edges edges;
    const int count = static_cast<int>(short_run_edges(text, edges) / 2);
    take_short_blocks(table, count);
    const auto field_at = [&](int i, std::size_t& length) {
        const std::size_t start = edges[static_cast<std::size_t>(2 * i)];
        length = edges[static_cast<std::size_t>(2 * i + 1)] - start;
        return bytes + start;
    };
    std::size_t length = 0;
    if (field_run.count != 0) {
        const std::span<std::uint8_t> run = data_stretch(field_run.base, field_run.count * field_block_size);
        // The table is filled here, block by block: as a loop of its own
        // the compiler widens it into more work than it saves.
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* from = field_at(i, length);
            const std::size_t offset = static_cast<std::size_t>(i) * field_block_size;
            table[static_cast<std::size_t>(i)] = static_cast<addr>(field_run.base + offset);
            put_text_inside(run.data() + offset, from, length);
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* from = field_at(i, length);
            put_field(table[static_cast<std::size_t>(i)], from, length);
        }
    }
    return count;
}

// Takes the blocks of a short text's runs, lists them in the field table
// and writes each run's characters and NUL into its block; `bytes` is the
// text, with short_field bytes readable past its end.
int put_short_fields(const ShortText& text, const std::uint8_t* bytes, std::array<addr, field_limit>& table) {
    if (text.field[1] == 0) [[likely]] return put_one_word_fields(text.field[0], bytes, table);
    return put_two_word_fields(text, bytes, table);
}

}  // namespace

int split_fields(addr text, std::array<addr, field_limit>& table, addr set) {
    const Separators& separators = separators_of(set);
    ShortText short_text;
    if (!read_short_text(text, separators, short_text)) {
        const TextCopy copy = copy_text(text);
        const int count = split_long_text(copy, table, separators);
        watch_split(table, count, text, copy.length);
        return count;
    }
    const int count = put_short_fields(short_text, text_copy.data(), table);
    watch_split(table, count, text, short_text.length);
    return count;
}

namespace {

// 64 bytes of a record in the reader's buffer (its first word, or its
// second) as classify_bytes classes them with its record separator, 16 at
// a time up to the chunk
// where the separator shows or the `limit` bytes that count end: the
// usual record is half a word long, and no bit past that chunk is looked
// at (the record ends there, or it is not a record of the plain kind).
[[gnu::always_inline]] inline WordBits classify_record_bytes(const std::uint8_t* bytes, const Separators& s,
                                                             std::uint8_t end, std::size_t limit) {
#if QORN_SSE2
    if (s.short_set) {
        WordBits bits{0, 0, 0};
        const ChunkClasser c = chunk_classer(s, end);
        __m128i any_nul = c.zero;
        std::size_t chunk = 0;
        for (; chunk < word_bits; chunk += 16) {
            const __m128i b = load_chunk(bytes + chunk);
            bits.separators |= chunk_mask(separator_hits(c, b), chunk);
            any_nul = _mm_or_si128(any_nul, _mm_cmpeq_epi8(b, c.zero));
            const std::uint64_t ends = chunk_mask(_mm_cmpeq_epi8(b, c.record_end), 0);
            bits.ends |= ends << chunk;
            if (ends != 0 || chunk + 16 >= limit) break;
        }
        // In the reader's bytes NULs are rare: they are gathered over the
        // chunks and placed one by one only when there is one.
        if (_mm_movemask_epi8(any_nul) != 0) [[unlikely]] {
            for (std::size_t k = 0; k <= chunk && k < word_bits; k += 16) {
                bits.nuls |= chunk_mask(_mm_cmpeq_epi8(load_chunk(bytes + k), c.zero), k);
            }
        }
        return bits;
    }
#endif
    (void)limit;
    return classify_bytes<true>(bytes, s, end);
}

// A record still in the reader's buffer, when the record separator ends it
// within the plain span and within a record's limit, classed in one pass
// over its bytes with the separator itself; `length` is the record's and
// `text` the classing of its text, which a NUL would end. False when the
// record is not such a one.
[[gnu::always_inline]] inline bool class_plain_record(const PlainBytes& plain, std::uint8_t separator, const Separators& separators,
                        std::size_t& length, ShortText& text) {
    const std::size_t limit = plain.length < record_limit ? plain.length : record_limit;
    if (limit == 0) return false;
    const WordBits first = classify_record_bytes(plain.bytes, separators, separator, limit);
    const std::uint64_t first_ends = first.ends & low_bits(limit);
    if (first_ends != 0) {
        length = static_cast<std::size_t>(std::countr_zero(first_ends));
        text.length = static_cast<std::size_t>(std::countr_zero(first.nuls | first_ends));
        text.field = {~first.separators & low_bits(text.length), 0};
        return true;
    }
    if (limit <= word_bits) return false;
    const WordBits second = classify_record_bytes(plain.bytes + word_bits, separators, separator, limit - word_bits);
    const std::uint64_t second_ends = second.ends & low_bits(limit - word_bits);
    if (second_ends == 0) return false;
    length = word_bits + static_cast<std::size_t>(std::countr_zero(second_ends));
    text.length = first.nuls != 0 ? static_cast<std::size_t>(std::countr_zero(first.nuls))
                                  : word_bits + static_cast<std::size_t>(std::countr_zero(second.nuls | second_ends));
    text.field = {~first.separators & low_bits(text.length),
                  text.length > word_bits ? ~second.separators & low_bits(text.length - word_bits) : 0};
    return true;
}

}  // namespace

// The record's text and its NUL into the record buffer. A program that
// reads fields only as $0 and by constants reads no byte of the data space
// at an address it works out: what it reads of the record buffer is the
// record, up to its NUL. For it a record of less than a word goes in as
// one word, the bytes after its NUL being whatever followed it in the
// reader's buffer; for every other program they stay as they were.
[[gnu::always_inline]] inline void put_record_text(const std::uint8_t* bytes, std::size_t length) {
    if (fields_written_first < field_limit && length < word_bits) {
        std::uint8_t* const to = data_stretch(layout::record_buffer, word_bits).data();
        std::memcpy(to, bytes, word_bits);
        to[length] = 0;
        return;
    }
    put_text(layout::record_buffer, bytes, length);
}

// A record read whole from the reader's buffer, the usual one, is split
// from there as it is put into the record buffer.
namespace {

// For a program whose fields are counted late (fields_counted_late), below
// debug level 2: a record of less than a word in the reader's buffer is
// only found and put into the record buffer; its split waits for the first
// rebuild (count_late_fields), with the separator set of now. The heap must
// be able to hand out the run of any such record (at most 32 fields) now,
// as it will then: nothing takes a block in between. False when the record
// is not such a one.
constexpr std::size_t unsplit_limit = word_bits - 1;  // records read unsplit are shorter

bool unsplit_read_fits() { return set_cache.valid && block_run_fits(field_block_size, field_limit / 2); }

// The record just put into the record buffer waits for its split.
void hold_split() {
    waiting_fields = WaitingFields{0, 0, true, true, set_cache.key};
    watch_record_and_separators();
    NF = 0;
}

bool read_unsplit_record(const PlainBytes& plain, std::uint8_t separator) {
    if (!unsplit_read_fits()) return false;
    const std::size_t limit = plain.length < unsplit_limit ? plain.length : unsplit_limit;
    const std::size_t length = find_byte(plain.bytes, limit, separator);
    if (length == limit) return false;
    put_record_text(plain.bytes, length);
    take_plain_record(length, separator);
    hold_split();
    return true;
}

}  // namespace

// Each record skipped is one that read_split_record would take through
// read_unsplit_record, whose test then fails, and which release_fields
// lets go: the reader's counts and NR move on as for each of them, and the
// last one is left in the record buffer, as it would be. The record before
// them holds no field block, so that its release would leave only its
// waiting fields forgotten, which the first one read sets anew.
int skip_records_without(std::uint8_t first, std::uint8_t second) {
    if (!fields_counted_late || debug_level >= 2 || NF != 0 || field_run.count != 0) return -1;
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    separators_of(layout::fs_buffer);
    if (!unsplit_read_fits()) return -1;
    const PlainBytes plain = plain_bytes();
    const LeadlessRecords skipped = leadless_records(plain.bytes, plain.length, separator, first, second, unsplit_limit);
    if (skipped.count == 0) return skipped.held ? 0 : -1;
    put_record_text(plain.bytes + skipped.last, skipped.end - 1 - skipped.last);
    take_plain_records(skipped.count, skipped.end, separator);
    hold_split();
    release_fields();
    return static_cast<int>(skipped.count);
}

int read_split_record() {
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    const Separators& separators = separators_of(layout::fs_buffer);
    const PlainBytes plain = plain_bytes();
    if (fields_counted_late && debug_level < 2 && read_unsplit_record(plain, separator)) return 1;
    std::size_t length = 0;
    ShortText text;
    if (!class_plain_record(plain, separator, separators, length, text)) [[unlikely]] {
        if (read_record() == 0) return 0;
        NF = static_cast<word>(split_fields(layout::record_buffer, field_table, layout::fs_buffer));
        return 1;
    }
    put_record_text(plain.bytes, length);
    take_plain_record(length, separator);
    const int count = fields_written_first < field_limit && debug_level < 2 && text.field[1] == 0
                          ? put_fields_later(text.field[0], plain.bytes, field_table)
                          : put_short_fields(text, plain.bytes, field_table);
    if (fields_written_first < field_limit) watch_record_and_separators();
    else watch_split(field_table, count, layout::record_buffer, text.length);
    NF = static_cast<word>(count);
    return 1;
}

// A record read whole from the reader's buffer, the usual one, is counted
// there: with no form that can read the record or its fields, the record
// buffer's bytes are as unseen as the blocks'. Any other record is put
// together in the record buffer as read_record does, and split there.
int read_record_blind() {
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    const Separators& separators = separators_of(layout::fs_buffer);
    std::size_t length = 0;
    ShortText text;
    if (class_plain_record(plain_bytes(), separator, separators, length, text)) [[likely]] {
        take_plain_record(length, separator);
        const int count = short_run_count(text);
        take_short_blocks(field_table, count);
        NF = static_cast<word>(count);
        return 1;
    }
    if (read_record() == 0) return 0;
    NF = static_cast<word>(split_fields_blind(layout::record_buffer, field_table, layout::fs_buffer));
    return 1;
}

// Only the blocks of a text of record length or longer are written: they
// may be of the longer size, which only the general path knows, and such
// a text is rare enough to leave as it is.
int split_fields_blind(addr text, std::array<addr, field_limit>& table, addr set) {
    const Separators& separators = separators_of(set);
    ShortText short_text;
    if (!read_short_text(text, separators, short_text)) return split_long_text(copy_text(text), table, separators);
    const int count = short_run_count(short_text);
    take_short_blocks(table, count);
    return count;
}

namespace {

// Where a data-space text from `at` ends: the address just past its NUL,
// or 0 when it reaches the top of the data space without one.
unsigned text_end(addr at) {
    const unsigned room = room_below_top(at);
    const unsigned length = find_byte_or_nul(at, room, 0);
    return length < room ? at + length + 1 : 0;
}

unsigned byte_before(unsigned at) { return at > 0 ? at - 1 : 0; }

// What the rebuild just made depends on the record's new text, on FS and
// on the texts of the first `count` field blocks, each to its NUL (an
// action may have moved that past the block's end). A text that runs to
// the top of the data space makes every store a possible change.
void watch_rebuilt_record(const std::array<addr, field_limit>& table, int count, addr text, std::size_t length,
                          addr set) {
    const unsigned set_end = text_end(set);
    const unsigned record_end = text + length + 1;
    const unsigned record_low = byte_before(text < set ? text : set);
    const unsigned record_high = record_end > set_end ? record_end : set_end;
    bool everything = set_end == 0 || record_end > data_space_size;
    unsigned fields_low = data_space_size;
    unsigned fields_high = 0;
    const int fields = count < field_limit ? count : field_limit;
    for (int i = 0; i < fields; ++i) {
        const addr block = table[static_cast<std::size_t>(i)];
        const unsigned end = text_end(block);
        everything = everything || end == 0;
        fields_low = byte_before(block) < fields_low ? byte_before(block) : fields_low;
        fields_high = end > fields_high ? end : fields_high;
    }
    watched = everything ? Stretches{0, data_space_size, 0, 0}
                         : Stretches{record_low, record_high, fields_low, fields_high};
    publish_watch();
    watch_fixed = false;
}

}  // namespace

// The rebuilt record keeps every separator run of the text in its place
// and puts field i's current text where the text's i-th run of other
// characters was. A result longer than a record is cut to its first
// record_limit characters.
void join_fields(const std::array<addr, field_limit>& table, int count, addr text, addr set) {
    if (waiting_fields.waiting) write_waiting_fields();
    const Separators& separators = separators_of(set);
    EdgeScan scan = start_scan(copy_text(text), separators);
    const std::uint8_t* bytes = scan.text.bytes;
    Scratch out;
    out.used = 0;
    out.cut = false;
    std::size_t at = 0;  // where the text not yet rebuilt begins
    std::size_t start = 0;
    std::size_t end = 0;
    int runs = 0;
    while (runs < field_limit && next_run(scan, start, end)) {
        append_bytes(out, bytes + at, start - at);
        if (runs < count) append_field(out, table[static_cast<std::size_t>(runs)]);
        at = end;
        ++runs;
    }
    // After the last run only separators are left, unless the field table
    // filled up before the text's end.
    if (runs < field_limit) append_bytes(out, bytes + at, scan.text.length - at);
    else append_separators(out, bytes + at, scan.text.length - at, separators);
    // The rebuilt record never holds more than record_limit characters;
    // saying so keeps the optimiser from seeing a copy of the wrapping kind.
    if (out.cut) [[unlikely]] warn(Msg::warn_rebuilt_cut);
    const std::size_t used = out.used < record_limit ? out.used : record_limit;
    put_bytes(text, out.bytes.data(), used);
    put_byte(static_cast<addr>(text + used), 0);
    watch_rebuilt_record(table, count, text, out.used, set);
}

// A count above the table's size releases the whole table; a negative
// one releases nothing.
void release_fields() {
    const int count = NF < field_limit ? NF : field_limit;
    if (count > 0) {
        if (field_run.count != 0) release_block_run(field_run.base, field_block_size, field_run.count);
        else release_blocks(field_table.data(), static_cast<unsigned>(count));
    }
    field_run.count = 0;
    forget_waiting_fields();
    NF = 0;
}

}  // namespace qorn
