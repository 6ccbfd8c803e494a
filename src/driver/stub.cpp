// Placeholder until the driver subsystem lands.
#include <cstdio>
#include <cstdlib>
#include "driver.h"
namespace qorn {
// Failures funnel into report, which prints to standard error and exits on a nonzero status; with
// 0 it returns to its caller.
void report(const char* message, int status) { std::fprintf(stderr, " %s\n", message); if (status) std::exit(status); }
// The enum's value indexes messages, so both must keep the same order.
void fail(Msg m) { report(messages[static_cast<int>(m)].text, 1); std::exit(1); }
void fail_format(Msg m, int, int) { fail(m); }
void progress(Msg) {}
void usage() { fail(Msg::usage); }
void end_program(int status) { std::exit(status); }
void run_qorn(int, char**) { end_program(0); }
void reset_state() {}
}
