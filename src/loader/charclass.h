// Character classes of the actfile's lexical rules, shared by the lexical
// analyser and the symbol table. Tested on byte values; end of input and
// bytes from 0x80 up belong to no class.
#pragma once

namespace qorn {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr bool is_ident_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr bool is_ident_char(int c) { return is_ident_start(c) || is_digit(c); }

}  // namespace qorn
