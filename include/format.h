// The formatting engine behind printf, the diagnostic line, messages built
// in buffers and every debug trace, and the two output streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "types.h"

namespace qorn {

enum class Stream : std::uint8_t { out, err };

// An output sink: takes a context, bytes and a length.
using Sink = void (*)(void* context, const std::uint8_t* bytes, std::size_t length);

// A format is read either from host memory (the program's own traces and
// messages) or from the data space (the user's printf). %s arguments are
// always data-space addresses.
struct FormatText {
    const char* host;  // null: read the format from the data space at `at`
    addr at;
};

// Walks the format, taking words from the front of args; conversions
// beyond the supplied words read 0. Returns 0.
int format_engine(Sink sink, void* context, FormatText format, std::span<const word> args);

int print_to_output(const char* format, std::initializer_list<word> args = {});
// printf of the language: a format in the data space and its words.
int print_to_output(addr format, std::span<const word> args);
// The same for a caller that hands printf one format many times: the
// format is read once, ahead, into a plan of its own (plan_format gives its
// number, or no_plan for a format that is not planned), and print_planned
// runs that plan for as long as the format's bytes are as they were read,
// print_to_output otherwise. Plans are kept until forget_planned_formats.
inline constexpr int no_plan = -1;
int plan_format(addr format);
int print_planned(int plan, addr format, std::span<const word> args);
void forget_planned_formats();
int print_to_stream(Stream stream, const char* format, std::initializer_list<word> args = {});
// Formats into a host buffer, which the caller makes large enough; the
// buffer holds a NUL-terminated string after every piece.
int print_to_buffer(char* buffer, const char* format, std::initializer_list<word> args = {});

// Raw output. Standard output is buffered unless it is a terminal;
// standard error is never buffered.
void write_stream(Stream stream, const std::uint8_t* bytes, std::size_t length);
void flush_output();

// Called, with the write's errno, at the first write to standard output
// that fails (a full disk, a closed descriptor, a pipe whose reader has
// gone); the driver sets it to end the run with a diagnostic that gives
// the reason. Left null, the failed output is dropped.
inline void (*write_failure)(int error_number) = nullptr;

}  // namespace qorn
