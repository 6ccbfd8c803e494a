// The program's own regular expressions: compiling them into opcode
// strings and matching them.
#pragma once

#include "types.h"

namespace qorn {

namespace op {
inline constexpr std::uint8_t chr = 1, bol = 2, eol = 3, any = 4, cls = 5, notcls = 6, star = 7,
                              plus = 8, minus = 9, alpha = 10, digit = 11, notalpha = 12,
                              punct = 13, range = 14, endpat = 15;
}

// Where the compiler reads an expression's text from: the next character
// (0 to 255, or any negative number at the end of the text) and giving one
// character back.
struct CharSource {
    int (*next)();
    void (*unread)(int c);
};

// Reads a regular expression from the source, its opening delimiter
// first, and writes the compiled pattern at dest. Nothing is written at or
// beyond limit ("action too long", status 5, instead). Returns the bytes
// written, the final endpat and NUL included.
int compile_pattern(addr dest, addr limit, CharSource source);

// Tries the pattern at position; returns the end of the match, or null.
addr pmatch(addr line_start, addr position, addr pattern);
// Counts the non-overlapping matches of the pattern in the subject.
word match_count(addr subject, addr pattern);
// Whether match_count(subject, pattern) is non-zero, for a caller that
// uses nothing else of it; the same "match!" notes, traces and fatal ends.
// With `pattern_fixed`, no store of the run can reach the pattern's bytes:
// a reading of them kept is not compared with them again.
bool match_found(addr subject, addr pattern, bool pattern_fixed = false);
// Two bytes that every match of the pattern holds one after the other (its
// first chars, or a run of chars it needs), or one such byte, `second`
// then 0, as the untraced matcher reads the pattern's bytes now; false
// when it knows none. A subject without them has no match.
bool needed_pair(addr pattern, std::uint8_t& first, std::uint8_t& second);

}  // namespace qorn
