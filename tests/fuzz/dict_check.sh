#!/bin/sh
# The fuzz dictionary keeps up with the lexer: every reserved word, built-in
# function and two-character operator of src/loader/lexer.cpp's tables, and
# every character that is a token of its own, is an entry of qorn.dict,
# and every entry is written as libFuzzer reads it.
# Usage: dict_check.sh ROOT
set -u
root=$1
dict=$root/tests/fuzz/qorn.dict
lexer=$root/src/loader/lexer.cpp
missing=0
# Every entry is in libFuzzer's form: a quoted text, \\, \" and \xNN escaped.
bad=$(grep -v -e '^#' -e '^$' "$dict" | grep -v -x -E '"([^"\\]|\\\\|\\"|\\x[0-9A-Fa-f]{2})*"')
if [ -n "$bad" ]; then
    echo "qorn.dict has lines libFuzzer cannot read:"
    echo "$bad"
    exit 1
fi
check() {
    if ! grep -qxF "\"$1\"" "$dict"; then
        echo "qorn.dict lacks \"$1\" (from $lexer)"
        missing=$((missing + 1))
    fi
}
# {"while", tok::kw_while} and {"printf", 1}: the names of both tables.
for name in $(sed -n 's/^ *{"\([A-Za-z_]*\)", [a-z0-9:_]*},$/\1/p' "$lexer"); do check "$name"; done
# {'=', '=', tok::eq}: the operator pairs.
for pair in $(sed -n "s/^ *{'\\(.\\)', '\\(.\\)', tok::[a-z]*},\$/\\1\\2/p" "$lexer"); do check "$pair"; done
singles=$(sed -n 's/^constexpr std::string_view single_tokens = "\(.*\)";$/\1/p' "$lexer")
[ -n "$singles" ] || { echo "no single_tokens in $lexer"; exit 1; }
count=$(grep -c '^ *{"[A-Za-z_]*", [a-z0-9:_]*},$' "$lexer")
[ "$count" -ge 22 ] || { echo "only $count names read from $lexer: has the table's form changed?"; exit 1; }
i=1
while [ $i -le ${#singles} ]; do
    check "$(printf '%s' "$singles" | cut -c$i)"
    i=$((i + 1))
done
[ $missing -eq 0 ] || exit 1
echo "qorn.dict holds the lexer's $count names, its operator pairs and its ${#singles} one-character tokens"
