#!/bin/sh
# Builds qorn (Release, unless BUILD_DIR is already configured otherwise) and
# the benchmark programs, then runs every workload and prints the table.
# Usage: bench/run.sh [BUILD_DIR] [--rounds N] [--timeout SECONDS] [--only NAME,NAME]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-bench}
[ $# -gt 0 ] && shift

[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -G Ninja >/dev/null
cmake --build "$build" --target qorn >/dev/null

work="$build/bench"
mkdir -p "$work"
c++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$work/bench" "$here/bench.cpp"
c++ -std=c++20 -O2 -Wall -Wextra -Werror -Wl,--as-needed -o "$work/timer" "$here/timer.cpp"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | cut -c2-)
type=$(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "machine: $(nproc) cpus, $cpu, load average $(cut -d" " -f1-3 /proc/loadavg); qorn $commit, $type build"
echo
exec "$work/bench" "$build/qorn" "$work" "$@"
