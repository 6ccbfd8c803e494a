// Placeholder until the input subsystem lands.
#include "input.h"
namespace qorn {
void open_input(const char*) {}
// Every call gives end_of_input, so a loop reading up to it stops at once.
int next_char() { return end_of_input; }
void unread_char(int) {}
void close_input() {}
int read_record() { return 0; }
// The array stays unwritten, and builtin_getline stores this 0 in NF.
int split_fields(addr, std::array<addr, field_limit>&, addr) { return 0; }
void join_fields(const std::array<addr, field_limit>&, int, addr, addr) {}
int char_in_set(int, addr) { return 0; }
void release_fields() {}
void reset_input() {}
}
