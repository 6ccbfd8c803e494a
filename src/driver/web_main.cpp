// Program entry of the WebAssembly build, which the playground page runs
// in a Web Worker. A worker's program has no threads of its own (they
// would need a page served with cross-origin isolation), so qorn runs on
// the main stack: the engine's call stack holds the interpreter's
// recursion, and the link sets the size of the stack in linear memory
// (web/CMakeLists.txt). Everything else is the native program's.
#include "driver.h"

int main(int argc, char** argv) {
    qorn::run_qorn(argc, argv);  // ends the program through end_program
}
