#!/bin/sh
# Compares two builds of qorn byte for byte over the end-to-end cases, the
# examples, the fuzz seeds and generated programs (tests/README.md).
# Usage: tests/diff/run.sh OLD_QORN NEW_QORN [--programs N] [--seed S] [--jobs J]
#            [--timeout MS] [--corpus DIR]... [--out DIR] [--only KINDS]
#        tests/diff/run.sh --write-seeds DIR   (the fuzz seeds of the e2e cases)
# Builds the harness into build-diff/ when its sources are newer than it;
# reproducers of differences go to build-diff/differences unless --out says
# otherwise.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
tool_dir=${QORN_DIFF_BUILD:-$root/build-diff}
tool=$tool_dir/qorn_diff

if [ $# -lt 2 ]; then
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi

mkdir -p "$tool_dir"
if [ ! -x "$tool" ] || [ -n "$(find "$here" "$root/tests/e2e/cases.h" -newer "$tool" \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)" ]; then
    ${CXX:-c++} -std=c++20 -O2 -Wall -Wextra -pthread -o "$tool" \
        "$here/harness.cpp" "$here/generate.cpp"
fi
if [ "$1" = --write-seeds ]; then
    exec "$tool" --write-seeds "$2" --root "$root"
fi
old=$1 new=$2
shift 2
exec "$tool" "$old" "$new" --root "$root" --out "$tool_dir/differences" "$@"
