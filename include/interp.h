// The interpreter: tests patterns and runs actions straight from their
// token forms, with a value stack of Cells.
#pragma once

#include <cstdint>

#include "types.h"

namespace qorn {

// 'P' while a pattern is tokenised or tested, 'A' for an action.
inline std::uint8_t evaluation_mode = 'P';
inline bool break_flag = false;

inline constexpr int stack_capacity = 40;

void push_value(word v);
void push_ref(std::int8_t pointer_depth, std::uint8_t lvalue, std::uint8_t element_size, word value);
word pop_value();
word pop_cell();
Cell& top_cell();

// Entry points for the driver.
word test_pattern(addr form);
void run_action(addr form);

// Start values of the interpreter state (program start).
void reset_interp();

}  // namespace qorn
