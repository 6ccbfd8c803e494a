" qorn actfiles: the programs of pattern-action rules that qorn runs.
autocmd BufRead,BufNewFile *.act setfiletype qorn
