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

word to_word(int v) { return static_cast<word>(v); }

// The count is the low byte of the right operand; from 16 on every bit has
// been shifted out, leaving 0 or the sign fill.
word shift_left(word left, word right) {
    const int count = static_cast<std::uint16_t>(right) & 0xFF;
    if (count >= 16) return 0;
    return to_word(static_cast<std::uint16_t>(left) << count);
}

word shift_right(word left, word right) {
    const int count = static_cast<std::uint16_t>(right) & 0xFF;
    if (count >= 16) return left < 0 ? word{-1} : word{0};
    return to_word(left >> count);
}

// Truncating division in int: -32768 / -1 is 32768 there, which wraps back
// to -32768, and its remainder is 0.
word divide(word left, word right) {
    if (right == 0) fail(Msg::division_by_zero);
    return to_word(left / right);
}

word remainder(word left, word right) {
    if (right == 0) fail(Msg::division_by_zero);
    return to_word(left % right);
}

word apply_binary(std::uint8_t op, word l, word r) {
    switch (op) {
    case tok::logor: return (l != 0 || r != 0) ? 1 : 0;
    case tok::logand: return (l != 0 && r != 0) ? 1 : 0;
    case '|': return to_word(l | r);
    case '&': return to_word(l & r);
    case '^': return to_word(l ^ r);
    case tok::eq: return l == r ? 1 : 0;
    case tok::ne: return l != r ? 1 : 0;
    case tok::le: return l <= r ? 1 : 0;
    case tok::ge: return l >= r ? 1 : 0;
    case '<': return l < r ? 1 : 0;
    case '>': return l > r ? 1 : 0;
    case tok::shl: return shift_left(l, r);
    case tok::shr: return shift_right(l, r);
    case '+': return to_word(l + r);
    case '-': return to_word(l - r);
    case '*': return to_word(l * r);
    case '/': return divide(l, r);
    case '%': return remainder(l, r);
    default: return 0;  // never reached: only the table's operators get here
    }
}

// The binary precedence levels, loosest first; this one table stands in for
// a procedure per level (eval_or ... eval_multiplicative, named beside each
// level). Each binds its operands more tightly than the one before. A token that is no binary operator has level
// 0, below every level, so it ends every level's loop.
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

constexpr std::array<Level, 256> binary_levels = [] {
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

void eval_binary(int lowest);
void apply_operators(int lowest);
word right_operand(int lowest);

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
    if (!target.lvalue) fail(Msg::assign_needs_lvalue);
    const auto at = static_cast<addr>(target.value);
    if (target.pointer_depth == 0 && target.element_size == 1) {
        store_byte(at, static_cast<std::uint8_t>(v & 0xFF));
    } else {
        store_word(at, v);
    }
    // The target's Cell gives way to the value: popping it and pushing a
    // plain int, which cannot overflow the stack just popped, in one step.
    target = Cell{0, 0, 2, v};
}

}  // namespace qorn
