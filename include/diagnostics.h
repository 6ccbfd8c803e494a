// Diagnostics: the table of every message with its exit status, the one
// routine that writes a diagnostic line, the error and note funnels built
// on it, and the orderly end of the program.
//
// They lie on the ground floor with the heap, below every subsystem that
// raises them, and so below the output and the input they need: the place
// they name is a record the input keeps, and they write, flush and close
// through hooks that the format and the input set when they are linked in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "types.h"

namespace qorn {

// Every message of the program with its exit status; status 0 marks a
// progress note, after which the program carries on.
enum class Msg : std::uint8_t {
    usage,
    file_not_found,
    write_error,
    stop_without_start,
    already_have_stop,
    illegal_occurrence,
    unknown_colon_type,
    no_colon_type,
    class_terminates_badly,
    unterminated_class,
    class_too_large,
    empty_class,
    cant_happen_match,
    mismatched_paren,
    lexical_error,
    mismatched_brace_or_paren,
    missing_delimiter,  // a format: %c is the delimiter
    missing_rparen,
    amp_needs_lvalue,
    subscript_needs_pointer,
    missing_rbracket,
    pre_step_needs_lvalue,
    post_step_needs_lvalue,
    assign_needs_lvalue,
    syntax_error,
    unexpected_end,
    mismatched_pair,  // a format: the open and the close delimiter
    bad_function_call,
    stack_underflow,
    division_by_zero,
    out_of_memory,
    symbol_table_overflow,
    stack_overflow,
    action_too_long,
    note_compiling,
    note_start_pattern,
    note_stop_pattern,
    note_action,
    note_processing,
    // The warnings of --warn: a limit of the language that changed what
    // the run computes.
    warn_line_cut,
    warn_record_count,
    warn_field_beyond_nf,
    warn_rebuilt_cut,
    warn_arithmetic_wrapped,
    count
};

struct Message {
    const char* text;
    std::uint8_t status;
};

inline constexpr std::array<Message, static_cast<std::size_t>(Msg::count)> messages = {{
    {"Usage: qorn <actfile> [<file> ...]\n", 1},
    {"file not found", 2},
    {"write error", 2},
    {"stop pattern without a start", 3},
    {"already have a stop pattern", 3},
    {"illegal occurrance op", 3},
    {"unknown ':' type", 3},
    {"no ':' type", 3},
    {"class terminates badly", 3},
    {"unterminated class", 3},
    {"class too large", 3},
    {"empty class", 3},
    {"can't happen -- match", 3},
    {"mismatched '()'", 4},
    {"lexical error", 4},
    {"mismatched '{}' or '()'", 4},
    {"missing %c delimiter", 4},
    {"missing ')'", 4},
    {"'&' operator needs an lvalue", 4},
    {"'[]' needs an array or pointer", 4},
    {"missing ']'", 4},
    {"pre '++' or '--' needs an lvalue", 4},
    {"post '++' or '--' needs an lvalue", 4},
    {"'=' needs an lvalue", 4},
    {"syntax error", 4},
    {"unexpected end", 4},
    {"mismatched '%c' and '%c'", 4},
    {"bad function call", 4},
    {"stack underflow", 4},
    {"division by zero", 4},
    {"out of memory", 5},
    {"symbol table overflow", 5},
    {"stack overflow", 5},
    {"action too long", 5},
    {"compiling...", 0},
    {"start pattern", 0},
    {"stop pattern", 0},
    {"action", 0},
    {"processing...", 0},
    {"warning: line cut into records of 128 characters", 0},
    {"warning: NR passed 32767 and wrapped", 0},
    {"warning: field number beyond NF took the last field", 0},
    {"warning: rebuilt record cut to 128 characters", 0},
    {"warning: arithmetic result wrapped at 16 bits", 0},
}};

// The current source, which every diagnostic line names; the input keeps
// both up to date. input_name is the data-space address of the source's
// name (what FILENAME yields), or null when no source is open.
inline addr input_name = null_addr;
inline std::int16_t line_count = 0;

// What the diagnostics need of the subsystems above them. The format sets
// the first three and flush_output, the input close_input; a hook still
// null is skipped.
struct DiagnosticHooks {
    // A format in host memory to standard error (%s takes data-space texts).
    int (*print_error)(const char* format, std::initializer_list<word> args);
    // A host text to standard error as it stands.
    void (*write_error)(const char* text);
    // A format in host memory into a host buffer large enough for it.
    int (*print_buffer)(char* buffer, const char* format, std::initializer_list<word> args);
    void (*flush_output)();
    void (*close_input)();
};
inline DiagnosticHooks diagnostic_hooks{};

// Writes one diagnostic line to standard error, prefixed by the current
// source and line; a non-zero status then ends the program.
void report(const char* message, int status);

// The error paths: report the message with its status and end.
[[noreturn]] void fail(Msg m);
// For the two messages that are formats: fill in one or two characters.
[[noreturn]] void fail_format(Msg m, int c1, int c2 = 0);
// The same, with the system's reason for the failure after the message.
[[noreturn]] void fail_because(Msg m, const char* reason);
// A progress note, written only at debug level 1 or more.
void progress(Msg m);
// A warning, written only with --warn, and only the first time the run
// meets it; forget_warnings lets each be written again (program start).
void warn(Msg m);
void forget_warnings();
[[noreturn]] void usage();

// Flushes and closes every stream, then ends the process with the status.
[[noreturn]] void end_program(int status);
// When set (only by the fuzzing harness, which runs qorn many times in one
// process), end_program calls this after flushing instead of ending the
// process; the hook must not return.
inline void (*end_hook)(int status) = nullptr;

}  // namespace qorn
