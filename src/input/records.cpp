// Records and fields: reading one record up to the record separator,
// splitting it into field blocks at the field separators, rebuilding it
// from the fields with its own separators, and releasing the fields.
//
// Every text here lies in the data space, where an action may have written
// anything; each scan is bounded so that a text or set without its NUL
// ends the scan instead of going round the data space for ever.
#include <array>
#include <cstring>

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

// What a byte is to a split or a join: part of a field, a separator, or
// the NUL that ends the text (never a separator). One table lookup per
// byte then decides both kinds of run.
enum ByteClass : std::uint8_t { field_byte = 0, separator_byte = 1, text_end = 2 };
using ClassTable = std::array<std::uint8_t, 256>;

// The table of the last separator set seen. FS holds at most three
// characters and most programs never change it, so the table is kept and
// built again only when the set's characters differ; a set longer than
// three characters (written past FS through a pointer) is never kept.
struct SetCache {
    ClassTable classes;
    std::uint32_t key;  // the set's characters, low byte first, zero-padded
    bool valid;
};
SetCache set_cache;

void build_classes(ClassTable& classes, addr set) {
    classes.fill(field_byte);
    for (unsigned i = 0; i < scan_limit; ++i) {
        std::uint8_t c = get_byte(static_cast<addr>(set + i));
        if (c == 0) break;
        classes[c] = separator_byte;
    }
    classes[0] = text_end;
}

const ClassTable& classes_of(addr set) {
    constexpr int key_length = 4;  // three characters and their NUL
    std::uint32_t key = 0;
    bool short_set = false;
    for (int i = 0; i < key_length && !short_set; ++i) {
        std::uint8_t c = get_byte(static_cast<addr>(set + i));
        short_set = c == 0;
        key |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    if (short_set && set_cache.valid && set_cache.key == key) return set_cache.classes;
    build_classes(set_cache.classes, set);
    set_cache.key = key;
    set_cache.valid = short_set;
    return set_cache.classes;
}

// Splits and joins scan a host copy of their text, NUL included. A text
// of record length is copied in one go; only a text whose NUL an action
// has overwritten needs the rest of the data space, and a scan that finds
// no NUL at all stops where it would have come round to its start.
std::array<std::uint8_t, data_space_size + 1> text_copy;

const std::uint8_t* copy_text(addr text) {
    constexpr std::size_t usual = record_limit + 1;
    get_bytes(text_copy.data(), text, usual);
    if (std::memchr(text_copy.data(), 0, usual) == nullptr) {
        get_bytes(text_copy.data() + usual, static_cast<addr>(text + usual), scan_limit - usual);
        text_copy[scan_limit] = 0;
    }
    return text_copy.data();
}

std::size_t skip_class(const std::uint8_t* s, std::size_t i, const ClassTable& classes, ByteClass kind) {
    while (classes[s[i]] == kind) ++i;
    return i;
}

// Appends the data-space text at `at` to the scratch buffer, as far as
// room allows; returns how many characters were appended.
int append_text(std::array<std::uint8_t, record_limit>& scratch, int used, addr at) {
    int start = used;
    for (addr p = at; used < record_limit; p = static_cast<addr>(p + 1)) {
        std::uint8_t c = get_byte(p);
        if (c == 0) break;
        scratch[static_cast<std::size_t>(used++)] = c;
    }
    return used - start;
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

// Plain characters come from the reader's buffer in runs, usually with
// the separator that ends the record; next_char takes each character that
// needs a look of its own and every refill.
int read_record() {
    const std::uint8_t separator = get_byte(layout::rs_buffer);
    int stored = 0;
    bool at_end = false;
    while (stored < record_limit) {
        Run run = read_run(static_cast<addr>(layout::record_buffer + stored), record_limit - stored, separator);
        stored += run.stored;
        if (run.separator_taken || stored == record_limit) break;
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
    const ClassTable& classes = classes_of(set);
    const std::uint8_t* s = copy_text(text);
    int count = 0;
    std::size_t i = 0;
    for (;;) {
        i = skip_class(s, i, classes, separator_byte);
        if (s[i] == 0 || count == field_limit) return count;
        std::size_t start = i;
        i = skip_class(s, i, classes, field_byte);
        // A run longer than a record (only in a text an action has written)
        // keeps its first record_limit characters.
        std::size_t length = i - start < record_limit ? i - start : record_limit;
        addr block = alloc_or_die(length < record_limit ? field_block_size : field_block_size + 1);
        put_bytes(block, s + start, length);
        put_byte(static_cast<addr>(block + length), 0);
        table[static_cast<std::size_t>(count++)] = block;
    }
}

// The rebuilt record keeps every separator run of the text in its place
// and puts field i's current text where the text's i-th run of other
// characters was. A result longer than a record is cut to its first
// record_limit characters.
void join_fields(const std::array<addr, field_limit>& table, int count, addr text, addr set) {
    const ClassTable& classes = classes_of(set);
    const std::uint8_t* s = copy_text(text);
    if (count < 0) count = 0;
    if (count > field_limit) count = field_limit;
    std::array<std::uint8_t, record_limit> scratch;
    int used = 0;
    int index = 0;
    std::size_t i = 0;
    while (used < record_limit) {
        while (classes[s[i]] == separator_byte && used < record_limit) {
            scratch[static_cast<std::size_t>(used++)] = s[i++];
        }
        if (s[i] == 0 || used == record_limit) break;
        i = skip_class(s, i, classes, field_byte);
        if (index < count) used += append_text(scratch, used, table[static_cast<std::size_t>(index++)]);
    }
    put_bytes(text, scratch.data(), static_cast<std::size_t>(used));
    put_byte(static_cast<addr>(text + used), 0);
}

// A count above the table's size releases the whole table; a negative
// one releases nothing.
void release_fields() {
    const int count = NF < field_limit ? NF : field_limit;
    for (int i = count - 1; i >= 0; --i) release_block(field_table[static_cast<std::size_t>(i)]);
    NF = 0;
}

}  // namespace qorn
