// The binary operators and assignment: ten left-associative precedence
// levels climbed from one table, then assignment on top, with all
// arithmetic done on 16-bit words that wrap.
#include <array>

#include "diagnostics.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"

namespace qorn {
namespace {

void eval_binary(int lowest);
void apply_operators(int lowest);
word right_operand(int lowest);

// One operator of apply_operators with --warn: the same evaluation (the
// right operand through its Cell, as right_operand would leave it), and a
// warning when the arithmetic wraps. Sums and differences of addresses
// (an operand that is a pointer) wrap as addresses do, unremarked.
[[gnu::noinline]] void apply_operator_warned(std::uint8_t op, int level) {
    const bool left_address = top_cell().pointer_depth != 0;
    const word left = pop_value();
    eval_binary(level + 1);
    const bool right_address = top_cell().pointer_depth != 0;
    const word right = pop_value();
    const word result = apply_binary(op, left, right);
    if (!left_address && !right_address && arithmetic::wraps(op, left, right)) warn(Msg::warn_arithmetic_wrapped);
    push_value(result);
}

// Applies every binary operator of level `lowest` or tighter that follows
// the operand on the stack: precedence climbing over the table, one call
// per operand instead of one per level. It does exactly what a procedure
// per level would, each a left-associative loop over the next tighter one:
// both operands are always evaluated (no short-circuit), and the left one
// is popped and read before the right one is evaluated, so side effects on
// the right do not change it. The Cells come and go in the same order, so
// the stack runs short or full at the same points.
[[gnu::noinline]] void apply_operators(int lowest) {
    for (;;) {
        const int level = binary_levels[current_token];
        if (level < lowest) return;
        const std::uint8_t op = current_token;
        next_token();
        if (warn_mode) [[unlikely]] {
            apply_operator_warned(op, level);
            continue;
        }
        const word left = pop_value();
        const word right = right_operand(level + 1);
        push_value(apply_binary(op, left, right));
    }
}

// The value of an operator's right side: one operand and the operators of
// level `lowest` or tighter after it. A constant with none of them after it
// is taken straight from its token, without a Cell; the left operand's Cell
// was just popped, so pushing this one could not have overflowed the stack.
word right_operand(int lowest) {
    if (current_token != tok::constant) {
        eval_binary(lowest);
        return pop_value();
    }
    check_nesting();
    const word value = token_value;
    next_token();
    if (!postfix_tokens[current_token] && binary_levels[current_token] < lowest) return value;
    push_value(value);
    if (postfix_tokens[current_token]) plain_postfix_step();
    if (binary_levels[current_token] >= lowest) apply_operators(lowest);
    return pop_value();
}

// One operand and the operators of level `lowest` or tighter after it.
// Most operands have no operator after them; they leave at once, which is
// why the loop lies out of line.
void eval_binary(int lowest) {
    eval_unary();
    if (binary_levels[current_token] >= lowest) apply_operators(lowest);
}

// The right side of an assignment, whose target's Cell is on the stack.
[[gnu::noinline]] void assign_right_side() {
    next_token();
    eval_expr();
    assign();
}

}  // namespace

// Assignment is right-associative: the right side is a whole expression.
void eval_expr() {
    eval_binary(or_level);
    if (current_token == '=') assign_right_side();
}

// Stores the right-hand value through the target Cell below it. A char
// object takes the low byte only, but the assignment yields the whole word.
void assign() {
    const word v = pop_value();
    Cell& target = top_cell();
    store_through(target, v);
    // The target's Cell gives way to the value: popping it and pushing a
    // plain int, which cannot overflow the stack just popped, in one step.
    target = Cell{0, 0, 2, v};
}

}  // namespace qorn
