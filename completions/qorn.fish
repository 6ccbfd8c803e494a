# fish completion for qorn: the options; an actfile (*.act, or a directory
# on the way to one) as the first file; any file after it. -d stands
# anywhere, --lint and --warn only before the actfile, and a lone - (read
# standard input) counts as a file.

function __qorn_wants_actfile
    for word in (commandline -opc)[2..-1]
        if test "$word" = -; or not string match -q -- '-*' $word
            return 1
        end
    end
    return 0
end

# The actfiles and directories that the word being completed begins.
function __qorn_actfiles
    set -l token (commandline -ct)
    for path in $token*.act $token*/
        echo $path
    end
end

complete -c qorn -s d -d 'Raise the debug level by one'
complete -c qorn -l help -d 'Print a short help and exit'
complete -c qorn -l version -d 'Print the version and exit'
complete -c qorn -n __qorn_wants_actfile -l lint -d 'Check the actfile without running it'
complete -c qorn -n __qorn_wants_actfile -l warn -d 'Warn on standard error when the run meets a limit'
complete -c qorn -n __qorn_wants_actfile -f -a '(__qorn_actfiles)'
