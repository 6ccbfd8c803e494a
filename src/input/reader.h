// Inside the input subsystem: the fast path by which the record reader
// takes whole runs of plain characters from the reader's buffer.
#pragma once

#include <cstdint>

#include "types.h"

namespace qorn {

// What one read_run did: how many characters it stored, and whether it
// also took the record separator that ended them.
struct Run {
    int stored;
    bool separator_taken;
};

// Copies up to room characters from the reader's buffer to dest, stopping
// before the first one that next_char must look at on its own (a carriage
// return, a Ctrl-Z) or when the buffer runs dry. A record separator found
// within room is taken as well, as next_char would take it, with its
// counts. Counts the line ends it copies; never reads from the source and
// never takes a pushed-back character. A run of 0 characters without the
// separator means the caller goes on with next_char.
Run read_run(addr dest, int room, std::uint8_t separator);

}  // namespace qorn
