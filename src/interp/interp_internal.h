// Procedures the interpreter's files call across one another: the
// precedence levels, the statement walker, declarations and built-ins,
// and the nesting guard they share.
#pragma once

#include <cstdint>

#include "types.h"

namespace qorn {

// Expressions: each is entered with the expression's first token current
// and leaves one Cell on the value stack and the token after it current.
void eval_expr();
void assign();
void eval_unary();
void pre_increment();
void post_increment();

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

// A form that fits the token buffer cannot nest deeper than it has bytes;
// only a program that has overwritten its own forms can go on, and that is
// stopped here long before the host stack is at risk.
inline constexpr int nesting_limit = 10000;
inline int nesting_depth = 0;

[[noreturn]] void nesting_overflow();

// The test that entering one more level makes. An operand that does not
// recurse (a constant or a variable with no postfix after it) makes only
// this test and never counts itself, which saves the count on the commonest
// path without moving the point where a deep form is stopped.
inline void check_nesting() {
    if (nesting_depth >= nesting_limit) [[unlikely]] nesting_overflow();
}

// Counts one level of eval_unary, exec_statement or skip_statement for as
// long as it is active.
struct Nesting {
    Nesting() {
        check_nesting();
        ++nesting_depth;
    }
    ~Nesting() { --nesting_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

}  // namespace qorn
