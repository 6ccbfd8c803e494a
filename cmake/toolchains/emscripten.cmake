# WebAssembly with emscripten (Debian's package), for the playground page:
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake
#   cmake --build build-web    # the page in build-web/web/, then qorn-VERSION-web.zip with cpack
# emscripten's own platform file does the work; its linker runs a
# JavaScript optimiser that needs Debian's node-acorn, found through
# NODE_PATH, so every link is started with it set.
if(DEFINED ENV{EMSCRIPTEN})
  set(EMSCRIPTEN_ROOT_PATH $ENV{EMSCRIPTEN})
else()
  set(EMSCRIPTEN_ROOT_PATH /usr/share/emscripten)
endif()
include(${EMSCRIPTEN_ROOT_PATH}/cmake/Modules/Platform/Emscripten.cmake)

set(QORN_NODE_PATH /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH} AND NOT "$ENV{NODE_PATH}" STREQUAL "")
  string(PREPEND QORN_NODE_PATH "$ENV{NODE_PATH}:")
endif()
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${QORN_NODE_PATH})
