// The benchmark's runner: starts one command with stdin from /dev/null and
// stdout to a file, and writes its wall time, peak resident size and status.
//
// Usage: timer RESULT_FILE TIMEOUT_SECONDS OUT_FILE PROGRAM [ARG ...]
// RESULT_FILE receives one line: "seconds peak_kb status", the status being
// the exit status, 128 + the signal, or -1 when the timeout killed it.
//
// It is a process of its own, kept small, because Linux counts the peak
// resident size of the process that started a command towards that
// command's own peak (the forked or shared address space it was executed
// from); this program's own size, about a megabyte, is the floor of every
// reading, as it is for GNU time's %M.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: timer RESULT_FILE TIMEOUT_SECONDS OUT_FILE PROGRAM [ARG ...]\n", stderr);
        return 2;
    }
    double timeout = std::atof(argv[2]);
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = vfork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        close(in);
        close(out);
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    if (pid < 0) return 2;

    auto whole = static_cast<time_t>(timeout);
    timespec limit{whole, static_cast<long>((timeout - static_cast<double>(whole)) * 1e9)};
    bool timed_out = false;
    for (;;) {
        int sig = sigtimedwait(&chld, nullptr, &limit);
        if (sig == SIGCHLD) break;
        if (sig < 0 && errno == EINTR) continue;
        timed_out = true;
        kill(pid, SIGKILL);
        break;
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    int wstatus = 0;
    rusage usage{};
    while (wait4(pid, &wstatus, 0, &usage) < 0 && errno == EINTR) {
    }

    double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                     static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    int status = timed_out ? -1 : WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    FILE* f = std::fopen(argv[1], "w");
    if (f == nullptr) return 2;
    std::fprintf(f, "%.6f %ld %d\n", seconds, usage.ru_maxrss, status);
    return std::fclose(f) == 0 ? 0 : 2;
}
