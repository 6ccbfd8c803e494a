#!/bin/sh
# Lints every program that the manual page or the README shows, as a user
# would copy it: qorn --lint must find nothing in any of them.
#   lint_docs.sh QORN MANUAL README WORKDIR [EMULATOR ...]
# A program is a block of the manual (.EX to .EE) or of the README (a
# fenced block) that holds a rule, or the quoted program of an
# "echo '...' | qorn -" line; a block of bare statements is linted as one
# action; command lines, outputs (lint's own among them) and schematic
# forms are passed over.
set -u
qorn=$1 manual=$2 readme=$3 work=$4
shift 4
mkdir -p "$work" && rm -f "$work"/*.act

# Writes one file per program into $work: NAME-N.act.
here=$(dirname "$0")
extract() {  # extract NAME FORMAT FILE
    python3 "$here/lint_programs.py" docs "$1" "$2" "$3" "$work"
}
extract manual roff "$manual"
extract readme md "$readme"

status=0
for program in "$work"/*.act; do
    if ! out=$("$@" "$qorn" --lint "$program" 2>&1); then
        printf '%s:\n%s\n' "$program" "$out"
        status=1
    fi
done
exit $status
