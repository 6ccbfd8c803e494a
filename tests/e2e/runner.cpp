// The end-to-end runner: reads a table of cases (format in README.md beside
// this file), runs qorn on each in a fresh temporary directory, and compares
// standard output, standard error and the exit status byte for byte.
//
//   e2e_runner [--line-end lf|crlf] [--sigpipe yes|no] [--emulator WORD]...
//              QORN CASES [NAME-SUBSTRING]
//
// A cross-built qorn runs through the emulator's words (each --emulator
// adds one, in order). On a target whose line end is CR LF, every newline
// of the expected standard output and standard error stands for CR LF, so
// a lone LF from qorn is a failure, and each newline among the bytes a
// pipe's reader takes counts for two. On a target without SIGPIPE
// (Windows: a write to a closed pipe simply fails) the cases that need the
// signal at its default are skipped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Section {
    std::string kind;
    std::string name;
    bool noeol = false;
    bool esc = false;
    std::string content;
};

struct Case {
    std::string name;
    int line = 0;
    std::vector<Section> sections;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '0': out += '\0'; break;
            case '\\': out += '\\'; break;
            case 'x':
                if (i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
                    out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
                    i += 2;
                    break;
                }
                [[fallthrough]];
            default: out += '\\'; out += c; break;
        }
    }
    return out;
}

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Splits a case file into cases; lines before the first case are comments.
std::vector<Case> parse_cases(const std::string& text) {
    std::vector<Case> cases;
    std::size_t pos = 0;
    int line_no = 0;
    Section* section = nullptr;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        bool has_newline = end != std::string::npos;
        std::string line = text.substr(pos, has_newline ? end - pos : std::string::npos);
        pos = has_newline ? end + 1 : text.size();
        ++line_no;
        if (starts_with(line, "=== ")) {
            cases.push_back(Case{line.substr(4), line_no, {}});
            section = nullptr;
            continue;
        }
        if (cases.empty()) continue;
        if (starts_with(line, "--- ")) {
            std::vector<std::string> words = split_words(line.substr(4));
            Section s;
            if (!words.empty()) s.kind = words[0];
            std::size_t i = 1;
            if (s.kind == "file" && words.size() > 1) s.name = words[i++];
            for (; i < words.size(); ++i) {
                if (words[i] == "noeol") s.noeol = true;
                else if (words[i] == "esc") s.esc = true;
            }
            cases.back().sections.push_back(s);
            section = &cases.back().sections.back();
            continue;
        }
        if (section) section->content += line + "\n";
    }
    for (Case& c : cases) {
        for (Section& s : c.sections) {
            if (s.noeol && !s.content.empty() && s.content.back() == '\n') s.content.pop_back();
            if (s.esc) s.content = unescape(s.content);
        }
    }
    return cases;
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

