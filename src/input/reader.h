// Inside the input subsystem: the fast path by which the record reader
// takes whole runs of plain characters from the reader's buffer.
#pragma once

#include <cstdint>

#include "types.h"

namespace qorn {

// Copies up to room characters from the reader's buffer to dest, stopping
// before the first one that next_char must look at on its own (the
// separator, a carriage return, a Ctrl-Z) or when the buffer runs dry.
// Counts the line ends it copies, as next_char would; never reads from the
// source and never takes a pushed-back character. Returns how many it
// copied; 0 means the caller goes on with next_char.
int read_run(addr dest, int room, std::uint8_t separator);

}  // namespace qorn
