#!/bin/sh
# The TextMate grammar tokenizes every .act file with the expected scopes
# (grammar_test.js). Skipped (status 77), saying why, when node or the npm
# modules of tests/editors are missing: `npm ci` in tests/editors installs
# them (.ci/run does).
# Usage: grammar_test.sh ROOT
set -u
root=$1
here=$root/tests/editors
command -v node >/dev/null 2>&1 || { echo "node not found: TextMate grammar test skipped"; exit 77; }
if [ ! -f "$here/node_modules/vscode-textmate/package.json" ] || [ ! -f "$here/node_modules/vscode-oniguruma/package.json" ]; then
    echo "vscode-textmate or vscode-oniguruma missing (run npm ci in tests/editors): TextMate grammar test skipped"
    exit 77
fi
exec node "$here/grammar_test.js" "$root"
