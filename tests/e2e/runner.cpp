// The end-to-end runner: reads a table of cases (format in README.md beside
// this file), runs qorn on each in a fresh temporary directory, and compares
// standard output, standard error and the exit status byte for byte.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cases.h"

namespace {

using e2e::Case;
using e2e::read_file;
using e2e::write_file;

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

bool run_case(const std::string& qorn, const Case& c) {
    char tmpl[] = "/tmp/qorn-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return false;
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
    ok = write_file(dir + "/stdin", parts.stdin_text) && ok;
    e2e::Outcome got = e2e::run_qorn(qorn, dir, parts.args, parts.sink, 60000, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok) return false;
    const std::string& want_out = parts.want_out;
    const std::string& want_err = parts.want_err;
    const int want_status = parts.want_status;
    const bool want_signal = parts.want_signal;
    bool pass = !got.timed_out && got.signaled == want_signal && got.out == want_out && got.err == want_err &&
                got.status == want_status;
    if (pass) return true;
    std::printf("FAIL %s (line %d)\n", c.name.c_str(), c.line);
    if (got.timed_out) std::printf("  timed out\n");
    if (got.signaled && !want_signal) std::printf("  killed by signal %d\n", got.status - 128);
    if (!got.signaled && want_signal) std::printf("  not ended by a signal\n");
    if (got.status != want_status) std::printf("  status: want %d, got %d\n", want_status, got.status);
    if (got.out != want_out)
        std::printf("  stdout want:\n%s\n  stdout got:\n%s\n", shown(want_out).c_str(), shown(got.out).c_str());
    if (got.err != want_err)
        std::printf("  stderr want:\n%s\n  stderr got:\n%s\n", shown(want_err).c_str(), shown(got.err).c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: e2e_runner QORN CASES [NAME-SUBSTRING]\n");
        return 2;
    }
    std::error_code ec;
    std::string qorn = std::filesystem::absolute(argv[1], ec).string();
    std::vector<Case> cases = e2e::parse_cases(read_file(argv[2]));
    const char* only = argc > 3 ? argv[3] : nullptr;
    int passed = 0, failed = 0;
    for (const Case& c : cases) {
        if (only && c.name.find(only) == std::string::npos) continue;
        if (run_case(qorn, c)) ++passed;
        else ++failed;
    }
    std::printf("%s: %d passed, %d failed\n", argv[2], passed, failed);
    if (cases.empty()) {
        std::printf("no cases found\n");
        return 1;
    }
    return failed == 0 ? 0 : 1;
}