// How qorn is started, and the line end its output streams write.
struct Target {
    std::vector<std::string> emulator;
    std::string qorn;
    bool crlf = false;
    bool sigpipe = true;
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

struct Outcome {
    std::string out, err;
    int status = 0;
    bool timed_out = false;
    bool signaled = false;
};

// Where standard output goes (the `sink` section): a file, which is then
// compared; /dev/full; nowhere (closed); or a pipe whose reader takes
// `pipe_bytes` bytes, which are compared, and closes it, with SIGPIPE
// ignored or at its default in qorn.
struct Sink {
    enum Kind { file, full, closed, pipe } kind = file;
    std::size_t pipe_bytes = 0;
    bool ignore_sigpipe = false;
};

bool parse_sink(const std::string& text, Sink& sink) {
    std::vector<std::string> w = split_words(text);
    if (w.size() == 1 && w[0] == "full") sink.kind = Sink::full;
    else if (w.size() == 1 && w[0] == "closed") sink.kind = Sink::closed;
    else if (w.size() == 3 && w[0] == "pipe" && (w[2] == "ignore" || w[2] == "default")) {
        sink.kind = Sink::pipe;
        sink.pipe_bytes = std::strtoul(w[1].c_str(), nullptr, 10);
        sink.ignore_sigpipe = w[2] == "ignore";
    } else {
        return false;
    }
    return true;
}

// Reads up to `count` bytes from the pipe, giving up at the deadline.
std::string read_pipe(int fd, std::size_t count, std::chrono::steady_clock::time_point deadline) {
    std::string got;
    char buf[4096];
    while (got.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

Outcome run_one(const Target& target, const std::string& dir, const std::vector<std::string>& args,
                const Sink& sink) {
    Outcome o;
    std::string work = dir + "/work";
    int pipe_fds[2] = {-1, -1};
    if (sink.kind == Sink::pipe && pipe(pipe_fds) != 0) {
        std::perror("pipe");
        o.status = -1;
        return o;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        int in = open((dir + "/stdin").c_str(), O_RDONLY);
        int out = -1;
        if (sink.kind == Sink::file) out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else if (sink.kind == Sink::full) out = open("/dev/full", O_WRONLY);
        else if (sink.kind == Sink::pipe) out = pipe_fds[1];
        int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || (out < 0 && sink.kind != Sink::closed) || err < 0) _exit(126);
        dup2(in, 0);
        if (sink.kind == Sink::closed) close(1);
        else dup2(out, 1);
        dup2(err, 2);
        if (sink.kind == Sink::pipe) {
            close(pipe_fds[0]);
            close(pipe_fds[1]);
            signal(SIGPIPE, sink.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        }
        std::vector<char*> argv;
        for (const std::string& w : target.emulator) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(const_cast<char*>(target.emulator.empty() ? "qorn" : target.qorn.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (target.emulator.empty()) execv(target.qorn.c_str(), argv.data());
        else execvp(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    if (sink.kind == Sink::pipe) {
        close(pipe_fds[1]);
        o.out = read_pipe(pipe_fds[0], sink.pipe_bytes, deadline);
        close(pipe_fds[0]);
    }
    int wstatus = 0;
    for (;;) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            o.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) {
        o.signaled = true;
        o.status = 128 + WTERMSIG(wstatus);
    }
    if (sink.kind == Sink::file) o.out = read_file(dir + "/stdout");
    o.err = read_file(dir + "/stderr");
    return o;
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
    std::vector<std::string> args = {"prog"};
    std::string stdin_text, raw_out, want_err;
    int want_status = 0;
    bool want_signal = false;
    Sink sink;
    bool ok = true;
    for (const Section& s : c.sections) {
        if (s.kind == "args") args = split_words(s.content);
        else if (s.kind == "file") ok = write_file(dir + "/work/" + s.name, s.content) && ok;
        else if (s.kind == "stdin") stdin_text = s.content;
        else if (s.kind == "stdout") raw_out = s.content;
        else if (s.kind == "stderr") want_err = with_line_ends(s.content, target.crlf);
        else if (s.kind == "status") {
            // "signal N": the run must end by signal N.
            want_signal = starts_with(s.content, "signal ");
            want_status = std::atoi(s.content.c_str() + (want_signal ? 7 : 0)) + (want_signal ? 128 : 0);
        } else if (s.kind == "sink") {
            if (!parse_sink(s.content, sink)) {
                std::printf("FAIL %s (line %d): bad sink '%s'\n", c.name.c_str(), c.line, s.content.c_str());
                ok = false;
            }
        }
        else {
            std::printf("FAIL %s (line %d): unknown section '%s'\n", c.name.c_str(), c.line, s.kind.c_str());
            ok = false;
        }
    }
    std::error_code ec;
    if (sink.kind == Sink::pipe && !sink.ignore_sigpipe && !target.sigpipe) {
        std::filesystem::remove_all(dir, ec);
        std::printf("SKIP %s (line %d): no SIGPIPE on this target\n", c.name.c_str(), c.line);
        return ok ? Verdict::skipped : Verdict::failed;
    }
    const std::string want_out = with_line_ends(raw_out, target.crlf);
    if (target.crlf && sink.kind == Sink::pipe) {
        const std::string taken = raw_out.substr(0, sink.pipe_bytes);
        sink.pipe_bytes += static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n'));
    }
    ok = write_file(dir + "/stdin", stdin_text) && ok;
    Outcome got = run_one(target, dir, args, sink);
    std::filesystem::remove_all(dir, ec);
    if (!ok) return Verdict::failed;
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
                 "usage: e2e_runner [--line-end lf|crlf] [--sigpipe yes|no] [--emulator WORD]... "
                 "QORN CASES [NAME-SUBSTRING]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    Target target;
    int arg = 1;
    for (; arg + 1 < argc && starts_with(argv[arg], "--"); arg += 2) {
        const std::string option = argv[arg], value = argv[arg + 1];
        if (option == "--emulator") target.emulator.push_back(value);
        else if (option == "--line-end" && (value == "lf" || value == "crlf")) target.crlf = value == "crlf";
        else if (option == "--sigpipe" && (value == "yes" || value == "no")) target.sigpipe = value == "yes";
        else usage();
    }
    if (argc - arg < 2) usage();
    std::error_code ec;
    target.qorn = std::filesystem::absolute(argv[arg], ec).string();
    const char* cases_file = argv[arg + 1];
    std::vector<Case> cases = parse_cases(read_file(cases_file));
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
