// The binary operators and assignment: one procedure per precedence level,
// each a left-associative loop over the next tighter level, with all
// arithmetic done on 16-bit words that wrap.
#include "driver.h"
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
    default: return 0;  // never reached: each level passes only its own codes
    }
}

// One binary level. Both operands are always evaluated (no short-circuit),
// and the left one is read before the right one is evaluated, so side
// effects on the right do not change it.
template <std::uint8_t... Codes>
bool is_one_of(std::uint8_t code) {
    return ((code == Codes) || ...);
}

template <void (*Tighter)(), std::uint8_t... Codes>
void binary_level() {
    Tighter();
    while (is_one_of<Codes...>(current_token)) {
        const std::uint8_t op = current_token;
        next_token();
        const word left = pop_value();
        Tighter();
        const word right = pop_value();
        push_value(apply_binary(op, left, right));
    }
}

}  // namespace

void eval_multiplicative() { binary_level<eval_unary, '*', '/', '%'>(); }
void eval_additive() { binary_level<eval_multiplicative, '+', '-'>(); }
void eval_shift() { binary_level<eval_additive, tok::shl, tok::shr>(); }
void eval_relational() { binary_level<eval_shift, tok::le, tok::ge, '<', '>'>(); }
void eval_equality() { binary_level<eval_relational, tok::eq, tok::ne>(); }
// ^ binds tighter than &, and & tighter than |.
void eval_bitxor() { binary_level<eval_equality, '^'>(); }
void eval_bitand() { binary_level<eval_bitxor, '&'>(); }
void eval_bitor() { binary_level<eval_bitand, '|'>(); }
void eval_and() { binary_level<eval_bitor, tok::logand>(); }
void eval_or() { binary_level<eval_and, tok::logor>(); }

// Assignment is right-associative: the right side is a whole expression.
void eval_expr() {
    eval_or();
    if (current_token != '=') return;
    next_token();
    eval_expr();
    assign();
}

// Stores the right-hand value through the target Cell below it. A char
// object takes the low byte only, but the assignment yields the whole word.
void assign() {
    const word v = pop_value();
    const Cell& target = top_cell();
    if (!target.lvalue) fail(Msg::assign_needs_lvalue);
    const auto at = static_cast<addr>(target.value);
    if (target.pointer_depth == 0 && target.element_size == 1) {
        put_byte(at, static_cast<std::uint8_t>(v & 0xFF));
    } else {
        put_word(at, v);
    }
    pop_cell();
    push_value(v);
}

}  // namespace qorn
