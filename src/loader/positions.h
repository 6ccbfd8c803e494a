// The loader's own side of the source positions: what the lexer and the
// rule loader note while they read the actfile.
#pragma once

#include <string>

#include "loader.h"

namespace qorn {

// The place of the character that source_char returned last, and whether
// that was the end of the input.
SourcePosition last_read_position();
bool source_at_end();

// The token whose code byte is written at `at` of the token buffer starts
// at `where`.
void note_token_position(addr at, SourcePosition where);
// A form copied out of the token buffer keeps the places of its tokens.
void keep_form_positions(addr buffer, addr block, int length);
void note_stored_form(addr form, bool pattern);
void add_load_finding(SourcePosition where, std::string text);

void reset_positions();

}  // namespace qorn
