# Shared by the Linux cross toolchains: Debian's cross compiler for the
# triple QORN_TRIPLE, the target's libraries and headers under
# /usr/QORN_TRIPLE, the build machine's programs. Programs are linked
# statically, so qemu-user runs them without the target's shared libraries
# (no -L, no sysroot) and CTest runs every test through it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${QORN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QORN_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${QORN_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QORN_EMULATOR})
