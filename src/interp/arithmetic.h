// The arithmetic of the binary operators on 16-bit words that wrap, shared
// by the token walker and the decoded forms.
#pragma once

#include <cstdint>

#include "diagnostics.h"
#include "types.h"

namespace qorn {

namespace arithmetic {

inline word to_word(int v) { return static_cast<word>(v); }

// The count is the low byte of the right operand; from 16 on every bit has
// been shifted out, leaving 0 or the sign fill.
inline word shift_left(word left, word right) {
    const int count = static_cast<std::uint16_t>(right) & 0xFF;
    if (count >= 16) return 0;
    return to_word(static_cast<std::uint16_t>(left) << count);
}

inline word shift_right(word left, word right) {
    const int count = static_cast<std::uint16_t>(right) & 0xFF;
    if (count >= 16) return left < 0 ? word{-1} : word{0};
    return to_word(left >> count);
}

// Truncating division in int: -32768 / -1 is 32768 there, which wraps back
// to -32768, and its remainder is 0.
inline word divide(word left, word right) {
    if (right == 0) fail(Msg::division_by_zero);
    return to_word(left / right);
}

inline word remainder(word left, word right) {
    if (right == 0) fail(Msg::division_by_zero);
    return to_word(left % right);
}

// Whether +, -, * or / on two words has an exact result outside a word's
// range, so that the word it gives has wrapped (-32768 / -1 is the one
// quotient that does); --warn tells of it.
inline bool wraps(std::uint8_t op, word left, word right) {
    int exact = 0;
    switch (op) {
    case '+': exact = left + right; break;
    case '-': exact = left - right; break;
    case '*': exact = left * right; break;
    case '/': exact = right != 0 ? left / right : 0; break;
    default: return false;
    }
    return exact != to_word(exact);
}

}  // namespace arithmetic

// One binary operator, given by its token code, on two words.
inline word apply_binary(std::uint8_t op, word l, word r) {
    switch (op) {
    case tok::logor: return (l != 0 || r != 0) ? 1 : 0;
    case tok::logand: return (l != 0 && r != 0) ? 1 : 0;
    case '|': return arithmetic::to_word(l | r);
    case '&': return arithmetic::to_word(l & r);
    case '^': return arithmetic::to_word(l ^ r);
    case tok::eq: return l == r ? 1 : 0;
    case tok::ne: return l != r ? 1 : 0;
    case tok::le: return l <= r ? 1 : 0;
    case tok::ge: return l >= r ? 1 : 0;
    case '<': return l < r ? 1 : 0;
    case '>': return l > r ? 1 : 0;
    case tok::shl: return arithmetic::shift_left(l, r);
    case tok::shr: return arithmetic::shift_right(l, r);
    case '+': return arithmetic::to_word(l + r);
    case '-': return arithmetic::to_word(l - r);
    case '*': return arithmetic::to_word(l * r);
    case '/': return arithmetic::divide(l, r);
    case '%': return arithmetic::remainder(l, r);
    default: return 0;  // never reached: only the table's operators get here
    }
}

}  // namespace qorn
