#!/bin/sh
# The check behind --lint must meet the errors that a run meets. Over many
# small generated actions, each run once with no input and once with
# --lint: a run that stops with a syntax or usage error (status 4) must
# have --lint report an error that stops a run; in actions of plain
# statements, which all run, --lint must report one only when the run
# stops. Actions the loader refuses are passed over (--lint reports those
# as a run does).
#   lint_agrees.sh QORN WORKDIR COUNT SEED [EMULATOR ...]
set -u
qorn=$1 work=$2 count=$3 seed=$4
shift 4
mkdir -p "$work" && rm -f "$work"/*.act
printf 'x y\nz w\n' > "$work/input"

# NAME-plain-N.act: plain statements; NAME-flow-N.act: with if, while,
# blocks and patterns. Nothing writes through a computed address or
# divides, so a run can stop only at what the forms hold.
python3 "$(dirname "$0")/lint_programs.py" actions "$work" "$count" "$seed"

# The findings that name an error at which a run stops.
q="'"
stopping="warning: (syntax error|missing|empty pattern|unexpected end|mismatched|${q}=${q} needs|${q}&${q} operator|pre ${q}|post ${q}|${q}\\[\\]${q} needs|no ${q};${q}|break outside)"
# A generated loop may never end: such a run is stopped and passed over.
limit=
command -v timeout >/dev/null && limit="timeout 10"
status=0
checked=0
for program in "$work"/*.act; do
    lint=$("$@" "$qorn" --lint "$program" 2>&1)
    lint_status=$?
    [ $lint_status -le 1 ] || continue
    $limit "$@" "$qorn" "$program" "$work/input" </dev/null >/dev/null 2>"$work/run.err"
    run_status=$?
    [ $run_status -eq 124 ] && continue
    checked=$((checked + 1))
    if printf '%s\n' "$lint" | grep -Eq "$stopping"; then stops=yes; else stops=no; fi
    case "$program" in
    */plain-*) if [ $run_status -eq 4 ] && [ $stops = no ] || [ $run_status -ne 4 ] && [ $stops = yes ]; then
                   disagree=yes; else disagree=no; fi ;;
    *)         if [ $run_status -eq 4 ] && [ $stops = no ]; then disagree=yes; else disagree=no; fi ;;
    esac
    if [ $disagree = yes ]; then
        printf '%s: %s\nrun (status %s): %s\nlint: %s\n\n' "$program" "$(cat "$program")" "$run_status" \
            "$(cat "$work/run.err")" "$lint"
        status=1
    fi
done
echo "$checked actions checked"
exit $status
