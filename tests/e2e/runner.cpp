// The end-to-end runner: reads a table of cases (format in README.md beside
// this file), runs qorn on each in a fresh temporary directory, and compares
// standard output, standard error and the exit status byte for byte.
//
//   e2e_runner [--line-end lf|crlf] [--sigpipe yes|no] [--system posix|windows]
//              [--emulator WORD]... QORN CASES [NAME-SUBSTRING]
//
// A cross-built qorn runs through the emulator's words (each --emulator
// adds one, in order). On a target whose line end is CR LF, every newline
// of the expected standard output and standard error stands for CR LF, so
// a lone LF from qorn is a failure, and each newline among the bytes a
// pipe's reader takes counts for two. On a target without SIGPIPE
// (Windows: a write to a closed pipe simply fails) the cases that need the
// signal at its default are skipped. A case that names a system (where the
// command line's wildcards are the program's to expand, or the help names
// another manual) is skipped on the other.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cases.h"

namespace {

using e2e::Case;
using e2e::read_file;
using e2e::write_file;

// How qorn is started, and what its platform does with line ends and
// closed pipes.
struct Target {
    std::vector<std::string> emulator;
    std::string qorn;
    bool crlf = false;
    bool sigpipe = true;
    std::string system = "posix";
};

std::string with_line_ends(const std::string& text, bool crlf) {
    if (!crlf) return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n\n";
        else if (c == '\\') out += "\\\\";
        else if (c >= 32 && c < 127) out += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

enum class Verdict { passed, failed, skipped };

Verdict run_case(const Target& target, const Case& c) {
    char tmpl[] = "/tmp/qorn-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return Verdict::failed;
    }
    std::string dir = tmpl;
    std::filesystem::create_directory(dir + "/work");
    e2e::Parts parts = e2e::case_parts(c);
    bool ok = true;
    for (const auto& [name, content] : parts.files) ok = write_file(dir + "/work/" + name, content) && ok;
    if (!parts.bad_sink.empty()) {
        std::printf("FAIL %s (line %d): bad sink '%s'\n", c.name.c_str(), c.line, parts.bad_sink.c_str());
        ok = false;
    }
    if (!parts.unknown_section.empty()) {
        std::printf("FAIL %s (line %d): unknown section '%s'\n", c.name.c_str(), c.line,
                    parts.unknown_section.c_str());
        ok = false;
    }
    std::error_code ec;
    if (parts.sink.kind == e2e::Sink::pipe && !parts.sink.ignore_sigpipe && !target.sigpipe) {
        std::filesystem::remove_all(dir, ec);
        std::printf("SKIP %s (line %d): no SIGPIPE on this target\n", c.name.c_str(), c.line);
        return ok ? Verdict::skipped : Verdict::failed;
    }
    if (!parts.system.empty() && parts.system != target.system) {
        std::filesystem::remove_all(dir, ec);
        if (parts.system != "posix" && parts.system != "windows") {
            std::printf("FAIL %s (line %d): bad system '%s'\n", c.name.c_str(), c.line, parts.system.c_str());
            return Verdict::failed;
        }
        std::printf("SKIP %s (line %d): %s only\n", c.name.c_str(), c.line, parts.system.c_str());
        return ok ? Verdict::skipped : Verdict::failed;
    }
    if (target.crlf && parts.sink.kind == e2e::Sink::pipe) {
        const std::string taken = parts.want_out.substr(0, parts.sink.pipe_bytes);
        parts.sink.pipe_bytes += static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n'));
    }
    ok = write_file(dir + "/stdin", parts.stdin_text) && ok;
    e2e::Outcome got = e2e::run_qorn(target.qorn, dir, parts.args, parts.sink, 60000, 0, target.emulator);
    std::filesystem::remove_all(dir, ec);
    if (!ok) return Verdict::failed;
    const std::string want_out = with_line_ends(parts.want_out, target.crlf);
    const std::string want_err = with_line_ends(parts.want_err, target.crlf);
    const int want_status = parts.want_status;
    const bool want_signal = parts.want_signal;
    bool pass = !got.timed_out && got.signaled == want_signal && got.out == want_out && got.err == want_err &&
                got.status == want_status;
    if (pass) return Verdict::passed;
    std::printf("FAIL %s (line %d)\n", c.name.c_str(), c.line);
    if (got.timed_out) std::printf("  timed out\n");
    if (got.signaled && !want_signal) std::printf("  killed by signal %d\n", got.status - 128);
    if (!got.signaled && want_signal) std::printf("  not ended by a signal\n");
    if (got.status != want_status) std::printf("  status: want %d, got %d\n", want_status, got.status);
    if (got.out != want_out)
        std::printf("  stdout want:\n%s\n  stdout got:\n%s\n", shown(want_out).c_str(), shown(got.out).c_str());
    if (got.err != want_err)
        std::printf("  stderr want:\n%s\n  stderr got:\n%s\n", shown(want_err).c_str(), shown(got.err).c_str());
    return Verdict::failed;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: e2e_runner [--line-end lf|crlf] [--sigpipe yes|no] [--system posix|windows] "
                 "[--emulator WORD]... "
                 "QORN CASES [NAME-SUBSTRING]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    Target target;
    int arg = 1;
    for (; arg + 1 < argc && e2e::starts_with(argv[arg], "--"); arg += 2) {
        const std::string option = argv[arg], value = argv[arg + 1];
        if (option == "--emulator") target.emulator.push_back(value);
        else if (option == "--line-end" && (value == "lf" || value == "crlf")) target.crlf = value == "crlf";
        else if (option == "--sigpipe" && (value == "yes" || value == "no")) target.sigpipe = value == "yes";
        else if (option == "--system" && (value == "posix" || value == "windows")) target.system = value;
        else usage();
    }
    if (argc - arg < 2) usage();
    std::error_code ec;
    target.qorn = std::filesystem::absolute(argv[arg], ec).string();
    const char* cases_file = argv[arg + 1];
    std::vector<Case> cases = e2e::parse_cases(read_file(cases_file));
    const char* only = argc > arg + 2 ? argv[arg + 2] : nullptr;
    int passed = 0, failed = 0, skipped = 0;
    for (const Case& c : cases) {
        if (only && c.name.find(only) == std::string::npos) continue;
        switch (run_case(target, c)) {
            case Verdict::passed: ++passed; break;
            case Verdict::failed: ++failed; break;
            case Verdict::skipped: ++skipped; break;
        }
    }
    std::printf("%s: %d passed, %d failed", cases_file, passed, failed);
    if (skipped > 0) std::printf(", %d skipped", skipped);
    std::printf("\n");
    if (cases.empty()) {
        std::printf("no cases found\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
