#!/bin/sh
# Runs one Windows program under wine for the build and the tests:
#   wine-run.sh PROGRAM.exe [ARGUMENT ...]
# with wine's own messages off, so that standard error holds only what
# the program writes. One wine server is kept running for 30 seconds after
# its last program ends, so a test suite pays wine's start-up once rather
# than once per test: when none is running, one is started and the prefix
# ($WINEPREFIX, else ~/.wine) made or brought up to date under it, with
# its helper processes started. This happens under a lock, quietly, away
# from the caller's streams (a helper holding a test's pipe open would
# keep CTest waiting for it, and one holding the lock would keep every
# later run waiting).
set -e
export WINEDEBUG=-all
# No .NET or HTML engine: installing them would ask for a download.
export WINEDLLOVERRIDES='mscoree,mshtml='
prefix=${WINEPREFIX:-$HOME/.wine}
lock=${TMPDIR:-/tmp}/qorn-wine-$(id -u).lock
(
    flock 9
    # The server first, so that the prefix's set-up and its helpers run
    # under the one that stays; wineserver needs its prefix's directory.
    # The first program on a new server boots it (and makes the prefix);
    # run as wineboot itself, the boot would be done again by the next.
    mkdir -p "$prefix"
    if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
        # Its status says nothing about the program to be run (it fails
        # now and then while the new server's helpers are still starting).
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || :
    fi
) 9>"$lock"
exec wine "$@"
