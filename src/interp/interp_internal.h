// Procedures the interpreter's files call across one another: expressions
// and the inline evaluation of their commonest operands, the statement
// walker, declarations and built-ins, the nesting guard they share, and the
// stores that keep track of whether the record may have changed.
#pragma once

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <span>

#include "arithmetic.h"
#include "diagnostics.h"
#include "format.h"
#include "input.h"
#include "interp.h"
#include "loader.h"
#include "types.h"

namespace qorn {

// A form that fits the token buffer cannot nest deeper than it has bytes;
// only a program that has overwritten its own forms can go on, and that is
// stopped here long before the host stack is at risk.
inline constexpr int nesting_limit = 10000;
inline int nesting_depth = 0;

[[noreturn]] void nesting_overflow();

// The test that entering one more level makes. An operand that does not
// recurse (a constant or a variable with no subscript after it) makes only
// this test and never counts itself, which saves the count on the commonest
// path without moving the point where a deep form is stopped.
inline void check_nesting() {
    if (nesting_depth >= nesting_limit) [[unlikely]] nesting_overflow();
}

// Counts one level (an operand, or a statement run or skipped) for as long
// as it is active.
struct Nesting {
    Nesting() {
        check_nesting();
        ++nesting_depth;
    }
    ~Nesting() { --nesting_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// Expressions: each is entered with the expression's first token current
// and leaves one Cell on the value stack and the token after it current.
void eval_expr();
void assign();
void pre_increment();
void post_increment();

// Operands. A constant or a variable is by far the commonest operand, and
// needs no recursion unless a subscript follows, so it is evaluated inline
// wherever an operand is needed; every other operand (a unary operator, a
// parenthesis, a field, a call, a string, a built-in variable or a regular
// expression) is evaluated out of line.
void eval_compound_operand();
// The postfix step after a constant or a variable.
void plain_postfix_step();

// A variable's Cell follows from its shape, read from the symbol table at
// every use (declarations rewrite it): an array is a pointer value, a
// pointer variable designates its own storage field (which holds the
// pointer), a scalar designates its storage block.
// The shape fields of a Variable, read in one go: pointer_depth,
// element_size, whether element_count is not 0, and the storage word.
struct VariableShape {
    std::int8_t depth;
    std::uint8_t size;
    bool array;
    word storage;
};

[[gnu::always_inline]] inline VariableShape read_shape(addr v) {
    constexpr std::size_t span = var::size - var::pointer_depth;  // the four fields
    const auto at = static_cast<addr>(v + var::pointer_depth);
    if constexpr (std::endian::native == std::endian::little) {
        // The fields and the two bytes after them as one host word, byte i
        // in bits 8i to 8i+7: one load instead of six.
        std::uint64_t bits;
        static_assert(sizeof bits >= span);
        get_bytes(reinterpret_cast<std::uint8_t*>(&bits), at, sizeof bits);
        return VariableShape{static_cast<std::int8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
                             ((bits >> 16) & 0xFFFF) != 0, static_cast<word>((bits >> 32) & 0xFFFF)};
    } else {
        std::array<std::uint8_t, span> f;
        get_bytes(f.data(), at, span);
        return VariableShape{static_cast<std::int8_t>(f[0]), f[1], (f[2] | f[3]) != 0,
                             static_cast<word>(f[4] | (f[5] << 8))};
    }
}

[[gnu::always_inline]] inline Cell variable_cell(addr v) {
    const VariableShape s = read_shape(v);
    if (s.array) return Cell{s.depth, 0, s.size, s.storage};
    if (s.depth != 0) return Cell{s.depth, 1, s.size, static_cast<word>(v + var::storage)};
    return Cell{0, 1, s.size, s.storage};
}

inline void push_variable(addr v) {
    const Cell c = variable_cell(v);
    push_ref(c.pointer_depth, c.lvalue, c.element_size, c.value);
}

// The Cell that * makes of another: an lvalue's storage holds the address
// (the pointer is loaded), an rvalue is the address itself.
inline Cell dereferenced(Cell c) {
    if (c.lvalue) c.value = get_word(static_cast<addr>(c.value));
    c.lvalue = 1;
    c.pointer_depth = static_cast<std::int8_t>(c.pointer_depth - 1);
    return c;
}

// *v for a variable v: dereferenced(variable_cell(v)), with a pointer
// variable's pointer taken from the storage field as it is read.
[[gnu::always_inline]] inline Cell dereferenced_variable(addr v) {
    const VariableShape s = read_shape(v);
    const bool has_address = s.depth != 0 || s.array;
    const word target = has_address ? s.storage : get_word(static_cast<addr>(s.storage));
    return Cell{static_cast<std::int8_t>(s.depth - 1), 1, s.size, target};
}

// The Cell that a subscript makes of the Cell it follows and its index:
// scaled by the base type's size whatever the depth, from the pointer an
// lvalue holds or the address an rvalue is.
inline Cell subscripted(Cell c, word index) {
    const int offset = index * c.element_size;
    const auto base = c.lvalue ? get_word(static_cast<addr>(c.value)) : c.value;
    c.value = static_cast<word>(base + offset);
    c.lvalue = 1;
    c.pointer_depth = static_cast<std::int8_t>(c.pointer_depth - 1);
    return c;
}

inline constexpr std::array<bool, 256> postfix_tokens = [] {
    std::array<bool, 256> table{};
    table['['] = table[tok::incr] = table[tok::decr] = true;
    return table;
}();

// A constant or a variable makes the nesting test of a new level but counts
// itself as one only for a subscript.
inline void eval_plain_operand() {
    check_nesting();
    if (current_token == tok::constant) {
        push_value(token_value);
        next_token();
    } else {
        const auto v = static_cast<addr>(token_value);
        next_token();
        push_variable(v);
    }
    if (postfix_tokens[current_token]) plain_postfix_step();
}

// The tightest precedence level: one operand with its postfix step.
inline void eval_unary() {
    if (current_token == tok::constant || current_token == tok::variable) {
        eval_plain_operand();
    } else {
        eval_compound_operand();
    }
}

// The binary precedence levels, loosest first; one table stands in for a
// procedure per level (eval_or ... eval_multiplicative, named beside each
// level). Each binds its operands more tightly than the one before. A token
// that is no binary operator has level 0, below every level, so it ends
// every level's loop.
enum Level : std::uint8_t {
    not_binary,
    or_level,              // ||              eval_or
    and_level,             // &&              eval_and
    bitor_level,           // |               eval_bitor
    bitand_level,          // &               eval_bitand
    bitxor_level,          // ^               eval_bitxor (tighter than &, & than |)
    equality_level,        // == !=           eval_equality
    relational_level,      // <= >= < >       eval_relational (signed)
    shift_level,           // << >>           eval_shift
    additive_level,        // + -             eval_additive
    multiplicative_level   // * / %           eval_multiplicative
};

inline constexpr std::array<Level, 256> binary_levels = [] {
    std::array<Level, 256> table{};
    table[tok::logor] = or_level;
    table[tok::logand] = and_level;
    table['|'] = bitor_level;
    table['&'] = bitand_level;
    table['^'] = bitxor_level;
    table[tok::eq] = table[tok::ne] = equality_level;
    table[tok::le] = table[tok::ge] = table['<'] = table['>'] = relational_level;
    table[tok::shl] = table[tok::shr] = shift_level;
    table['+'] = table['-'] = additive_level;
    table['*'] = table['/'] = table['%'] = multiplicative_level;
    return table;
}();

// The operations of the language, shared by the token walker and the
// decoded forms (decoded_forms.cpp), which differ only in how they find
// their operands and their next step. Each works on the value stack as the
// walker leaves it at that point.
//
// One binary operator on two words read from their Cells: apply_binary
// (arithmetic.h).
// !, ~ or unary minus on the popped operand, the result pushed.
void apply_unary(std::uint8_t op);
// * and & on the top Cell.
void apply_deref();
void apply_address();
// A subscript: the test made once '[' is read, then (index evaluated and
// ']' read) the step that pops the index and moves the top Cell.
void check_subscriptable();
void apply_subscript();
// ++ and -- on the top Cell, prefix (the Cell stays) or postfix (the Cell
// becomes the old value); step is +1 or -1.
void apply_pre_step(int step);
void apply_post_step(int step);
// $n: pops n, pushes the field's Cell; the text's address alone.
void apply_field();
// FS, RS and a regular expression as operands.
void push_separator(addr buffer);
void push_regex(addr pattern);

// The decoded forms (decoded_forms.cpp): run a pattern or an action from
// its decoded steps when they are exact for this entry; false when the
// walker must run it instead.
bool run_decoded_pattern(addr form, word& result);
bool run_decoded_action(addr form);
void reset_decoded_forms();
// Whether a pattern form is one regular expression and nothing else, and
// where the fetch of its 'r' token leaves the read position: is_lone_regex
// reads the form's bytes; lone_regex answers from the decoding of a form
// that the store map watches, and asks is_lone_regex otherwise.
struct LoneRegex {
    bool lone;
    addr end;
};
bool is_lone_regex(addr form, addr& end);
LoneRegex lone_regex(addr form);
// The form that lone_regex last found, from the decoding, to be a lone
// regular expression, and where its walk ends; null when there is none.
// The answer holds until a store lands in a decoded form (note_form_store
// forgets it) or the program is decoded again.
inline addr known_lone_form = null_addr;
inline addr known_lone_end = null_addr;

// Statements.
void exec_statement();
// The constructs a statement of an action can lie in, outermost first, as
// the walker's procedures hold them on the host stack: a statement (one
// level of nesting), a block, the then- or else-branch of an if, the body
// of a loop with the loop's two saved positions (the '(' of its condition,
// the body's first token).
struct WalkFrame {
    enum Kind : std::uint8_t { statement, block, if_then, if_else, while_body } kind;
    addr loop_start;
    addr body_start;
};
// Walks the rest of an action from the point where the statement innermost
// in `frames` has just ended (the current-token state and nesting_depth as
// the walker would have them there), or, with at_loop_condition, from the
// test of the condition of the loop innermost in `frames`.
void continue_walk(std::span<const WalkFrame> frames, bool at_loop_condition);
void skip_statement();
void skip_balanced(std::uint8_t open, std::uint8_t close);
[[noreturn]] void syntax_error();

// Declarations, and the two stores a declarator makes once its name and
// its count are known: the new shape, then one more level per star.
void exec_declaration();
addr declare_variable(std::uint8_t kind);
void shape_variable(addr v, std::uint8_t kind, bool array, word count);
void add_pointer_level(addr v);
void reset_declarations();

// Built-in functions, numbered 1 to 9: the call with its argument list,
// and the function itself on the values of its first ten arguments (slots
// that no argument filled are 0).
inline constexpr int builtin_slot_count = 10;
inline constexpr word builtin_printf_number = 1;
using BuiltinSlots = std::array<word, builtin_slot_count>;
void call_builtin(word number);
void run_builtin(word number, const BuiltinSlots& slots);
// printf on its format and the words after it (fewer than nine read as
// 0); `plan` is the format's own plan (plan_format) where the caller has
// made one, no_plan elsewhere. Its value is 0.
inline word builtin_printf(addr format, std::span<const word> words, int plan) {
    return static_cast<word>(print_planned(plan, format, words));
}
// Whether a built-in stores into the data space through an address that the
// program computes (strcpy's destination); also true for a number that is
// no built-in.
bool builtin_writes_through_address(word number);
// toupper (6) or tolower (7) on a value: the character is its low byte,
// signed, changed when it is a letter of the other case.
inline word change_case(word c, int first, int last, int shift) {
    const auto ch = static_cast<std::int8_t>(c & 0xFF);
    if (ch >= first && ch <= last) return static_cast<word>(ch + shift);
    return ch;
}

inline word changed_case(word number, word c) {
    return number == 6 ? change_case(c, 'a', 'z', 'A' - 'a') : change_case(c, 'A', 'Z', 'a' - 'A');
}

// Rebuilding the record from its fields gives the record itself back as
// long as nothing has touched the record, the fields or the separator set
// since they were last split, or since a rebuild that changed nothing, so
// the rebuild is skipped then. While the rules run, only the interpreter's
// own stores can touch them, so it keeps this flag: set by every store that
// could reach them, cleared by a rebuild that left the record as it was.
// Splits (the driver's for each record, getline's) leave it alone: a fresh
// split of an unchanged separator set always rebuilds to itself, so after
// one a set flag costs one rebuild more and a clear one stays true.
inline bool record_may_have_changed = true;

// The record buffer after a rebuild when one may be due: what $0 and a
// pattern's regular expressions match against.
addr rebuilt_record();

// Only the bytes the last rebuild read (the record, FS, the field texts)
// or the field blocks of a later split can change what the next rebuild
// makes; input keeps track of where they lie.
inline void note_store(addr at) {
    if (reaches_record_texts(at)) record_may_have_changed = true;
}

// The store map: for each byte of the data space, 0 when no decoded form
// was decoded from it, else a number of the decoded form that was (see
// decoded_forms.cpp). Every store the interpreter makes tests it, so that a
// form whose bytes a store has reached is decoded afresh before it runs
// again, and a store into the form being run hands the run over to the
// walker (note_form_store).
// Decoded forms lie in heap blocks of the loader's, so the bytes below the
// heap, the symbol table among them, are never in it: a store into a
// pointer variable's own storage field needs no test. The byte after the
// last stands for address 0 (never a form either), so that a word's two
// bytes are tested by one load.
namespace detail {
inline std::array<std::uint8_t, data_space_size + 1> form_bytes{};
}  // namespace detail
static_assert(layout::symbol_table + var::capacity * var::size <= layout::heap_base);

[[gnu::cold]] void note_form_store(addr at);

[[gnu::always_inline]] inline bool lands_in_form(addr at) { return detail::form_bytes[at] != 0; }

// Every store the interpreter makes into the data space goes through these.
// `tested` false leaves out the test of the store map, for the decoded
// steps of a program none of whose stores can reach a form (see
// decoded_forms.cpp); that is the only difference.
template <bool tested = true>
[[gnu::always_inline]] inline void store_byte(addr at, std::uint8_t value) {
    note_store(at);
    if constexpr (tested) {
        if (lands_in_form(at)) [[unlikely]] note_form_store(at);
    }
    put_byte(at, value);
}

template <bool tested = true>
[[gnu::always_inline]] inline void store_word(addr at, word value) {
    note_store(at);
    if constexpr (tested) {
        std::uint16_t both;
        std::memcpy(&both, detail::form_bytes.data() + at, sizeof both);
        if (both != 0) [[unlikely]] {
            note_form_store(at);
            note_form_store(static_cast<addr>(at + 1));
        }
    }
    put_word(at, value);
}

// The store of an assignment through its target's Cell. A char object
// takes the low byte only.
template <bool tested = true>
[[gnu::always_inline]] inline void store_through(const Cell& target, word v) {
    if (!target.lvalue) fail(Msg::assign_needs_lvalue);
    const auto at = static_cast<addr>(target.value);
    if (target.pointer_depth == 0 && target.element_size == 1) {
        store_byte<tested>(at, static_cast<std::uint8_t>(v & 0xFF));
    } else {
        store_word<tested>(at, v);
    }
}

// Stores the right-hand value through the target Cell below it. A char
// object takes the low byte only, but the assignment yields the whole word.
template <bool tested = true>
[[gnu::always_inline]] inline void assign_top() {
    const word v = pop_value();
    Cell& target = top_cell();
    store_through<tested>(target, v);
    // The target's Cell gives way to the value: popping it and pushing a
    // plain int, which cannot overflow the stack just popped, in one step.
    target = Cell{0, 0, 2, v};
}

// The steps of ++ and -- on a Cell, on the stack or held outside it.
// step_storage adds the step, scaled by the element size for a pointer, to
// the storage of an lvalue Cell (one byte for a char object, the whole word
// otherwise) and returns the old value as the Cell reads. The storage is
// read once: the old value is also the base of the new one.
template <bool tested = true>
[[gnu::always_inline]] inline word step_storage(const Cell& c, int step) {
    const auto at = static_cast<addr>(c.value);
    word old;
    if (c.pointer_depth != 0) {
        old = get_word(at);
        store_word<tested>(at, static_cast<word>(old + step * c.element_size));
    } else if (c.element_size == 1) {
        old = get_char(at);
        store_byte<tested>(at, static_cast<std::uint8_t>(old + step));
    } else {
        old = get_word(at);
        store_word<tested>(at, static_cast<word>(old + step));
    }
    return old;
}

[[gnu::always_inline]] inline void pre_step_cell(const Cell& c, int step) {
    if (!c.lvalue) fail(Msg::pre_step_needs_lvalue);
    step_storage(c, step);
}

[[gnu::always_inline]] inline word post_step_cell(const Cell& c, int step) {
    if (!c.lvalue) fail(Msg::post_step_needs_lvalue);
    return step_storage(c, step);
}

// The fields that $n for n not 0 chooses among: NF of them, no more than
// the table holds.
inline int field_count() { return NF < field_limit ? NF : field_limit; }

// $n for n not 0 takes the nearest existing field of the `count` there
// are (field_count(), which can be taken once for several fields while NF
// stays as it is); with no field at all it is an empty text.
inline addr numbered_field(word n, int count) {
    if (count <= 0) return layout::empty_text;
    int index = n;
    if (index > count) index = count;
    if (index < 1) index = 1;
    return field_table[static_cast<std::size_t>(index - 1)];
}

inline addr field_text(word n) {
    if (n == 0) return rebuilt_record();
    return numbered_field(n, field_count());
}

}  // namespace qorn
