#!/bin/sh
# The completions of completions/ in one shell (bash, zsh or fish), asked
# for each command line of the table below in a directory of actfiles,
# other files and a subdirectory: what each offers must include and must
# leave out the names given. Names are compared without their directory
# and a directory's trailing slash, as each shell shows them its own way.
# Skipped (status 77) when the shell is not installed (or, for zsh, has no
# pseudo-terminal to run on).
# Usage: completion_test.sh SHELL ROOT WORK_DIR
set -u
shell=$1 root=$(cd "$2" && pwd) work=$3
command -v "$shell" >/dev/null 2>&1 || { echo "$shell not found: its completion test skipped"; exit 77; }
# zsh's completion runs only in an interactive shell, here on a pseudo-terminal.
if [ "$shell" = zsh ] && ! zsh -f -c 'zmodload zsh/zpty && zpty probe true && zpty -d probe' >/dev/null 2>&1; then
    echo "zsh cannot open a pseudo-terminal (zsh/zpty): its completion test skipped"
    exit 77
fi
rm -rf "$work"
files=$work/files
mkdir -p "$files/sub"
for f in prog.act other.act 'with space.act' data.txt notes.md sub/inner.act sub/x.txt; do : >"$files/$f"; done

# The shells' own start-up files and history stay out: each runs with the
# scratch directory as its home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"

# The candidates for one line, one name per line.
candidates() {
    case $shell in
    bash)
        (cd "$files" && bash --norc --noprofile -c '
            source "$1"
            read -ra COMP_WORDS <<<"$2"
            [[ $2 == *" " ]] && COMP_WORDS+=("")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            _qorn
            printf "%s\n" "${COMPREPLY[@]}"' sh "$root/completions/qorn.bash" "$1")
        ;;
    fish)
        (cd "$files" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$root/completions/qorn.fish" "$1") |
            cut -f1
        ;;
    zsh)
        zsh -f "$root/tests/shells/zsh_complete.zsh" "$root/completions" "$files" "$1"
        ;;
    esac | sed 's|/$||; s|.*/||' | sort -u
}

failures=0 cases=0
# check LINE INCLUDED EXCLUDED: the lists are names separated by '|'.
check() {
    cases=$((cases + 1))
    got=$(candidates "$1")
    old_ifs=$IFS
    IFS='|'
    for name in $2; do
        printf '%s\n' "$got" | grep -qxF -e "$name" || { echo "FAIL: '$1' lacks '$name' (offers: $(echo $got))"; failures=$((failures + 1)); }
    done
    for name in $3; do
        printf '%s\n' "$got" | grep -qxF -e "$name" && { echo "FAIL: '$1' offers '$name'"; failures=$((failures + 1)); }
    done
    IFS=$old_ifs
}

# The first file is an actfile (or a directory on the way to one), after
# options too; a lone - is the actfile read from standard input.
check 'qorn ' 'prog.act|other.act|with space.act|sub' 'data.txt|notes.md'
check 'qorn -d ' 'prog.act|other.act|with space.act|sub' 'data.txt|notes.md'
check 'qorn --lint ' 'prog.act|other.act' 'data.txt|notes.md'
check 'qorn w' 'with space.act' 'prog.act|data.txt'
check 'qorn sub/' 'inner.act' 'x.txt'
# After it, any file.
check 'qorn prog.act ' 'data.txt|notes.md|other.act|sub' ''
check 'qorn - ' 'data.txt|notes.md|prog.act' ''
check 'qorn -d prog.act d' 'data.txt' 'notes.md'
# The options: --lint and --warn only before the actfile.
check 'qorn -' '-d|--help|--version|--lint|--warn' 'data.txt'
check 'qorn --' '--help|--version|--lint|--warn' 'prog.act'
check 'qorn prog.act --' '--help|--version' '--lint|--warn'
check 'qorn -d prog.act -' '-d' '--lint|--warn'

if [ "$failures" -ne 0 ]; then
    echo "$shell completion: $failures failures in $cases lines"
    exit 1
fi
echo "$shell completion: $cases lines offer what they must"
