// Diagnostics: the one routine that writes a diagnostic line, the error
// and note funnels built on it, the usage message, and the orderly end of
// the program with its exit status. The output and the input lie above
// them and are reached through diagnostic_hooks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "run_state.h"

namespace qorn {
namespace {

const Message& message_of(Msg m) { return messages[static_cast<std::size_t>(m)]; }

// Room for the longer of the two format messages with its characters filled in.
constexpr std::size_t format_room = 64;
static_assert(std::char_traits<char>::length(messages[static_cast<std::size_t>(Msg::missing_delimiter)].text) <
              format_room);
static_assert(std::char_traits<char>::length(messages[static_cast<std::size_t>(Msg::mismatched_pair)].text) <
              format_room);

void print_error(const char* format, std::initializer_list<word> args) {
    if (diagnostic_hooks.print_error != nullptr) diagnostic_hooks.print_error(format, args);
}

void write_error(const char* text) {
    if (diagnostic_hooks.write_error != nullptr) diagnostic_hooks.write_error(text);
}

}  // namespace

// The line names the source that is current when the diagnostic is
// raised, so errors in actions carry the input's name and line, not the
// actfile's. The name is a data-space text, hence the %s conversion.
void report(const char* message, int status) {
    if (input_name != null_addr) print_error("%s:", {static_cast<word>(input_name)});
    if (line_count != 0) print_error(" line %d:", {line_count});
    write_error(" ");
    write_error(message);
    write_error("\n");
    if (status != 0) end_program(status);
}

void fail(Msg m) {
    const Message& msg = message_of(m);
    report(msg.text, msg.status);
    end_program(msg.status);  // reached only if handed a note by mistake
}

void fail_format(Msg m, int c1, int c2) {
    const Message& msg = message_of(m);
    char text[format_room] = "";
    if (diagnostic_hooks.print_buffer != nullptr) {
        diagnostic_hooks.print_buffer(text, msg.text, {static_cast<word>(c1), static_cast<word>(c2)});
    }
    report(text, msg.status);
    end_program(msg.status);
}

void fail_because(Msg m, const char* reason) {
    const Message& msg = message_of(m);
    char text[format_room + 128];
    std::snprintf(text, sizeof text, "%s: %s", msg.text, reason);
    report(text, msg.status);
    end_program(msg.status);
}

namespace {
// Which warnings this run has written.
std::array<bool, messages.size()> warned{};
}  // namespace

void warn(Msg m) {
    if (!warn_mode) return;
    bool& said = warned[static_cast<std::size_t>(m)];
    if (said) return;
    said = true;
    report(message_of(m).text, 0);
}

void forget_warnings() { warned.fill(false); }

void progress(Msg m) {
    if (debug_level >= 1) report(message_of(m).text, 0);
}

void usage() { fail(Msg::usage); }

void end_program(int status) {
    if (diagnostic_hooks.flush_output != nullptr) diagnostic_hooks.flush_output();
    if (diagnostic_hooks.close_input != nullptr) diagnostic_hooks.close_input();
    if (end_hook != nullptr) end_hook(status);  // a harness running qorn again; never returns
    std::exit(status);
}

}  // namespace qorn
