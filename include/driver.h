// The driver: command line and run phases and the rule walk, the top of
// the program. The heap (heap.h) and the diagnostics (diagnostics.h), which
// every subsystem uses, lie on the ground floor in src/space.
#pragma once

#include "types.h"

namespace qorn {

// Runs qorn over an argument vector (argv[0] is the command name) and
// returns only through end_program.
[[noreturn]] void run_qorn(int argc, char** argv);

// Resets all shared state to its start values.
void reset_state();

}  // namespace qorn
