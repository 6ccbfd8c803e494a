// Program entry: runs qorn on a thread with a large stack, so that deeply
// nested expressions and statements, which the interpreter evaluates by
// recursion, never depend on the size of the platform's main stack.
#include <pthread.h>

#include "driver.h"

namespace {

struct Arguments {
    int argc;
    char** argv;
};

void* run_thread(void* arg) {
    auto* a = static_cast<Arguments*>(arg);
    qorn::run_qorn(a->argc, a->argv);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t stack_size = std::size_t{1} << 30;  // reserved, touched only as used
    Arguments args{argc, argv};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_t thread;
    if (pthread_attr_setstacksize(&attr, stack_size) != 0 ||
        pthread_create(&thread, &attr, run_thread, &args) != 0) {
        qorn::run_qorn(argc, argv);  // fall back to the main stack
    }
    pthread_join(thread, nullptr);
    return 0;  // not reached: run_qorn ends the program
}
