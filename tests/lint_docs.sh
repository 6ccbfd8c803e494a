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
extract() {  # extract NAME FORMAT FILE
    awk -v name="$1" -v format="$2" -v dir="$work" '
    function unroff(t) {
        gsub(/\\f[BIRP]/, "", t); gsub(/\\\(aq/, "\047", t); gsub(/\\\(dq/, "\"", t)
        gsub(/\\\(ti/, "~", t); gsub(/\\\(ha/, "^", t); gsub(/\\-/, "-", t); gsub(/\\&/, "", t)
        gsub(/\\e/, "\\", t)
        return t
    }
    function emit(t) { n++; f = dir "/" name "-" n ".act"; printf "%s", t > f; close(f) }
    function handle(t,   q, rest, e) {
        if (format == "roff") { if (t ~ /\\fI/) return; t = unroff(t) }
        if (t ~ /^\$? ?echo \047/ && t ~ /\|[ \n]*qorn - /) {
            q = index(t, "\047"); rest = substr(t, q + 1); e = index(rest, "\047")
            emit(substr(rest, 1, e - 1) "\n"); return
        }
        if (t ~ /^\$ / || t ~ /^(cmake|cd|apt-get|qorn|echo) / || t ~ /: warning: /) return
        if (t ~ /\{/) { emit(t); return }
        if (t ~ /;/) emit("{\n" t "}\n")
    }
    format == "roff" && /^\.EX/ { inside = 1; text = ""; next }
    format == "roff" && /^\.EE/ { inside = 0; handle(text); next }
    format == "md" && /^```/ { if (inside) handle(text); inside = !inside; text = ""; next }
    inside { text = text $0 "\n" }
    ' "$3"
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
