#!/bin/sh
# Runs one Windows program under wine for the build and the tests:
#   wine-run.sh PROGRAM.exe [ARGUMENT ...]
# with wine's own messages off, so that standard error holds only what
# the program writes. The wine prefix ($WINEPREFIX, else ~/.wine) is made
# on first use, and one wine server is kept running for 30 seconds after
# its last program ends, so a test suite pays wine's start-up once rather
# than once per test. Both happen under a lock, quietly, with the
# server's helper processes started away from the caller's streams (a
# helper holding a test's pipe open would keep CTest waiting for it, and
# one holding the lock would keep every later run waiting).
set -e
export WINEDEBUG=-all
# No .NET or HTML engine: installing them would ask for a download.
export WINEDLLOVERRIDES='mscoree,mshtml='
prefix=${WINEPREFIX:-$HOME/.wine}
lock=${TMPDIR:-/tmp}/qorn-wine-$(id -u).lock
(
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        wineboot --init </dev/null >/dev/null 2>&1 9>&-
    fi
    if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
        wineboot </dev/null >/dev/null 2>&1 9>&-
    fi
) 9>"$lock"
exec wine "$@"
