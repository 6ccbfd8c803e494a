// Procedures the interpreter's files call across one another: expressions
// and the inline evaluation of their commonest operands, the statement
// walker, declarations and built-ins, the nesting guard they share, and the
// stores that keep track of whether the record may have changed.
#pragma once

#include <array>
#include <cstdint>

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

// A variable's Cell follows from its shape: an array is a pointer value,
// a pointer variable designates its own storage field (which holds the
// pointer), a scalar designates its storage block.
inline void push_variable(addr v) {
    const auto depth = static_cast<std::int8_t>(get_byte(static_cast<addr>(v + var::pointer_depth)));
    const std::uint8_t size = get_byte(static_cast<addr>(v + var::element_size));
    const word count = get_word(static_cast<addr>(v + var::element_count));
    const auto field = static_cast<addr>(v + var::storage);
    if (count != 0) {
        push_ref(depth, 0, size, get_word(field));
    } else if (depth != 0) {
        push_ref(depth, 1, size, static_cast<word>(field));
    } else {
        push_ref(0, 1, size, get_word(field));
    }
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

// Statements.
void exec_statement();
void skip_statement();
void skip_balanced(std::uint8_t open, std::uint8_t close);
[[noreturn]] void syntax_error();

// Declarations.
void exec_declaration();
addr declare_variable(std::uint8_t kind);
void reset_declarations();

// Built-in functions, numbered 1 to 9.
void call_builtin(word number);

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

// The record buffer and everything after it (the separator sets, the heap
// with the field blocks) may hold what a rebuild reads; below it lie only
// the symbol table and unused bytes. A word written at the last address
// below the buffer would reach into it, and one at 0xFFFF wraps round.
inline void note_store(addr at) {
    if (at >= layout::record_buffer - 1) record_may_have_changed = true;
}

// Every store the interpreter makes into the data space goes through these.
inline void store_byte(addr at, std::uint8_t value) {
    note_store(at);
    put_byte(at, value);
}

inline void store_word(addr at, word value) {
    note_store(at);
    put_word(at, value);
}

}  // namespace qorn
