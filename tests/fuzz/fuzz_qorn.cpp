// libFuzzer target: loads an arbitrary actfile and runs it over a small
// input, the whole program in one process. The fuzz input is the actfile,
// optionally followed by a 0xFF byte and the text of the input file. A
// first byte of 1 or 2 is taken off and runs qorn with that many -d, so the
// traced paths are fuzzed too.
//
// qorn ends through end_program; here the end hook jumps back to the
// harness instead, and every run starts from reset_state. Each run gets a
// thread with a large stack, as the real program does.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "driver.h"

namespace {

std::jmp_buf run_end;
std::string dir;
int debug_flags = 0;

[[noreturn]] void jump_back(int) { std::longjmp(run_end, 1); }

// A run's files go as soon as it ends, and the directory with the last of
// them when the job ends through exit; a job that libFuzzer ends at once
// (a time-out) leaves at most an empty directory or one run's files.
void remove_files() {
    std::remove((dir + "/prog").c_str());
    std::remove((dir + "/in").c_str());
}

void remove_directory() {
    remove_files();
    rmdir(dir.c_str());
}

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void* run_thread(void*) {
    static char name[] = "qorn";
    static char debug[] = "-d";
    static std::string prog, in;
    prog = dir + "/prog";
    in = dir + "/in";
    char* argv[6] = {name};
    int argc = 1;
    for (int i = 0; i < debug_flags; ++i) argv[argc++] = debug;
    argv[argc++] = prog.data();
    argv[argc++] = in.data();
    if (setjmp(run_end) == 0) qorn::run_qorn(argc, argv);
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (dir.empty()) {
        // Each run writes its two files afresh: in memory where the machine
        // has a tmpfs, which halves the time of a run against a disk.
        char tmpl[] = "/dev/shm/qorn-fuzz-XXXXXX";
        char disk_tmpl[] = "/tmp/qorn-fuzz-XXXXXX";
        if (access("/dev/shm", W_OK) == 0 && mkdtemp(tmpl)) dir = tmpl;
        else if (mkdtemp(disk_tmpl)) dir = disk_tmpl;
        else std::abort();
        std::atexit(remove_directory);
        qorn::end_hook = jump_back;
        // What the programs print is of no use here, and a program that
        // prints without end would make one line of the fuzzer's job log so
        // long that the fuzzer itself runs out of memory reading it back.
        const int null_out = open("/dev/null", O_WRONLY);
        if (null_out < 0 || dup2(null_out, STDOUT_FILENO) < 0) std::abort();
        close(null_out);
    }
    debug_flags = size > 0 && (data[0] == 1 || data[0] == 2) ? data[0] : 0;
    if (debug_flags) {
        ++data;
        --size;
    }
    const void* sep = std::memchr(data, 0xFF, size);
    std::size_t act = sep ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sep) - data) : size;
    static const std::uint8_t default_input[] = "alpha beta 12\n\nx:y:z gamma\r\nlast line";
    write_file(dir + "/prog", data, act);
    if (sep) write_file(dir + "/in", data + act + 1, size - act - 1);
    else write_file(dir + "/in", default_input, sizeof default_input - 1);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{256} << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_thread, nullptr) != 0) std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    remove_files();
    return 0;
}
