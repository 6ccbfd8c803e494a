// Program entry: runs qorn on a thread with a large stack, so that deeply
// nested expressions and statements, which the interpreter evaluates by
// recursion, never depend on the size of the platform's main stack.
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <cstddef>
#include <cstdint>
#if defined(_WIN32)
#include <string>
#include <string_view>
#include <vector>
#endif

#include "driver.h"
#if defined(_WIN32)
#include "input.h"
#endif

#if defined(__MINGW32__)
// The C runtime expands the wildcards of the arguments (todo-*.txt) into
// the names of the files they match before wmain sees them, as Windows
// programs have it; an argument that matches no file stays as written.
extern "C" {
int _dowildcard = -1;
}
#endif

namespace {

constexpr std::size_t stack_size = std::size_t{1} << 30;  // reserved, touched only as used

struct Arguments {
    int argc;
    char** argv;
};

#if defined(_WIN32)

// Windows commits a thread's whole stack unless told the size is only to
// be reserved.
unsigned __stdcall run_thread(void* arg) {
    auto* a = static_cast<Arguments*>(arg);
    qorn::run_qorn(a->argc, a->argv);
}

bool run_on_large_stack(Arguments& args) {
    const std::uintptr_t thread = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_thread, &args,
                                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == 0) return false;
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    return true;
}

#else

void* run_thread(void* arg) {
    auto* a = static_cast<Arguments*>(arg);
    qorn::run_qorn(a->argc, a->argv);
}

bool run_on_large_stack(Arguments& args) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    if (pthread_attr_setstacksize(&attr, stack_size) != 0 ||
        pthread_create(&thread, &attr, run_thread, &args) != 0) {
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}

#endif

int run(int argc, char** argv) {
    Arguments args{argc, argv};
    if (!run_on_large_stack(args)) qorn::run_qorn(argc, argv);  // fall back to the main stack
    return 0;  // not reached: run_qorn ends the program
}

}  // namespace

#if defined(_WIN32)

// The wide entry point (linked with -municode): Windows gives the
// arguments in UTF-16, and qorn takes them as UTF-8, which holds every
// name, where the byte-string arguments of main would come through the
// ANSI code page and lose what it cannot write.
int wmain(int argc, wchar_t** wide_argv) {
    std::vector<std::string> texts;
    std::vector<char*> argv;
    texts.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        const std::wstring_view wide{wide_argv[i]};
        texts.push_back(qorn::utf8_from_utf16(std::u16string(wide.begin(), wide.end())));
    }
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}

#else

int main(int argc, char** argv) { return run(argc, argv); }

#endif
