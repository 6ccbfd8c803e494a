#!/bin/sh
# Builds qorn (Release, unless BUILD_DIR is already configured otherwise) and
# the benchmark programs, then runs every workload and prints the table.
# Usage: bench/run.sh [BUILD_DIR] [--readme] [--rounds N] [--timeout SECONDS] [--only NAME,NAME]
# With --readme the table, with its line about the machine, also replaces
# the one in README.md's Speed section.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$root/build-bench
case ${1:-} in
    ''|--*) ;;
    *) build=$1; shift ;;
esac
readme=
if [ "${1:-}" = --readme ]; then
    readme=$root/README.md
    shift
fi

[ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -G Ninja >/dev/null
cmake --build "$build" --target qorn >/dev/null

work="$build/bench"
mkdir -p "$work"
c++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$work/bench" "$here/bench.cpp"
c++ -std=c++20 -O2 -Wall -Wextra -Werror -Wl,--as-needed -o "$work/timer" "$here/timer.cpp"

cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | cut -c2-)
type=$(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)
type=${type:-Release}  # the project's default when none was given
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
table=$work/table.md
{
    echo "machine: $(nproc) cpus, $cpu, load average $(cut -d" " -f1-3 /proc/loadavg); qorn $commit, $type build"
    echo
    "$work/bench" "$build/qorn" "$work" "$@"
} >"$table"
cat "$table"
[ -n "$readme" ] || exit 0

# The table goes between the two marker lines of README.md.
start='<!-- bench/run.sh --readme writes from here -->'
end='<!-- bench/run.sh --readme writes up to here -->'
grep -qxF "$start" "$readme" && grep -qxF "$end" "$readme" || {
    echo "run.sh: $readme has no bench markers" >&2
    exit 1
}
awk -v start="$start" -v end="$end" -v table="$table" '
    $0 == start { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }
' "$readme" >"$readme.new"
mv "$readme.new" "$readme"
echo "run.sh: the table is in $readme" >&2
