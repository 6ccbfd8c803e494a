// The case-file format of the end-to-end tables (README.md beside this
// file) and the way one case is run: the parser that turns a .cases file
// into cases and the run of qorn in a case's directory, shared by the
// end-to-end runner and the differential harness so that both read and
// run the tables exactly alike.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

struct Section {
    std::string kind;
    std::string name;
    bool noeol = false;
    bool esc = false;
    std::size_t times = 1;  // the content, repeated
    std::string content;
};

struct Case {
    std::string name;
    int line = 0;
    std::vector<Section> sections;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

inline int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::string unescape(const std::string& s) {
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

inline std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::istringstream in(s);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

inline bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Splits a case file into cases; lines before the first case are comments.
inline std::vector<Case> parse_cases(const std::string& text) {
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
                else if (words[i] == "times" && i + 1 < words.size()) {
                    const std::string& n = words[++i];
                    std::from_chars(n.data(), n.data() + n.size(), s.times);
                }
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
            if (s.times != 1) {
                std::string once;
                once.swap(s.content);
                for (std::size_t k = 0; k < s.times; ++k) s.content += once;
            }
        }
    }
    return cases;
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

inline bool parse_sink(const std::string& text, Sink& sink) {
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
inline std::string read_pipe(int fd, std::size_t count, std::chrono::steady_clock::time_point deadline) {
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

// Runs qorn inside dir/work with dir/stdin as standard input, leaving its
// standard error in dir/stderr and, for a file sink, its standard output in
// dir/stdout. A run still going after timeout_ms is killed; a nonzero
// output_limit caps each output file at that many bytes (the write past it
// kills the run with SIGXFSZ, and leaves no core). A cross-built qorn runs
// through the emulator's words, found on the PATH. Everything the child
// needs is made before the fork, so a caller with several threads is safe.
inline Outcome run_qorn(const std::string& qorn, const std::string& dir, const std::vector<std::string>& args,
                        const Sink& sink, int timeout_ms, rlim_t output_limit,
                        const std::vector<std::string>& emulator = {}) {
    Outcome o;
    const std::string work = dir + "/work", in_path = dir + "/stdin", out_path = dir + "/stdout",
                      err_path = dir + "/stderr";
    std::vector<char*> argv;
    for (const std::string& w : emulator) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(emulator.empty() ? "qorn" : qorn.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (sink.kind == Sink::pipe && pipe(pipe_fds) != 0) {
        std::perror("pipe");
        o.status = -1;
        return o;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = -1;
        if (sink.kind == Sink::file) out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        else if (sink.kind == Sink::full) out = open("/dev/full", O_WRONLY);
        else if (sink.kind == Sink::pipe) out = pipe_fds[1];
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        if (output_limit) {
            struct rlimit limit = {output_limit, output_limit}, no_core = {0, 0};
            setrlimit(RLIMIT_FSIZE, &limit);
            setrlimit(RLIMIT_CORE, &no_core);
        }
        if (emulator.empty()) execv(qorn.c_str(), argv.data());
        else execvp(argv[0], argv.data());
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (sink.kind == Sink::pipe) {
        close(pipe_fds[1]);
        o.out = read_pipe(pipe_fds[0], sink.pipe_bytes, deadline);
        close(pipe_fds[0]);
    }
    int wstatus = 0;
    for (auto pause = std::chrono::microseconds(100);; pause = std::min(pause * 2, std::chrono::microseconds(2000))) {
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            o.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    if (WIFEXITED(wstatus)) o.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) {
        o.signaled = true;
        o.status = 128 + WTERMSIG(wstatus);
    }
    if (sink.kind == Sink::file) o.out = read_file(out_path);
    o.err = read_file(err_path);
    return o;
}

// What a case gives qorn and what it expects back, read from its sections.
struct Parts {
    std::vector<std::string> args = {"prog"};
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string stdin_text, want_out, want_err;
    int want_status = 0;
    bool want_signal = false;     // the status is 128 + the signal that must end the run
    Sink sink;
    std::string system;           // "posix" or "windows": the case runs only there; empty: everywhere
    std::string bad_sink;         // a sink section that names no sink
    std::string unknown_section;  // the first section kind the format lacks
};

inline Parts case_parts(const Case& c) {
    Parts p;
    for (const Section& s : c.sections) {
        if (s.kind == "args") p.args = split_words(s.content);
        else if (s.kind == "file") p.files.emplace_back(s.name, s.content);
        else if (s.kind == "stdin") p.stdin_text = s.content;
        else if (s.kind == "stdout") p.want_out = s.content;
        else if (s.kind == "stderr") p.want_err = s.content;
        else if (s.kind == "status") {
            // "signal N": the run must end by signal N.
            p.want_signal = starts_with(s.content, "signal ");
            p.want_status = std::atoi(s.content.c_str() + (p.want_signal ? 7 : 0)) + (p.want_signal ? 128 : 0);
        } else if (s.kind == "system") {
            p.system = s.content.substr(0, s.content.find('\n'));
        } else if (s.kind == "sink") {
            if (!parse_sink(s.content, p.sink) && p.bad_sink.empty()) p.bad_sink = s.content;
        } else if (p.unknown_section.empty()) p.unknown_section = s.kind;
    }
    return p;
}

}  // namespace e2e
