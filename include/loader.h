// Program loading: the rule list, token forms and their fetch, the lexical
// analyser and the symbol table.
#pragma once

#include <cstdint>

#include "types.h"

namespace qorn {

// The rule list and the BEGIN and END actions (null when absent).
inline addr first_rule = null_addr;
inline addr current_rule = null_addr;
inline addr begin_action = null_addr;
inline addr end_action = null_addr;

// Reads the open actfile to its end into the rule list and closes it.
void compile_rules();

void copy_bytes(addr source, addr destination, int count);
void fill_bytes(addr destination, int count, std::uint8_t value);

// The current-token state, moved only by next_token.
inline std::uint8_t current_token = 0;
inline word token_value = 0;
inline addr read_position = null_addr;
int next_token();

// The lexical analyser: write one token form at dest and return its length,
// end token included.
inline constexpr int token_buffer_size = 4096;
int tokenize_pattern(addr dest);
int tokenize_action(addr dest);

// The symbol table.
inline addr next_free_entry = layout::symbol_table;
addr find_variable(const char* name);  // null when none
addr add_variable(const char* name);

// Start values of the loader state (program start).
void reset_loader();

}  // namespace qorn
