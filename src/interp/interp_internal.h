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
void eval_or();
void eval_and();
void eval_bitor();
void eval_bitand();
void eval_bitxor();
void eval_equality();
void eval_relational();
void eval_shift();
void eval_additive();
void eval_multiplicative();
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

// A form that fits the token buffer cannot nest deeper than it has bytes;
// only a program that has overwritten its own forms can go on, and that is
// stopped here long before the host stack is at risk.
inline constexpr int nesting_limit = 10000;
inline int nesting_depth = 0;

[[noreturn]] void nesting_overflow();

// Counts one level of eval_unary, exec_statement or skip_statement for as
// long as it is active.
struct Nesting {
    Nesting() {
        if (++nesting_depth > nesting_limit) nesting_overflow();
    }
    ~Nesting() { --nesting_depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

}  // namespace qorn
