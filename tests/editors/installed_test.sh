#!/bin/sh
# The editor and shell files land where each editor and shell looks: the
# build is installed under a scratch prefix, Vim started with only that
# prefix's vimfiles added to its runtime path detects and highlights an
# example, the VS Code manifest's grammar and configuration are beside it,
# and bash registers the installed completion.
# Usage: installed_test.sh BUILD_DIR ROOT WORK_DIR
set -u
build=$1 root=$2 work=$3
rm -rf "$work"
cmake --install "$build" --prefix "$work/usr" >/dev/null || { echo "cmake --install failed"; exit 1; }
share=$work/usr/share
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

for file in vim/vimfiles/syntax/qorn.vim vim/vimfiles/ftdetect/qorn.vim vim/vimfiles/ftplugin/qorn.vim vim/vimfiles/compiler/qorn.vim \
        qorn/vscode/package.json bash-completion/completions/qorn zsh/vendor-completions/_qorn \
        fish/vendor_completions.d/qorn.fish; do
    [ -f "$share/$file" ] || fail "$file not installed"
done
# Every file the manifest names ("./...") is installed beside it.
for path in $(sed -n 's/^ *"\(path\|configuration\)": "\.\/\([^"]*\)",\{0,1\}$/\2/p' "$share/qorn/vscode/package.json"); do
    [ -f "$share/qorn/vscode/$path" ] || fail "the manifest names $path, which is not installed"
done
grep -q '"path": "\./syntaxes/qorn.tmLanguage.json"' "$share/qorn/vscode/package.json" || fail "no grammar in the manifest"
head -n 1 "$share/zsh/vendor-completions/_qorn" | grep -qx '#compdef qorn' || fail "_qorn does not start with #compdef qorn"

if command -v vim >/dev/null 2>&1; then
    got=$(HOME=$work vim -es -N -n -u NONE -i NONE --cmd "set runtimepath^=$share/vim/vimfiles" \
        -c 'filetype plugin on' -c 'syntax on' -c "silent edit $root/examples/hello.act" \
        -c 'call writefile([&filetype . " " . get(b:, "current_syntax", "") . " " . &commentstring . " " . synIDattr(synID(search("^BEGIN", "w"), 1, 1), "name")], "/dev/stdout")' \
        -c 'qa!' </dev/null 2>&1)
    [ "$got" = "qorn qorn # %s qornRule" ] || fail "Vim with the installed files: '$got'"
fi
got=$(bash --norc --noprofile -c 'source "$1" && complete -p qorn' sh "$share/bash-completion/completions/qorn" 2>&1)
[ "$got" = "complete -o filenames -F _qorn qorn" ] || fail "bash with the installed completion: '$got'"

[ "$failures" -eq 0 ] || exit 1
echo "installed: the Vim files, the VS Code extension and the completions are where their tools look"
