// The run state that several subsystems read and none owns: how much to
// trace, and whether a pattern or an action is being read or run.
#pragma once

#include <cstdint>

namespace qorn {

// Raised by one for each -d, also between input files, so every reader
// tests it afresh each time it decides whether to trace.
inline std::uint8_t debug_level = 0;

// 'P' while a pattern is tokenised or tested, 'A' for an action.
inline std::uint8_t evaluation_mode = 'P';

}  // namespace qorn
