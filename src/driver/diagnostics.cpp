// Diagnostics: the one routine that writes a diagnostic line, the error
// and note funnels built on it, the usage message, and the orderly end of
// the program with its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "format.h"
#include "input.h"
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

void write_text(Stream stream, const char* text) {
    write_stream(stream, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

}  // namespace

// The line names the source that is current when the diagnostic is
// raised, so errors in actions carry the input's name and line, not the
// actfile's. The name is a data-space text, hence the %s conversion.
void report(const char* message, int status) {
    if (input_name != null_addr) print_to_stream(Stream::err, "%s:", {static_cast<word>(input_name)});
    if (line_count != 0) print_to_stream(Stream::err, " line %d:", {line_count});
    write_text(Stream::err, " ");
    write_text(Stream::err, message);
    write_text(Stream::err, "\n");
    if (status != 0) end_program(status);
}

void fail(Msg m) {
    const Message& msg = message_of(m);
    report(msg.text, msg.status);
    end_program(msg.status);  // reached only if handed a note by mistake
}

void fail_format(Msg m, int c1, int c2) {
    const Message& msg = message_of(m);
    char text[format_room];
    print_to_buffer(text, msg.text, {static_cast<word>(c1), static_cast<word>(c2)});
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
    flush_output();
    close_input();
    if (end_hook != nullptr) end_hook(status);  // a harness running qorn again; never returns
    std::exit(status);
}

}  // namespace qorn
