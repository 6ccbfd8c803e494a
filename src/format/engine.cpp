// The formatting engine: walks a format held in host memory or in the data
// space, takes argument words from the front of a list, and sends ordinary
// text, converted values and padding to a sink, a host buffer or a stream.
//
// The walk is written once, over two kinds of format and four kinds of
// destination, so that printf to standard output copies each run of text
// straight into the output buffer with no call through a pointer per piece.
// Text from the data space (the runs of a format, %s) is scanned for its
// end eight or sixteen bytes at a time; standard output takes it into its
// buffer in the same pass.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "data_scan.h"
#include "diagnostics.h"
#include "float_text.h"
#include "format.h"
#include "streams.h"

namespace qorn {
namespace {

// The most a format or a %s text is read without finding its NUL: the whole
// data space, so text that never ends cannot keep the walk going forever.
constexpr std::uint32_t longest_text = data_space_size;
constexpr std::size_t chunk_size = 256;  // pieces copied out of the data space
constexpr std::size_t max_text = conversion_buffer_size - 1;

// ---- Where the pieces go -------------------------------------------------
//
// Each destination takes host bytes (put), runs of one byte (fill),
// stretches of the data space (put_data) and data-space texts that end at
// a NUL or a stop byte (put_text, which returns their length). Only
// standard output's buffer takes data-space bytes directly; the others are
// handed copies, so that no sink ever holds an address inside the data
// space.

// Sends a stretch of the data space in copies of at most chunk_size bytes.
template <class Out>
void put_data_in_chunks(Out& out, addr at, std::uint32_t count) {
    std::array<std::uint8_t, chunk_size> chunk;
    while (count > 0) {
        const std::size_t piece = std::min<std::size_t>(count, chunk.size());
        for (std::size_t i = 0; i < piece; ++i) chunk[i] = get_byte(static_cast<addr>(at + i));
        out.put(chunk.data(), piece);
        at = static_cast<addr>(at + piece);
        count -= static_cast<std::uint32_t>(piece);
    }
}

template <class Out>
std::uint32_t put_text_measured(Out& out, addr at, std::uint32_t limit, std::uint8_t stop) {
    const std::uint32_t n = find_byte_or_nul(at, limit, stop);
    out.put_data(at, n);
    return n;
}

struct ToSink {
    Sink sink;
    void* context;
    void put(const std::uint8_t* piece, std::size_t count) {
        if (count != 0) sink(context, piece, count);
    }
    void fill(std::uint8_t byte, std::size_t count) {
        std::array<std::uint8_t, 64> run;
        run.fill(byte);
        while (count > 0) {
            std::size_t n = std::min(count, run.size());
            sink(context, run.data(), n);
            count -= n;
        }
    }
    void put_data(addr at, std::uint32_t count) { put_data_in_chunks(*this, at, count); }
    std::uint32_t put_text(addr at, std::uint32_t limit, std::uint8_t stop) {
        return put_text_measured(*this, at, limit, stop);
    }
};

struct ToOutput {
    void put(const std::uint8_t* piece, std::size_t count) { output_append(piece, count); }
    void fill(std::uint8_t byte, std::size_t count) { output_fill(byte, count); }
    // Copied straight into the buffer, in pieces that neither wrap round
    // the data space nor run past the buffer's end.
    void put_data(addr at, std::uint32_t count) {
        while (count > 0) {
            const std::span<std::uint8_t> space = output_free_space();
            const std::size_t piece = std::min<std::size_t>({count, space.size(), room_below_top(at)});
            const std::span<const std::uint8_t> from(detail::data_space + at, piece);
            std::memcpy(space.data(), from.data(), piece);
            output_commit(piece);
            at = static_cast<addr>(at + piece);
            count -= static_cast<std::uint32_t>(piece);
        }
    }
    // Copied while it is scanned, so a short text costs one pass and no
    // call. Eight bytes go at a time where the data space, the limit and
    // the free space all have room for them; the bytes of the last word
    // behind the text land in free space and are not counted as written.
    std::uint32_t put_text(addr at, std::uint32_t limit, std::uint8_t stop) {
        std::uint32_t done = 0;
        while (done < limit) {
            const std::span<std::uint8_t> space = output_free_space();
            const std::size_t reach = std::min<std::size_t>({limit - done, space.size(), room_below_top(at)});
            const std::span<const std::uint8_t> from(detail::data_space + at, reach);
            std::size_t i = 0;
            if constexpr (scan_by_words) {
                for (; i + 8 <= reach; i += 8) {
                    std::uint64_t v;
                    std::memcpy(&v, from.data() + i, 8);
                    std::memcpy(space.data() + i, &v, 8);
                    const unsigned hit = first_nul_or(v, stop);
                    if (hit < 8) {
                        output_commit(i + hit);
                        return done + static_cast<std::uint32_t>(i + hit);
                    }
                }
            }
            for (; i < reach; ++i) {
                const std::uint8_t c = from[i];
                if (c == 0 || c == stop) {
                    output_commit(i);
                    return done + static_cast<std::uint32_t>(i);
                }
                space[i] = c;
            }
            // An edge: the top of the data space, or the end of the buffer.
            output_commit(reach);
            done += static_cast<std::uint32_t>(reach);
            at = static_cast<addr>(at + reach);
        }
        return done;
    }
    // A whole text up to its NUL, a plain %s: where the data space and the
    // buffer both have room for the first blocks of it, they are copied
    // with only the NUL to look for; elsewhere, and past them, put_text.
    std::uint32_t put_string(addr at) {
        using namespace output_detail;
        constexpr std::size_t head = 2 * text_block;
        if (room_below_top(at) >= head && capacity - length >= head) {
            const std::uint8_t* from = detail::data_space + at;
            for (std::size_t i = 0; i < head; i += text_block) {
                const unsigned n = copy_block_to_nul(from + i, bytes + length);
                length += n;
                if (n < text_block) return static_cast<std::uint32_t>(i + n);
            }
            return head + put_text(static_cast<addr>(at + head), longest_text - head, 0);
        }
        return put_text(at, longest_text, 0);
    }
};

// Standard error is unbuffered: each call is written before it returns, its
// pieces gathered first so that one call goes out in one write.
struct ToError {
    std::array<std::uint8_t, 512> held;
    std::size_t length;
    void finish() {
        error_write(held.data(), length);
        length = 0;
    }
    void put(const std::uint8_t* piece, std::size_t count) {
        if (count > held.size() - length) {
            finish();
            if (count >= held.size()) {
                error_write(piece, count);
                return;
            }
        }
        std::memcpy(held.data() + length, piece, count);
        length += count;
    }
    void fill(std::uint8_t byte, std::size_t count) {
        while (count > 0) {
            if (length == held.size()) finish();
            std::size_t n = std::min(count, held.size() - length);
            std::memset(held.data() + length, byte, n);
            length += n;
            count -= n;
        }
    }
    void put_data(addr at, std::uint32_t count) { put_data_in_chunks(*this, at, count); }
    std::uint32_t put_text(addr at, std::uint32_t limit, std::uint8_t stop) {
        return put_text_measured(*this, at, limit, stop);
    }
};

// A host buffer that holds a terminated string after every piece.
struct ToBuffer {
    char* at;
    void put(const std::uint8_t* piece, std::size_t count) {
        std::memcpy(at, piece, count);
        at += count;
        *at = 0;
    }
    void fill(std::uint8_t byte, std::size_t count) {
        std::memset(at, byte, count);
        at += count;
        *at = 0;
    }
    void put_data(addr from, std::uint32_t count) { put_data_in_chunks(*this, from, count); }
    std::uint32_t put_text(addr from, std::uint32_t limit, std::uint8_t stop) {
        return put_text_measured(*this, from, limit, stop);
    }
};

// ---- Where the format comes from ------------------------------------------

struct HostFormat {
    const std::uint8_t* at;
    std::uint8_t peek() const { return *at; }
    void advance() { ++at; }
    template <class Out>
    void copy_run(Out& out) {
        const std::uint8_t* start = at;
        while (*at != 0 && *at != '%') ++at;
        out.put(start, static_cast<std::size_t>(at - start));
    }
};

struct DataFormat {
    addr at;
    std::uint32_t left;  // bytes that may still be read
    std::uint8_t peek() const { return left != 0 ? get_byte(at) : 0; }
    void advance() {
        at = static_cast<addr>(at + 1);
        --left;
    }
    template <class Out>
    void copy_run(Out& out) {
        if (peek() == '%' || peek() == 0) return;  // the empty run before a conversion
        const std::uint32_t n = out.put_text(at, left, '%');
        at = static_cast<addr>(at + n);
        left -= n;
    }
};

// ---- Argument words ----------------------------------------------------------

// Conversions beyond the supplied words read 0.
struct Words {
    std::span<const word> list;
    std::size_t next;
    std::uint16_t take() { return next < list.size() ? static_cast<std::uint16_t>(list[next++]) : 0; }
    std::uint32_t take_long() {
        std::uint32_t low = take();
        std::uint32_t high = take();
        return low | (high << 16);
    }
    std::uint64_t take_double() {
        std::uint64_t bits = 0;
        for (int shift = 0; shift < 64; shift += 16) bits |= static_cast<std::uint64_t>(take()) << shift;
        return bits;
    }
};

// ---- Conversion specifications ------------------------------------------------

struct ConvSpec {
    bool left;
    bool zero;
    bool has_precision;
    bool is_long;
    std::uint16_t width;
    std::uint16_t precision;
    std::uint8_t conversion;
};

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Width and precision are 16-bit counts: digits beyond that wrap.
template <class Format>
std::uint16_t read_count(Format& f, Words& words) {
    if (f.peek() == '*') {
        f.advance();
        return words.take();
    }
    std::uint16_t count = 0;
    while (is_digit(f.peek())) {
        count = static_cast<std::uint16_t>(count * 10 + (f.peek() - '0'));
        f.advance();
    }
    return count;
}

// The characters that can open a conversion specification's parts before its
// conversion character.
constexpr std::array<bool, 256> opens_a_part = [] {
    std::array<bool, 256> table{};
    for (std::uint8_t c : {'-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '*', '.', 'l', 'L'}) table[c] = true;
    return table;
}();

// Reads the parts after a %, in their fixed order. False when the format
// ends inside the conversion specification, which then prints nothing.
template <class Format>
bool read_conv_spec(Format& f, Words& words, ConvSpec& s) {
    // Most conversion specifications are the conversion character alone.
    if (!opens_a_part[f.peek()]) {
        s.conversion = f.peek();
        if (s.conversion == 0) return false;
        f.advance();
        return true;
    }
    if (f.peek() == '-') {
        s.left = true;
        f.advance();
    }
    if (f.peek() == '0') {
        s.zero = true;
        f.advance();
    }
    s.width = read_count(f, words);
    if (f.peek() == '.') {
        s.has_precision = true;
        f.advance();
        s.precision = read_count(f, words);
    }
    if (f.peek() == 'l' || f.peek() == 'L') {
        s.is_long = true;
        f.advance();
    }
    s.conversion = f.peek();
    if (s.conversion == 0) return false;
    f.advance();
    return true;
}

// ---- Conversions ------------------------------------------------------------------

enum class Kind : std::uint8_t { self, integer, character, string, floating };

struct Conversion {
    Kind kind;
    std::uint8_t base;
    bool is_signed;
    bool always_long;  // the upper-case letters take two words
};

struct Letter {
    std::uint8_t letter;
    Conversion conversion;
};

constexpr std::array<Letter, 15> letters = {{
    {'d', {Kind::integer, 10, true, false}},  {'D', {Kind::integer, 10, true, true}},
    {'u', {Kind::integer, 10, false, false}}, {'U', {Kind::integer, 10, false, true}},
    {'o', {Kind::integer, 8, false, false}},  {'O', {Kind::integer, 8, false, true}},
    {'x', {Kind::integer, 16, false, false}}, {'X', {Kind::integer, 16, false, true}},
    {'b', {Kind::integer, 2, false, false}},  {'B', {Kind::integer, 2, false, true}},
    {'c', {Kind::character, 0, false, false}}, {'s', {Kind::string, 0, false, false}},
    {'e', {Kind::floating, 0, false, false}}, {'f', {Kind::floating, 0, false, false}},
    {'g', {Kind::floating, 0, false, false}},
}};

constexpr std::array<Conversion, 256> conversions = [] {
    std::array<Conversion, 256> table{};
    for (auto& c : table) c = {Kind::self, 0, false, false};
    for (const auto& l : letters) table[l.letter] = l.conversion;
    return table;
}();

constexpr std::array<char, 16> digit_chars = {'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// The digits of a 32-bit magnitude in base 2 at most, and room for a sign
// in front of them.
struct Digits {
    std::array<std::uint8_t, 33> bytes;  // the digits end the array
    std::size_t count;
    const std::uint8_t* first() const { return bytes.data() + (bytes.size() - count); }
    void put_sign() {
        ++count;
        bytes[bytes.size() - count] = '-';
    }
};

// The digits of the magnitude in the base, most significant first. One
// loop per base, so each divides by a constant.
template <unsigned base>
void digits_in(Digits& d, std::uint32_t magnitude) {
    std::size_t start = d.bytes.size();
    do {
        d.bytes[--start] = static_cast<std::uint8_t>(digit_chars[magnitude % base]);
        magnitude /= base;
    } while (magnitude != 0);
    d.count = d.bytes.size() - start;
}

// Decimal digits two at a time, from a table of the pairs 00 to 99: half
// the divisions of one digit at a time.
constexpr std::array<std::uint8_t, 200> decimal_pairs = [] {
    std::array<std::uint8_t, 200> table{};
    for (unsigned i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<std::uint8_t>('0' + i / 10);
        table[2 * i + 1] = static_cast<std::uint8_t>('0' + i % 10);
    }
    return table;
}();

template <>
void digits_in<10>(Digits& d, std::uint32_t magnitude) {
    std::size_t start = d.bytes.size();
    while (magnitude >= 100) {
        const std::uint32_t pair = magnitude % 100;
        magnitude /= 100;
        start -= 2;
        d.bytes[start] = decimal_pairs[2 * pair];
        d.bytes[start + 1] = decimal_pairs[2 * pair + 1];
    }
    if (magnitude >= 10) {
        start -= 2;
        d.bytes[start] = decimal_pairs[2 * magnitude];
        d.bytes[start + 1] = decimal_pairs[2 * magnitude + 1];
    } else {
        d.bytes[--start] = static_cast<std::uint8_t>('0' + magnitude);
    }
    d.count = d.bytes.size() - start;
}

void digits_of(Digits& d, std::uint32_t magnitude, unsigned base) {
    switch (base) {
    case 10:
        return digits_in<10>(d, magnitude);
    case 16:
        return digits_in<16>(d, magnitude);
    case 8:
        return digits_in<8>(d, magnitude);
    default:
        return digits_in<2>(d, magnitude);
    }
}

// With a precision, an integer prints as a fixed-point number with that
// many places, the precision lowered so the text fits the buffer.
std::size_t fixed_point_text(char* text, bool negative, const Digits& d, std::uint16_t precision) {
    std::size_t length = 0;
    if (negative) text[length++] = '-';
    // The text is the sign, at least precision + 1 digits and the point.
    const std::uint8_t* digits = d.first();
    const std::size_t n = d.count;
    std::size_t places = std::min<std::size_t>(precision, max_text - length - 2);
    std::size_t total = places != 0 && n <= places ? places + 1 : n;
    for (std::size_t i = total; i > 0; --i) {
        if (i == places && places != 0) text[length++] = '.';
        text[length++] = i <= n ? static_cast<char>(digits[n - i]) : '0';
    }
    if (places == 0) text[length++] = '.';
    return length;
}

// An integer conversion's value: its words, sign-extended for a signed
// conversion of one word (a 32-bit one is signed as it stands).
struct Integer {
    bool negative;
    std::uint32_t magnitude;
};

[[gnu::always_inline]] inline Integer integer_value(const Conversion& c, const ConvSpec& s, Words& words) {
    bool wide = c.always_long || s.is_long;
    std::uint32_t raw = wide ? words.take_long() : words.take();
    bool negative = false;
    if (c.is_signed) {
        if (!wide) raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<word>(raw)));
        negative = (raw >> 31) != 0;
        if (negative) raw = 0u - raw;
    }
    return {negative, raw};
}

// Sends a text narrower than its width with its padding. A numeric text
// right-justified with zeros keeps its - in front of the zeros;
// left-justified text is followed by the pad.
template <class Out>
[[gnu::noinline]] void emit_with_pad(Out& out, const ConvSpec& s, const std::uint8_t* text, std::size_t n,
                                     bool numeric) {
    std::uint8_t pad = s.zero ? '0' : ' ';
    std::size_t gap = s.width - n;
    if (s.left) {
        out.put(text, n);
        out.fill(pad, gap);
        return;
    }
    if (numeric && pad == '0' && n > 0 && text[0] == '-') {
        out.put(text, 1);
        out.fill(pad, gap);
        out.put(text + 1, n - 1);
        return;
    }
    out.fill(pad, gap);
    out.put(text, n);
}

// A text that fills its width, the commonest, goes out as it is.
template <class Out>
[[gnu::always_inline]] inline void emit_padded(Out& out, const ConvSpec& s, const std::uint8_t* text, std::size_t n,
                                               bool numeric) {
    if (s.width <= n) {
        out.put(text, n);
        return;
    }
    emit_with_pad(out, s, text, n, numeric);
}

// An integer's text goes out from where its digits were made, the sign
// put in front of them; only a fixed-point text is built in the buffer.
template <class Out>
void emit_integer(Out& out, const ConvSpec& s, const Conversion& c, Words& words) {
    const Integer value = integer_value(c, s, words);
    Digits d;
    digits_of(d, value.magnitude, c.base);
    if (s.has_precision) {
        std::array<char, conversion_buffer_size> text;
        const std::size_t n = fixed_point_text(text.data(), value.negative, d, s.precision);
        emit_padded(out, s, reinterpret_cast<const std::uint8_t*>(text.data()), n, true);
        return;
    }
    if (value.negative) d.put_sign();
    emit_padded(out, s, d.first(), d.count, true);
}

// A data-space string, up to its NUL or the precision, never built in the
// conversion buffer: it is copied out however long it is. Only a
// right-justified text with a width is measured before it goes out.
template <class Out>
void emit_string(Out& out, const ConvSpec& s, addr at) {
    const std::uint32_t limit = s.has_precision ? s.precision : longest_text;
    const std::uint8_t pad = s.zero ? '0' : ' ';
    if (!s.left && s.width != 0) {
        const std::uint32_t n = find_byte_or_nul(at, limit, 0);
        if (s.width > n) out.fill(pad, s.width - n);
        out.put_data(at, n);
        return;
    }
    const std::uint32_t n = out.put_text(at, limit, 0);
    if (s.width > n) out.fill(pad, s.width - n);
}

template <class Out>
void convert(Out& out, const ConvSpec& s, Words& words) {
    const Conversion& c = conversions[s.conversion];
    std::array<char, conversion_buffer_size> text;
    switch (c.kind) {
    case Kind::integer:
        emit_integer(out, s, c, words);
        return;
    case Kind::floating: {
        std::size_t n = double_text(text.data(), words.take_double(), s.conversion, s.has_precision, s.precision);
        emit_padded(out, s, reinterpret_cast<const std::uint8_t*>(text.data()), n, true);
        return;
    }
    case Kind::character: {
        auto byte = static_cast<std::uint8_t>(words.take() & 0xFF);
        emit_padded(out, s, &byte, 1, false);
        return;
    }
    case Kind::string:
        emit_string(out, s, words.take());
        return;
    case Kind::self:
        emit_padded(out, s, &s.conversion, 1, false);
        return;
    }
}

template <class Format, class Out>
void walk(Format format, Out& out, Words words) {
    for (;;) {
        format.copy_run(out);
        if (format.peek() == 0) return;
        format.advance();  // the %
        ConvSpec s{};
        if (!read_conv_spec(format, words, s)) return;
        convert(out, s, words);
    }
}

// ---- The user's formats, read once ---------------------------------------------
//
// A program's printf runs the same few formats on every record, and the
// walk's reading of them (the runs, the parts of each conversion) is a
// function of their bytes alone unless a `*` takes a word. So a short
// format without `*` is read once into a plan of runs and conversions,
// kept with a copy of its bytes, NUL included; a later printf from the same
// address whose bytes still equal the copy runs the plan instead of the
// walk. The plan sends the same runs and runs the same conversions in the
// same order, so the output is the walk's byte for byte; any store into
// the format shows as a difference in the bytes, and the plan is read anew.
//
// Without `*` each conversion also takes a fixed number of words, so the
// plan knows at which argument word each one starts (found by running it
// once on zeros into a destination that keeps nothing).
//
// One plan follows whichever format printf was last given; a caller that
// knows its format ahead (a printf whose format is a constant string) has
// its own plan made once (plan_format) and runs it by its number.

constexpr std::size_t plan_bytes = 64;  // the longest format planned, NUL included
constexpr std::size_t plan_steps = 16;
// Room behind the copy, so that a run of up to text_block bytes can be
// copied as one block from any place in it, and the check of the bytes can
// read whole words.
constexpr std::size_t plan_slack = text_block;

// A run of the format's text: where it lies in the plan's copy.
struct PlanRun {
    std::uint8_t start;
    std::uint8_t length;
};

// A conversion and the run of text behind it, up to the next conversion
// or the end.
// The two kinds of %s come first, so that one test finds both.
enum class PlanAction : std::uint8_t {
    string_then_short_run,  // %s alone, then a run of at most text_block bytes
    string,                 // %s alone: the text, nothing around it
    integer,                // an integer conversion
    convert,                // any other conversion
};

struct PlanStep {
    PlanAction action;
    std::uint8_t word;  // the conversion's first argument word
    ConvSpec conv;
    PlanRun run;
};

// The run before the first conversion, then the steps. A conversion cut
// off by the end of the format ends the steps, as it ends the walk.
struct FormatPlan {
    addr at;
    std::size_t length;  // bytes of the format, NUL included; 0: no plan
    std::array<std::uint8_t, plan_bytes + plan_slack> bytes;
    // A format of at most 16 bytes, 16 or more below the top of the data
    // space, is compared with its copy as two words, the bytes behind it
    // masked off.
    bool checked_in_words;
    std::array<std::uint64_t, 2> check_words;
    std::array<std::uint64_t, 2> check_masks;
    PlanRun lead;
    bool strings_only;  // a short lead, then steps of string_then_short_run alone
    std::size_t step_count;
    std::array<PlanStep, plan_steps> steps;
    std::size_t words;  // the argument words the conversions take
};

// A destination that keeps nothing, and zeros for words: a conversion run
// on them shows how many words it takes (a double, the most, takes four).
struct ToNothing {
    void put(const std::uint8_t*, std::size_t) {}
    void fill(std::uint8_t, std::size_t) {}
    void put_data(addr, std::uint32_t) {}
    std::uint32_t put_text(addr, std::uint32_t, std::uint8_t) { return 0; }
};

constexpr std::array<word, 8> no_words{};

std::size_t words_taken(const ConvSpec& c) {
    ToNothing out;
    Words words{no_words, 0};
    convert(out, c, words);
    return words.next;
}

FormatPlan last_plan{};
std::vector<FormatPlan> planned_formats;

// The run from the format's current place up to the next % or the end.
PlanRun read_run(HostFormat& f, const FormatPlan& plan) {
    const std::uint8_t* start = f.at;
    while (f.peek() != 0 && f.peek() != '%') f.advance();
    return PlanRun{static_cast<std::uint8_t>(start - plan.bytes.data()), static_cast<std::uint8_t>(f.at - start)};
}

// Reads the format at `at` into the plan; false (and no plan) when it is
// too long, wraps round the data space, takes a word with `*`, or has more
// conversions than a plan holds.
bool read_plan(FormatPlan& plan, addr at) {
    plan.length = 0;
    const unsigned reach = std::min<unsigned>(plan_bytes, room_below_top(at));
    const unsigned n = find_byte_or_nul(at, reach, 0);
    if (n == reach) return false;
    plan.bytes.fill(0);
    get_bytes(plan.bytes.data(), at, n + 1);
    if (std::memchr(plan.bytes.data(), '*', n) != nullptr) return false;
    HostFormat f{plan.bytes.data()};
    Words none{{}, 0};
    plan.lead = read_run(f, plan);
    plan.step_count = 0;
    plan.words = 0;
    while (f.peek() != 0) {
        f.advance();  // the %
        ConvSpec c{};
        if (!read_conv_spec(f, none, c)) break;
        if (plan.step_count == plan_steps) return false;
        const bool plain = c.conversion == 's' && !c.left && !c.zero && !c.has_precision && c.width == 0;
        PlanStep& step = plan.steps[plan.step_count++];
        step = PlanStep{PlanAction::convert, static_cast<std::uint8_t>(plan.words), c, read_run(f, plan)};
        if (plain) step.action = step.run.length <= text_block ? PlanAction::string_then_short_run : PlanAction::string;
        if (conversions[c.conversion].kind == Kind::integer) step.action = PlanAction::integer;
        plan.words += words_taken(c);
    }
    plan.strings_only = plan.lead.length <= text_block;
    for (std::size_t i = 0; i < plan.step_count; ++i) {
        plan.strings_only = plan.strings_only && plan.steps[i].action == PlanAction::string_then_short_run;
    }
    plan.at = at;
    plan.length = n + 1;
    plan.checked_in_words = plan.length <= 16 && room_below_top(at) >= 16;
    std::array<std::uint8_t, 16> mask{};
    std::fill_n(mask.begin(), std::min<std::size_t>(plan.length, mask.size()), 0xFF);
    std::memcpy(plan.check_words.data(), plan.bytes.data(), 16);
    std::memcpy(plan.check_masks.data(), mask.data(), 16);
    return true;
}

// Whether the format's bytes are still those the plan was read from.
[[gnu::always_inline]] inline bool plan_bytes_hold(const FormatPlan& plan) {
    if (plan.checked_in_words) {
        std::array<std::uint64_t, 2> now;
        std::memcpy(now.data(), detail::data_space + plan.at, 16);
        return (((now[0] ^ plan.check_words[0]) & plan.check_masks[0]) |
                ((now[1] ^ plan.check_words[1]) & plan.check_masks[1])) == 0;
    }
    return same_bytes(plan.at, plan.bytes.data(), plan.length);
}

bool plan_holds(const FormatPlan& plan, addr at) {
    return plan.length != 0 && plan.at == at && plan_bytes_hold(plan);
}

// The pieces of a plan that go through ToOutput, kept out of the plan's
// loop so that the loop holds its own state in registers: a run too long
// for one block or too near the buffer's end, a text that is not found to
// end within its first block, and any other conversion.
[[gnu::noinline]] void plan_run_through(const std::uint8_t* from, std::size_t count) { output_append(from, count); }

[[gnu::noinline]] void plan_string_through(addr at) {
    ToOutput out;
    out.put_string(at);
}

[[gnu::noinline]] void plan_string_rest(addr at) {
    ToOutput out;
    out.put_text(at, longest_text - text_block, 0);
}

// An integer straight to its own conversion, without the frame that the
// others need.
[[gnu::noinline]] void plan_integer(const ConvSpec& conv, std::span<const word> args, std::size_t first) {
    ToOutput out;
    Words words{args, first};
    emit_integer(out, conv, conversions[conv.conversion], words);
}

[[gnu::noinline]] void plan_other(const ConvSpec& conv, std::span<const word> args, std::size_t first) {
    ToOutput out;
    Words words{args, first};
    convert(out, conv, words);
}

[[gnu::noinline]] void plan_convert(const PlanStep& step, std::span<const word> args) {
    if (step.action == PlanAction::integer) return plan_integer(step.conv, args, step.word);
    plan_other(step.conv, args, step.word);
}

// A plan run into standard output's buffer, from step `first` on, after
// the lead run when `with_lead`. The buffer's length is held in `used`
// while the plan's own copies go in (a short run, a short %s), and handed
// back around every piece that goes through ToOutput.
[[gnu::always_inline]] inline void run_plan_steps(const FormatPlan& plan, std::size_t first, bool with_lead,
                                                   std::span<const word> args) {
    using namespace output_detail;
    // Words that the caller did not supply read 0.
    std::array<word, plan_steps * no_words.size()> padded;
    if (args.size() < plan.words) [[unlikely]] {
        padded.fill(0);
        std::copy(args.begin(), args.end(), padded.begin());
        args = std::span<const word>(padded.data(), plan.words);
    }
    std::size_t used = length;
    // A short run goes as one block, only its own bytes counted.
    const auto put_run = [&](PlanRun run) {
        const std::uint8_t* from = plan.bytes.data() + run.start;
        if (run.length <= text_block && used <= capacity - text_block) {
            std::memcpy(bytes + used, from, text_block);
            used += run.length;
        } else {
            length = used;
            plan_run_through(from, run.length);
            used = length;
        }
    };
    if (with_lead && plan.lead.length != 0) put_run(plan.lead);
    const PlanStep* const end = plan.steps.data() + plan.step_count;
    for (const PlanStep* step = plan.steps.data() + first; step != end; ++step) {
        if (step->action <= PlanAction::string) {  // the two kinds of %s come first
            const auto at = static_cast<addr>(args[step->word]);
            // Room below the top for the text's first block, and in the
            // buffer for it and the run's block behind it.
            if (at <= data_space_size - text_block && used <= capacity - 2 * text_block) {
                const std::size_t n = copy_block_to_nul(detail::data_space + at, bytes + used);
                used += n;
                if (n < text_block && step->action == PlanAction::string_then_short_run) {
                    std::memcpy(bytes + used, plan.bytes.data() + step->run.start, text_block);
                    used += step->run.length;
                    continue;
                }
                if (n == text_block) {
                    length = used;
                    plan_string_rest(static_cast<addr>(at + text_block));
                    used = length;
                }
            } else {
                length = used;
                plan_string_through(at);
                used = length;
            }
        } else {
            length = used;
            plan_convert(*step, args);
            used = length;
        }
        put_run(step->run);
    }
    length = used;
}

// The same out of line, for the loop below to hand over to.
[[gnu::noinline]] void run_plan_from(const FormatPlan& plan, std::size_t first, bool with_lead,
                                     std::span<const word> args) {
    run_plan_steps(plan, first, with_lead, args);
}

// A plan of plain %s conversions each followed by a short run, after a
// short lead (the commonest printf: fields and the text between them),
// given all its words, runs without a call for as long as every text ends
// before the top of the data space and the buffer has room for it: each
// text block by block, then the run's block behind it. At the first text
// that does not fit, the general loop takes over from its step (the bytes
// copied for it lie beyond the length, so they count for nothing).
[[gnu::always_inline]] inline void run_plan(const FormatPlan& plan, std::span<const word> args) {
    using namespace output_detail;
    if (!plan.strings_only || args.size() < plan.words) return run_plan_steps(plan, 0, true, args);
    std::size_t used = length;
    if (plan.lead.length != 0) {
        if (used > capacity - text_block) return run_plan_from(plan, 0, true, args);
        std::memcpy(bytes + used, plan.bytes.data() + plan.lead.start, text_block);
        used += plan.lead.length;
    }
    for (std::size_t i = 0; i < plan.step_count; ++i) {
        const PlanStep& step = plan.steps[i];
        // The text block by block, with room for each and for the run's
        // block behind the last.
        const auto at = static_cast<addr>(args[step.word]);
        std::size_t n = 0;
        for (;;) {
            if (at + n > data_space_size - text_block || used + n > capacity - 2 * text_block) {
                length = used;
                return run_plan_from(plan, i, false, args);
            }
            const std::size_t k = copy_block_to_nul(detail::data_space + at + n, bytes + used + n);
            n += k;
            if (k < text_block) break;
        }
        used += n;
        std::memcpy(bytes + used, plan.bytes.data() + step.run.start, text_block);
        used += step.run.length;
    }
    length = used;
}

HostFormat host_format(const char* format) { return {reinterpret_cast<const std::uint8_t*>(format)}; }

Words words_of(std::initializer_list<word> args) { return {std::span<const word>(args.begin(), args.size()), 0}; }

}  // namespace

int format_engine(Sink sink, void* context, FormatText format, std::span<const word> args) {
    ToSink out{sink, context};
    Words words{args, 0};
    if (format.host != nullptr) {
        walk(host_format(format.host), out, words);
    } else {
        walk(DataFormat{format.at, longest_text}, out, words);
    }
    return 0;
}

int print_to_output(const char* format, std::initializer_list<word> args) {
    ToOutput out;
    walk(host_format(format), out, words_of(args));
    output_settle();
    return 0;
}

int print_to_output(addr format, std::span<const word> args) {
    if (plan_holds(last_plan, format) || read_plan(last_plan, format)) {
        run_plan(last_plan, args);
    } else {
        ToOutput out;
        walk(DataFormat{format, longest_text}, out, Words{args, 0});
    }
    output_settle();
    return 0;
}

int plan_format(addr format) {
    FormatPlan plan;
    if (!read_plan(plan, format)) return no_plan;
    planned_formats.push_back(plan);
    return static_cast<int>(planned_formats.size() - 1);
}

int print_planned(int plan, addr format, std::span<const word> args) {
    if (plan == no_plan) return print_to_output(format, args);
    const FormatPlan& p = planned_formats[static_cast<std::size_t>(plan)];
    if (!plan_bytes_hold(p)) return print_to_output(format, args);
    run_plan(p, args);
    output_settle();
    return 0;
}

void forget_planned_formats() { planned_formats.clear(); }

int print_to_stream(Stream stream, const char* format, std::initializer_list<word> args) {
    if (stream == Stream::out) return print_to_output(format, args);
    ToError out{};
    walk(host_format(format), out, words_of(args));
    out.finish();
    return 0;
}

int print_to_buffer(char* buffer, const char* format, std::initializer_list<word> args) {
    *buffer = 0;
    ToBuffer out{buffer};
    walk(host_format(format), out, words_of(args));
    return 0;
}

namespace {

void write_error_text(const char* text) {
    write_stream(Stream::err, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// The diagnostics lie below the format and write through these hooks, set
// here before main so that every diagnostic, however early, is written.
// (The hooks are constant-initialised, so they are there to be set.)
[[maybe_unused]] const bool diagnostics_connected = [] {
    diagnostic_hooks.print_error = [](const char* format, std::initializer_list<word> args) {
        return print_to_stream(Stream::err, format, args);
    };
    diagnostic_hooks.write_error = write_error_text;
    diagnostic_hooks.print_buffer = print_to_buffer;
    diagnostic_hooks.flush_output = flush_output;
    return true;
}();

}  // namespace

}  // namespace qorn
