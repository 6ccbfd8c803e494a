# Prints the candidates that zsh's completion system offers for a command
# line, one per line: an interactive zsh without start-up files runs on a
# pseudo-terminal (zpty) with completions/_qorn on its fpath, the line is
# typed with a TAB, and a wrapper of compadd collects what is added.
# Usage: zsh -f zsh_complete.zsh COMPLETIONS_DIR WORK_DIR LINE
zmodload zsh/zpty || exit 1
fdir=$1 work=$2 line=$3
zpty z zsh -f -i
zpty -w z "PS1=''; fpath=($fdir \$fpath); autoload -U compinit; compinit -u -d \$HOME/.zcompdump; cd $work"
zpty -w z 'collected=(); compadd() { local -a o; builtin compadd -O o "$@"; collected+=($o); builtin compadd "$@"; }'
# The markers are spelt so that the echo of this definition holds neither.
zpty -w z 'report() { print -l -- "${:-BEGIN}_RESULTS" ${(ou)collected} "${:-END}_RESULTS"; collected=() }'
zpty -w z "zle -N report; bindkey '^T' report"
zpty -n -w z "$line"$'\t\x14'
out=
for (( tries = 0; tries < 100; tries++ )); do
  if zpty -r -t z chunk 2>/dev/null; then
    out+=$chunk
    [[ $out == *END_RESULTS* ]] && break
  else
    sleep 0.1
  fi
done
zpty -d z
[[ $out == *END_RESULTS* ]] || { print -u2 "zsh_complete: no answer for '$line'"; exit 1; }
print -r -- "$out" | tr -d '\r' | sed -n '/BEGIN_RESULTS$/,/^END_RESULTS$/p' | sed '1d;$d'
