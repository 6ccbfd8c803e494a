// Placeholder until the loader subsystem lands.
#include "loader.h"
namespace qorn {
void compile_rules() {}
void copy_bytes(addr, addr, int) {}
void fill_bytes(addr, int, std::uint8_t) {}
// Every call yields the same token, and no input is consumed.
int next_token() { return 'Z'; }
int tokenize_pattern(addr) { return 1; }
int tokenize_action(addr) { return 1; }
// 0 is the null address, so every name reads as absent.
addr find_variable(const char*) { return 0; }
addr add_variable(const char*) { return 0; }
void reset_loader() {}
}
