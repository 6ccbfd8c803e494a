# Linux on 64-bit Arm, run under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QORN_TRIPLE aarch64-linux-gnu)
set(QORN_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
