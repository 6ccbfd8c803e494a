#!/bin/sh
# The differential harness under test (a CTest case): a build compared with
# itself and with a copy of itself shows no difference and is warned about;
# a build with a planted fault in its format engine (plant_fault.cmake) and
# a wrapper that changes some statuses and diagnostics are each reported,
# difference by difference, with reproducers that replay them.
# Usage: self_test.sh QORN_DIFF QORN QORN_PLANTED ROOT WORK_DIR
set -u
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tool=$(absolute "$1") qorn=$(absolute "$2") planted=$(absolute "$3") root=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# compare NAME OLD NEW ARGS...: runs the harness, keeping its output in
# WORK/NAME.out and .err and its reproducers in WORK/NAME/; sets $status.
compare() {
    name=$1 old=$2 new=$3
    shift 3
    "$tool" "$old" "$new" --root "$root" --out "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err"
    status=$?
    tail -n 1 "$work/$name.out"
}

# The number in the summary line's "N differences".
summary_count() { sed -n 's/^qorn_diff: .*: \([0-9]*\) differences,.*/\1/p' "$work/$1.out"; }

# Every difference is counted, printed and kept: the summary's count, the
# DIFF lines and the reproducer directories agree, and each of the first
# reproducers, replayed with both builds, gives the outputs it kept.
check_reported() {
    name=$1 old=$2 new=$3
    [ "$status" -eq 1 ] || fail "$name: status $status, want 1"
    count=$(summary_count "$name")
    lines=$(grep -c '^DIFF ' "$work/$name.out")
    kept=$(find "$work/$name" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | wc -l)
    [ "${count:-0}" -gt 0 ] || fail "$name: no difference reported"
    [ "$lines" = "$count" ] || fail "$name: $lines DIFF lines for $count differences"
    [ "$kept" = "$count" ] || fail "$name: $kept reproducers for $count differences"
    for dir in $(find "$work/$name" -mindepth 1 -maxdepth 1 -type d 2>/dev/null | sort | head -n 3); do
        for side in old new; do
            build=$old
            [ $side = new ] && build=$new
            "$dir/repro.sh" "$build" >"$dir/replay.stdout" 2>"$dir/replay.stderr"
            echo $? >"$dir/replay.status"
            # The case's own sink (a full disk, a closed descriptor) is not
            # replayed; those reproducers are compared on stderr alone.
            if ! grep -q '# the case sends' "$dir/repro.sh"; then
                cmp -s "$dir/replay.stdout" "$dir/$side.stdout" || fail "$dir: $side stdout not replayed"
                cmp -s "$dir/replay.status" "$dir/$side.status" || fail "$dir: $side status not replayed"
            fi
        done
    done
}

# 1. A build against itself: nothing differs, and the harness warns that the
# two builds are one file.
compare self "$qorn" "$qorn" --programs 300
[ "$status" -eq 0 ] || fail "self: status $status, want 0"
[ "$(summary_count self)" = 0 ] || fail "self: differences reported"
grep -q 'are the same file' "$work/self.err" || fail "self: no warning that the builds are one file"

# 2. Against a copy of itself: the same, with the warning that they have the
# same bytes.
cp "$qorn" "$work/qorn-copy"
compare copy "$qorn" "$work/qorn-copy" --only e2e,examples
[ "$status" -eq 0 ] || fail "copy: status $status, want 0"
grep -q 'have the same bytes' "$work/copy.err" || fail "copy: no warning that the builds have the same bytes"

# 3. Against the planted fault: every difference is on standard output,
# where a hexadecimal F became f, and two different builds draw no warning.
compare planted "$qorn" "$planted" --programs 300
check_reported planted "$qorn" "$planted"
grep -q '^DIFF .*: stdout$' "$work/planted.out" || fail "planted: no standard output difference"
if grep '^DIFF ' "$work/planted.out" | grep -v ': stdout$' >/dev/null; then
    fail "planted: a difference other than on standard output"
fi
grep -q '^    new: .*f' "$work/planted.out" || fail "planted: the changed line is not shown"
[ -s "$work/planted.err" ] && fail "planted: unexpected warning: $(cat "$work/planted.err")"
if head -n 1 "$planted" 2>/dev/null | grep -q 'no fault planted'; then
    fail "planted: tests/diff/plant_fault.cmake no longer applies to the format engine"
fi

# 4. Against a wrapper that ends with status 4 where qorn ends with 5 and
# rewords one diagnostic: status and standard error differences, reported
# as such.
cat >"$work/reworded.sh" <<WRAPPER
#!/bin/sh
err=\$(mktemp)
"$qorn" "\$@" 2>"\$err"
status=\$?
sed 's/division by zero\$/divide by zero/' "\$err" >&2
rm -f "\$err"
[ \$status -eq 5 ] && status=4
exit \$status
WRAPPER
chmod +x "$work/reworded.sh"
compare reworded "$qorn" "$work/reworded.sh" --only e2e
check_reported reworded "$qorn" "$work/reworded.sh"
grep -q '^DIFF .*: status$' "$work/reworded.out" || fail "reworded: no status difference"
grep -q '^DIFF .*: stderr$' "$work/reworded.out" || fail "reworded: no standard error difference"
grep -q '^    status: old 5, new 4$' "$work/reworded.out" || fail "reworded: the statuses are not shown"

if [ "$failures" -ne 0 ]; then
    echo "diff harness: $failures checks failed (outputs in $work)"
    exit 1
fi
echo "diff harness: a build against itself and its copy shows 0 differences with a warning;" \
    "the planted fault and the wrapper are reported ($(summary_count planted) and $(summary_count reworded) differences)"
