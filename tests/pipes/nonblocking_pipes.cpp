// Runs qorn with a standard output, then a standard input, that a parent
// has left non-blocking, each a pipe whose other end is slow: a write that
// would block, or a read that finds nothing yet, must wait, so that every
// byte arrives and the run ends as it would on a blocking pipe.
//
//   nonblocking_pipes QORN
//
// Exit status 0 when both runs are right; otherwise each failure is told on
// standard error and the status is 1.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string work_dir;

std::string write_file(const std::string& name, const std::string& text) {
    const std::string path = work_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

std::string read_file(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    std::fclose(f);
    return text;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Starts qorn on the actfile with the given descriptors as its standard
// input and output; standard error goes to a file of the work directory.
pid_t start_qorn(const char* qorn, const std::string& actfile, int in, int out, const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // This program ignores SIGPIPE (a qorn that stops reading early must
    // not end it); qorn gets the signal at its default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(qorn), const_cast<char*>(actfile.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, qorn, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s\n", qorn);
        std::exit(2);
    }
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool check(const char* what, bool ok, const std::string& detail) {
    if (!ok) std::fprintf(stderr, "FAIL %s: %s\n", what, detail.c_str());
    return ok;
}

// Output far larger than the pipe and qorn's buffer, read only after a
// pause and then in small pieces, so that qorn's writes meet a full pipe.
bool slow_reader_of_nonblocking_output(const char* qorn) {
    const std::string actfile = write_file(
        "out.act", "BEGIN { while (i < 30000) { printf(\"%d is a line of output\\n\", i); i++; } }\n");
    std::string want;
    for (int i = 0; i < 30000; ++i) want += std::to_string(i) + " is a line of output\n";
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return check("output", false, "no pipe");
    set_nonblocking(fds[1]);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const std::string err_path = work_dir + "/out.err";
    const pid_t pid = start_qorn(qorn, actfile, null_in, fds[1], err_path);
    close(null_in);
    close(fds[1]);
    pause_ms(300);
    std::string got;
    char block[1024];
    for (int reads = 0;; ++reads) {
        const ssize_t n = read(fds[0], block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(block, static_cast<std::size_t>(n));
        if (reads < 100) pause_ms(2);
    }
    close(fds[0]);
    const int status = wait_status(pid);
    const std::string err = read_file(err_path);
    bool ok = check("output: status", status == 0, std::to_string(status));
    ok = check("output: standard error", err.empty(), err) && ok;
    ok = check("output: bytes", got == want,
               std::to_string(got.size()) + " bytes of " + std::to_string(want.size()) + ", or different ones") &&
         ok;
    return ok;
}

// Input that arrives only after a pause and then in pieces with pauses
// between them, so that qorn's reads find the pipe empty.
bool slow_writer_to_nonblocking_input(const char* qorn) {
    const std::string actfile = write_file("in.act", "{ n++; m = m + NF; } END { printf(\"%d %d\\n\", n, m); }\n");
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return check("input", false, "no pipe");
    set_nonblocking(fds[0]);
    const std::string out_path = work_dir + "/in.out";
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string err_path = work_dir + "/in.err";
    const pid_t pid = start_qorn(qorn, actfile, fds[0], out, err_path);
    close(out);
    close(fds[0]);
    pause_ms(300);
    const std::string line = "two words\n";
    for (int i = 0; i < 2000; ++i) {
        if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        if (i % 100 == 0) pause_ms(20);
    }
    close(fds[1]);
    const int status = wait_status(pid);
    const std::string got = read_file(out_path);
    const std::string err = read_file(err_path);
    bool ok = check("input: status", status == 0, std::to_string(status));
    ok = check("input: standard error", err.empty(), err) && ok;
    ok = check("input: records counted", got == "2000 4000\n", got) && ok;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nonblocking_pipes QORN\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qorn-pipes-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a work directory\n");
        return 2;
    }
    work_dir = pattern;
    std::signal(SIGPIPE, SIG_IGN);
    bool ok = slow_reader_of_nonblocking_output(argv[1]);
    ok = slow_writer_to_nonblocking_input(argv[1]) && ok;
    for (const char* name : {"out.act", "out.err", "in.act", "in.out", "in.err"}) {
        std::remove((work_dir + "/" + name).c_str());
    }
    rmdir(work_dir.c_str());
    return ok ? 0 : 1;
}
