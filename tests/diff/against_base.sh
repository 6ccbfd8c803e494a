#!/bin/sh
# Compares a build of qorn with a build of the commit it grew from, over
# the examples, the fuzz seeds and generated programs (tests/README.md):
# on a branch, the merge base with main; on main itself, the commit before
# HEAD (its first parent); or the commit in $QORN_DIFF_BASE. The base is
# built from `git archive` in build-base/ (kept for the next run of the
# same base). The end-to-end cases are left out: a new option's cases
# differ from the old build by design.
# Usage: tests/diff/against_base.sh NEW_QORN [run.sh options, e.g. --programs 3000]
#
# A commit between the base and HEAD whose message has a line starting
# "Behaviour-change:" says that the change is meant: the differences are
# then shown, and the status is 0.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$(dirname "$here")")
if [ $# -lt 1 ]; then
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
new=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
cd "$root"

main_ref=main
git rev-parse -q --verify refs/remotes/origin/main >/dev/null && main_ref=origin/main
if [ -n "${QORN_DIFF_BASE:-}" ]; then
    base=$QORN_DIFF_BASE
elif git merge-base --is-ancestor HEAD "$main_ref" 2>/dev/null; then
    base=HEAD~1
else
    base=$(git merge-base HEAD "$main_ref" 2>/dev/null || echo HEAD~1)
fi
# A shallow clone may lack the base: deepen it once, else say so and pass.
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
    git fetch -q --deepen=50 origin 2>/dev/null || true
fi
if ! commit=$(git rev-parse -q --verify "$base^{commit}"); then
    echo "against_base: no commit $base here to compare with; comparison skipped"
    exit 0
fi
echo "against_base: $new against $(git log -1 --format='%h %s' "$commit")"

dir=$root/build-base
if [ "$(cat "$dir/commit" 2>/dev/null)" != "$commit" ] || [ ! -x "$dir/build/qorn" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/src"
    git archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release -DQORN_TESTS=OFF -DQORN_LTO=OFF >/dev/null
    cmake --build "$dir/build" -j4 --target qorn >/dev/null
    echo "$commit" >"$dir/commit"
fi

status=0
"$here/run.sh" "$dir/build/qorn" "$new" --only examples,fuzz,generated "$@" || status=$?
if [ "$status" = 1 ] && git log --format=%B "$commit..HEAD" | grep -q '^Behaviour-change:'; then
    echo "against_base: the differences are meant (a commit since the base says Behaviour-change:)"
    git log --format=%B "$commit..HEAD" | grep '^Behaviour-change:'
    exit 0
fi
exit "$status"
