// The run state that several subsystems read and none owns: how much to
// trace, and whether a pattern or an action is being read or run.
#pragma once

#include <cstdint>

namespace qorn {

// Raised by one for each -d, also between input files, so every reader
// tests it afresh each time it decides whether to trace.
inline std::uint8_t debug_level = 0;

// Set by --warn: the run also warns, once each, of the limits it meets.
inline bool warn_mode = false;

// 'P' while a pattern is tokenised or tested, 'A' for an action.
inline std::uint8_t evaluation_mode = 'P';

}  // namespace qorn
