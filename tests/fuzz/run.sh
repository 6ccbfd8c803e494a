#!/usr/bin/env bash
# Fuzzes qorn: builds the libFuzzer target (fuzz_qorn.cpp) with
# AddressSanitizer and UndefinedBehaviorSanitizer in its own build directory
# and runs it for a while, seeded from the actfiles of the end-to-end cases,
# with a dictionary of the language's tokens (qorn.dict).
# Usage: tests/fuzz/run.sh [SECONDS]   (default 120; build in build-fuzz/, or
#        in $QORN_FUZZ_BUILD)
#
# Runs the fuzzer in fork mode, so that an input that loops or runs out of
# memory by design (a while loop that never ends is a valid program) only
# costs its job and the run goes on. A crash does fail: a sanitizer report,
# an abort or a deadly signal, and a leak of host memory. The input that
# crashed is printed in base64 with the report it gives, so that it can be
# taken from the log and replayed with: build-fuzz/fuzz_qorn FILE
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-120}
build=${QORN_FUZZ_BUILD:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQORN_FUZZ=ON -DQORN_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target fuzz_qorn

rm -rf "$build/seeds" "$build/artifacts" "$build"/fuzz-*.log
mkdir -p "$build/corpus" "$build/artifacts"
"$root/tests/diff/run.sh" --write-seeds "$build/seeds"

jobs=$(nproc)
((jobs > 4)) && jobs=4
cd "$build"
status=0
./fuzz_qorn -fork="$jobs" -dict="$root/tests/fuzz/qorn.dict" -ignore_timeouts=1 -ignore_ooms=1 -ignore_crashes=0 -timeout=10 \
    -rss_limit_mb=2048 -max_total_time="$seconds" -artifact_prefix=artifacts/ \
    corpus seeds >fuzz.log 2>&1 || status=$?

# In fork mode libFuzzer ends with the status of its last job, ignored
# time-outs included, so the verdict comes from its log and its artifacts:
# the run must have reached its normal end with no crash counted and none
# kept.
crashes=$(find artifacts -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'deadly*' \) | sort)
counted=$(grep -a -o 'oom/timeout/crash: [0-9]*/[0-9]*/[0-9]*' fuzz.log | tail -n 1 | sed 's|.*/||')
if ! grep -a -q 'INFO: exiting:' fuzz.log || [ -n "$crashes" ] || [ "${counted:-0}" != 0 ]; then
    echo "fuzzing failed (libFuzzer status $status); the end of its log:"
    tail -n 60 fuzz.log
    for input in $crashes; do
        echo "=== reproducer $input (base64; replay: fuzz_qorn FILE):"
        base64 "$input"
        echo "=== its report:"
        ./fuzz_qorn "$input" 2>&1 | tail -n 60 || true
    done
    echo "fuzz: 0 passed, 1 failed"
    exit 1
fi
grep -a -E '^#[0-9]+: cov' fuzz.log | tail -n 1 || true
echo "fuzzing: no crash in ${seconds} s ($jobs jobs, $(find corpus -type f | wc -l) inputs in the corpus," \
    "$(find artifacts -type f -name 'timeout-*' | wc -l) time-outs and" \
    "$(find artifacts -type f -name 'oom-*' | wc -l) out-of-memory inputs ignored)"
echo "fuzz: 1 passed, 0 failed"
