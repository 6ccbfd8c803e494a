# bash completion for qorn: the options; an actfile (*.act, or a directory
# on the way to one) as the first file; any file after it. -d stands
# anywhere, --lint and --warn only before the actfile, and a lone - (read
# standard input) counts as a file.

_qorn() {
    local cur=${COMP_WORDS[COMP_CWORD]} word i have_actfile=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == - || $word != -* ]]; then
            have_actfile=1
            break
        fi
    done
    local IFS=$'\n'
    if [[ $cur == -* ]]; then
        local options=$'-d\n--help\n--version'
        [[ -n $have_actfile ]] || options+=$'\n--lint\n--warn'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -n $have_actfile ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    else
        COMPREPLY=($(compgen -f -X '!*.act' -- "$cur") $(compgen -d -- "$cur"))
    fi
}

complete -o filenames -F _qorn qorn
