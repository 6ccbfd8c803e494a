// Placeholder until the format subsystem lands.
#include "format.h"
namespace qorn {
// Returns 0 without touching the sink or its arguments, so no text is produced.
int format_engine(Sink, void*, FormatText, std::span<const word>) { return 0; }
int print_to_output(const char*, std::initializer_list<word>) { return 0; }
int print_to_output(addr, std::span<const word>) { return 0; }
int print_to_stream(Stream, const char*, std::initializer_list<word>) { return 0; }
// The NUL leaves b a valid empty string for callers that read it; b must have room for one byte.
int print_to_buffer(char* b, const char*, std::initializer_list<word>) { *b = 0; return 0; }
void write_stream(Stream, const std::uint8_t*, std::size_t) {}
void flush_output() {}
}
