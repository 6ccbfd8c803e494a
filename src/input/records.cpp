// Records and fields: reading one record up to the record separator,
// splitting it into field blocks at the field separators, rebuilding it
// from the fields with its own separators, and releasing the fields.
//
// Every text here lies in the data space, where an action may have written
// anything; each scan is bounded so that a text or set without its NUL
// ends the scan instead of going round the data space for ever.
#include <array>

#include "driver.h"
#include "input.h"
#include "reader.h"

namespace qorn {
namespace {

// A field block holds up to 127 characters and the NUL; a field of the
// full record length gets one byte more.
constexpr unsigned field_block_size = 128;

// The longest scan of a data-space text: once round the data space.
constexpr unsigned scan_limit = data_space_size;

// The members of a separator set, for one split or join. NUL never is one.
struct SeparatorSet {
    std::array<bool, 256> member;
};

SeparatorSet load_set(addr set) {
    SeparatorSet s{};
    for (unsigned i = 0; i < scan_limit; ++i) {
        std::uint8_t c = get_byte(static_cast<addr>(set + i));
        if (c == 0) break;
        s.member[c] = true;
    }
    return s;
}

word plus_one(word w) { return static_cast<word>(static_cast<std::uint16_t>(w) + 1); }

// Reads a data-space text at `at` into the scratch buffer, as far as room
// allows; returns how many characters were appended.
int append_text(std::array<std::uint8_t, record_limit>& scratch, int used, addr at) {
    int start = used;
    for (addr p = at; used < record_limit; p = static_cast<addr>(p + 1)) {
        std::uint8_t c = get_byte(p);
        if (c == 0) break;
        scratch[static_cast<std::size_t>(used++)] = c;
    }
    return used - start;
}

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

// Plain characters come from the reader's buffer in runs; next_char takes
// each character that needs a look of its own and every refill.
int read_record() {
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    int stored = 0;
    bool at_end = false;
    while (stored < record_limit) {
        stored += read_run(static_cast<addr>(layout::record_buffer + stored), record_limit - stored, separator);
        if (stored == record_limit) break;
        int c = next_char();
        if (c == end_of_input) {
            at_end = true;
            break;
        }
        if (c == separator) break;
        put_byte(static_cast<addr>(layout::record_buffer + stored), static_cast<std::uint8_t>(c));
        ++stored;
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

int split_fields(addr text, std::array<addr, field_limit>& table, addr set) {
    const SeparatorSet separators = load_set(set);
    auto at = [text](unsigned i) {
        return i < scan_limit ? get_byte(static_cast<addr>(text + i)) : std::uint8_t{0};
    };
    int count = 0;
    unsigned i = 0;
    for (;;) {
        std::uint8_t c;
        while ((c = at(i)) != 0 && separators.member[c]) ++i;
        if (c == 0 || count == field_limit) return count;
        unsigned start = i;
        while ((c = at(i)) != 0 && !separators.member[c]) ++i;
        // A run longer than a record (only in a text an action has written)
        // keeps its first record_limit characters.
        unsigned length = i - start < record_limit ? i - start : record_limit;
        addr block = alloc_or_die(length < record_limit ? field_block_size : field_block_size + 1);
        for (unsigned k = 0; k < length; ++k) {
            put_byte(static_cast<addr>(block + k), get_byte(static_cast<addr>(text + start + k)));
        }
        put_byte(static_cast<addr>(block + length), 0);
        table[static_cast<std::size_t>(count++)] = block;
    }
}

// The rebuilt record keeps every separator run of the text in its place
// and puts field i's current text where the text's i-th run of other
// characters was. A result longer than a record is cut to its first
// record_limit characters.
void join_fields(const std::array<addr, field_limit>& table, int count, addr text, addr set) {
    const SeparatorSet separators = load_set(set);
    if (count < 0) count = 0;
    if (count > field_limit) count = field_limit;
    std::array<std::uint8_t, record_limit> scratch;
    int used = 0;
    int index = 0;
    addr p = text;
    unsigned scanned = 0;
    auto current = [&] { return scanned < scan_limit ? get_byte(p) : std::uint8_t{0}; };
    auto advance = [&] {
        p = static_cast<addr>(p + 1);
        ++scanned;
    };
    while (used < record_limit) {
        for (std::uint8_t c = current(); c != 0 && separators.member[c] && used < record_limit;
             advance(), c = current()) {
            scratch[static_cast<std::size_t>(used++)] = c;
        }
        if (current() == 0 || used == record_limit) break;
        while (current() != 0 && !separators.member[current()]) advance();
        if (index < count) used += append_text(scratch, used, table[static_cast<std::size_t>(index++)]);
    }
    for (int i = 0; i < used; ++i) put_byte(static_cast<addr>(text + i), scratch[static_cast<std::size_t>(i)]);
    put_byte(static_cast<addr>(text + used), 0);
}

void release_fields() {
    if (NF > field_limit) NF = field_limit;
    while (NF > 0) {
        NF = static_cast<word>(NF - 1);
        release_block(field_table[static_cast<std::size_t>(NF)]);
    }
    NF = 0;  // a negative count releases nothing
}

}  // namespace qorn
