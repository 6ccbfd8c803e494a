#!/bin/sh
# Vim loads editors/vim's syntax file for every .act file without an error
# and gives the expected groups (vim_test.vim). Skipped (status 77) when
# Vim is not installed.
# Usage: vim_test.sh ROOT WORK_DIR
set -u
root=$1 work=$2
command -v vim >/dev/null 2>&1 || { echo "vim not found: Vim syntax test skipped"; exit 77; }
mkdir -p "$work"
out=$work/vim-results.txt
rm -f "$out"
HOME=$work vim -es -N -n -u NONE -i NONE --cmd "let g:qorn_root = '$root'" --cmd "let g:qorn_out = '$out'" \
    -S "$root/tests/editors/vim_test.vim" </dev/null >"$work/vim-stderr.txt" 2>&1
status=$?
[ -f "$out" ] && cat "$out"
if [ -s "$work/vim-stderr.txt" ]; then
    echo "vim wrote:"
    cat "$work/vim-stderr.txt"
    status=1
fi
[ -f "$out" ] || { echo "vim wrote no results (status $status)"; exit 1; }
exit $status
