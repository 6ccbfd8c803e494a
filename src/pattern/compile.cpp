// The pattern compiler: reads one regular expression from the actfile,
// delimiters included, and writes its compiled pattern (opcode string,
// endpat, NUL) into the data space, with a dump at debug level 2.
#include <array>
#include <cstdint>

#include "diagnostics.h"
#include "format.h"
#include "pattern.h"
#include "run_state.h"

namespace qorn {
namespace {

// What the dump prints for each opcode; class and notclass carry the count.
constexpr std::array<const char*, op::endpat + 1> dump_texts = {{
    nullptr,
    "char ",
    "bol ",
    "eol ",
    "any ",
    "class(%d) ",
    "notclass(%d) ",
    "star ",
    "plus ",
    "minus ",
    "alpha ",
    "digit ",
    "notalpha ",
    "punct ",
    "range ",
    "endpat ",
}};
static_assert(dump_texts.size() == op::endpat + 1u);

// Where the compiled pattern goes: bytes from dest up to, not including,
// limit. All positions are kept as offsets from dest so that the limit
// test cannot be fooled by an address that wraps.
struct Output {
    addr dest;
    unsigned room;   // bytes from dest to limit
    unsigned used;   // bytes written so far
};

Output out{};
CharSource source{};

addr at(unsigned offset) { return static_cast<addr>(out.dest + offset); }

void make_room(unsigned n) {
    if (out.used + n > out.room) fail(Msg::action_too_long);
}

void emit(std::uint8_t b) {
    make_room(1);
    put_byte(at(out.used), b);
    ++out.used;
}

// The next character of the expression. A NUL in the text could not be
// told from the end of the compiled pattern, so it is passed over as if it
// were not there.
int read_char() {
    int c;
    do {
        c = source.next();
    } while (c == 0);
    return c;
}

std::uint8_t low_byte(int c) { return static_cast<std::uint8_t>(c & 0xFF); }

// A class under construction: where its members start, and how its last
// member was written, so that a following '-' can make it a range.
enum class Last : std::uint8_t { none, single, range };

struct ClassState {
    Last last = Last::none;
    unsigned last_at = 0;  // offset of the last member's first byte
};

void add_member(ClassState& cs, int c) {
    const std::uint8_t b = low_byte(c);
    cs.last = Last::single;
    cs.last_at = out.used;
    if (b == op::range) {
        // Alone it would read as a range marker: store it as 14..14.
        emit(op::range);
        emit(b);
        emit(b);
    } else {
        emit(b);
    }
}

// Turns the last (single) member into the range from it to high.
void make_range(ClassState& cs, int high) {
    const addr first = at(cs.last_at);
    if (get_byte(first) == op::range) {
        // The member 14, already stored as 14..14: only the high end moves.
        put_byte(static_cast<addr>(first + 2), low_byte(high));
    } else {
        const std::uint8_t low = get_byte(first);
        make_room(2);
        put_byte(first, op::range);
        emit(low);
        emit(low_byte(high));
    }
    cs.last = Last::range;
}

// Called right after '['; writes the class element at the current offset.
void compile_class() {
    int c = read_char();
    if (c < 0) fail(Msg::class_terminates_badly);
    if (c == '^') {
        emit(op::notcls);
    } else {
        source.unread(c);
        emit(op::cls);
    }
    const unsigned count_at = out.used;
    emit(0);
    ClassState cs;
    for (;;) {
        const int ch = read_char();
        if (ch < 0) fail(Msg::unterminated_class);
        if (ch == ']') break;
        const int la = read_char();
        if (ch == '\\') {
            if (la < 0) fail(Msg::class_terminates_badly);
            add_member(cs, la);
        } else if (ch == '-' && cs.last == Last::single && la != ']' && la >= 0) {
            make_range(cs, la);
        } else {
            // After a complete range a '-' is a member of its own.
            add_member(cs, ch);
            if (la >= 0) source.unread(la);
        }
    }
    const unsigned count = out.used - count_at;  // the count byte and the members
    if (count >= 256) fail(Msg::class_too_large);
    if (count == 1) fail(Msg::empty_class);
    put_byte(at(count_at), static_cast<std::uint8_t>(count));
}

std::uint8_t colon_type() {
    int t = read_char();
    if (t < 0) fail(Msg::no_colon_type);
    if (t >= 'A' && t <= 'Z') t += 'a' - 'A';
    switch (t) {
    case ' ':
        return op::punct;
    case 'n':
        return op::notalpha;
    case 'd':
        return op::digit;
    case 'a':
        return op::alpha;
    default:
        fail(Msg::unknown_colon_type);
    }
}

constexpr unsigned no_element = ~0u;

// Wraps the element that starts at offset `start` into a closure: the
// element moves up one byte behind the closure opcode, and an endpat
// closes it.
void make_closure(unsigned start, std::uint8_t closure) {
    if (start == no_element) fail(Msg::illegal_occurrence);
    const std::uint8_t opcode = get_byte(at(start));
    if (opcode == op::bol || opcode == op::eol || opcode == op::star || opcode == op::plus ||
        opcode == op::minus) {
        fail(Msg::illegal_occurrence);
    }
    make_room(2);
    for (unsigned i = out.used; i > start; --i) put_byte(at(i), get_byte(at(i - 1)));
    put_byte(at(start), closure);
    put_byte(at(out.used + 1), op::endpat);
    out.used += 2;
}

std::uint8_t closure_opcode(int c) {
    switch (c) {
    case '*':
        return op::star;
    case '+':
        return op::plus;
    case '-':
        return op::minus;
    default:
        return 0;
    }
}

void dump() {
    for (unsigned i = 0; i < out.used; ++i) {
        const std::uint8_t b = get_byte(at(i));
        if (b == op::cls || b == op::notcls) {
            ++i;
            print_to_output(dump_texts[b], {word{get_byte(at(i))}});
        } else if (b >= op::chr && b <= op::endpat) {
            print_to_output(dump_texts[b]);
        } else {
            print_to_output("<%c> ", {word{b}});
        }
    }
    print_to_output("\n");
}

}  // namespace

int compile_pattern(addr dest, addr limit, CharSource from) {
    source = from;
    out = Output{dest, static_cast<addr>(limit - dest), 0};
    const int delimiter = source.next();
    unsigned element = no_element;  // offset of the element a closure would take
    for (;;) {
        const int ch = read_char();
        if (ch < 0 || ch == delimiter) break;
        if (const std::uint8_t closure = closure_opcode(ch); closure != 0) {
            make_closure(element, closure);
            continue;
        }
        const unsigned start = out.used;
        if (ch == '^') {
            emit(op::bol);
        } else if (ch == '$') {
            emit(op::eol);
        } else if (ch == '.') {
            emit(op::any);
        } else if (ch == '[') {
            compile_class();
        } else if (ch == ':') {
            emit(colon_type());
        } else if (ch == '\\') {
            const int c = read_char();
            if (c < 0) break;  // a lone '\' at the end adds nothing
            emit(op::chr);
            emit(low_byte(c));
        } else {
            emit(op::chr);
            emit(low_byte(ch));
        }
        element = start;
    }
    emit(op::endpat);
    emit(0);
    if (debug_level >= 2) dump();
    return static_cast<int>(out.used);
}

}  // namespace qorn
