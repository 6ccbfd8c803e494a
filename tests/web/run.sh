#!/bin/sh
# Runs the browser tests of the playground page (playground.test.mjs):
#   tests/web/run.sh PAGE_DIR EXAMPLES_DIR
# Skipped (status 77), saying why, where node, Chromium or the test's npm
# packages (npm ci in tests/web) are missing; with QORN_WEB_TESTS_REQUIRED
# set (as CI sets it), failed instead.
here=$(cd "$(dirname "$0")" && pwd)
page=$1
examples=$2
skip() {
    if [ -n "${QORN_WEB_TESTS_REQUIRED:-}" ]; then
        echo "$1: the browser tests cannot run"
        exit 1
    fi
    echo "$1: browser tests skipped"
    exit 77
}
command -v node >/dev/null 2>&1 || skip "node not found"
command -v chromium >/dev/null 2>&1 || command -v chromium-browser >/dev/null 2>&1 || skip "chromium not found"
[ -d "$here/node_modules/playwright-core" ] || skip "playwright-core not installed (run npm ci in $here)"
[ -f "$page/index.html" ] || { echo "$page/index.html: no page to test (build the web target first)"; exit 1; }
QORN_PAGE=$page QORN_EXAMPLES=$examples exec node --test "$here/playground.test.mjs"
