# Linux on IBM Z, a big-endian host, run under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QORN_TRIPLE s390x-linux-gnu)
set(QORN_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
