// Placeholder until the pattern subsystem lands.
#include "pattern.h"
namespace qorn {
int compile_pattern(addr, addr) { return 0; }
addr pmatch(addr, addr, addr) { return 0; }
word match_count(addr, addr) { return 0; }
}
