// Placeholder until the interp subsystem lands.
#include "interp.h"
namespace qorn {
void push_value(word) {}
void push_ref(std::int8_t, std::uint8_t, std::uint8_t, word) {}
word pop_value() { return 0; }
word pop_cell() { return 0; }
// Every call returns the same static Cell, so changes made through the reference persist; pushes
// and pops never touch it.
Cell& top_cell() { static Cell c; return c; }
word test_pattern(addr) { return 0; }
void run_action(addr) {}
void reset_interp() {}
}
