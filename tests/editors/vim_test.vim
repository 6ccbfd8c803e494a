" Vim's side of the editor tests: run by vim_test.sh as
"   vim -es -N -n -u NONE -i NONE --cmd 'let g:qorn_root = ROOT' --cmd 'let g:qorn_out = FILE' -S vim_test.vim
" Loads editors/vim as the only addition to the runtime path, opens every
" example and tricky.act, and checks that each is detected as qorn, that
" no character of them is highlighted as an error, that every region is
" closed at the end of the file, and that the places of highlights.tsv
" have their groups. The findings go to g:qorn_out; Vim ends with status 1
" when there is any.
" No swap files: the files opened are the source tree's, and other Vims may
" have them open at the same time.
set nomore noswapfile encoding=utf-8
let s:root = g:qorn_root
let &runtimepath = s:root . '/editors/vim,' . &runtimepath
let s:failures = []
try
  filetype plugin on
  syntax on
catch
  call add(s:failures, 'loading: ' . v:exception)
endtry

function! s:Group(line, col) abort
  return synIDattr(synID(a:line, a:col, 1), 'name')
endfunction

let s:files = glob(s:root . '/examples/*.act', 0, 1) + [s:root . '/tests/editors/tricky.act']
for s:file in s:files
  let v:errmsg = ''
  execute 'silent edit' fnameescape(s:file)
  if v:errmsg !=# ''
    call add(s:failures, s:file . ': error on opening: ' . v:errmsg)
  endif
  if &filetype !=# 'qorn' || get(b:, 'current_syntax', '') !=# 'qorn'
    call add(s:failures, s:file . ': filetype "' . &filetype . '", syntax "' . get(b:, 'current_syntax', '') . '"')
    continue
  endif
  for s:line in range(1, line('$'))
    for s:col in range(1, col([s:line, '$']) - 1)
      let s:group = s:Group(s:line, s:col)
      if s:group =~# 'Error'
        call add(s:failures, printf('%s:%d:%d: %s', s:file, s:line, s:col, s:group))
      endif
    endfor
  endfor
  " A line added after the end lies outside every region when all closed.
  call append(line('$'), 'after_the_end')
  let s:open = map(synstack(line('$'), 1), 'synIDattr(v:val, "name")')
  if !empty(s:open)
    call add(s:failures, s:file . ': still open at the end: ' . join(s:open, ' '))
  endif
  silent bwipeout!
endfor

let s:checked = 0
let s:marker = "\u00bb"
for s:row in readfile(s:root . '/tests/editors/highlights.tsv')
  if s:row =~# '^#' || s:row ==# ''
    continue
  endif
  let [s:path, s:context, s:want; s:rest] = split(s:row, "\t", 1)
  let s:offset = max([stridx(s:context, s:marker), 0])
  let s:text = substitute(s:context, s:marker, '', '')
  execute 'silent edit' fnameescape(s:root . '/' . s:path)
  let s:line = 0
  for s:n in range(1, line('$'))
    if stridx(getline(s:n), s:text) >= 0
      let s:line = s:n
      break
    endif
  endfor
  if s:line == 0
    call add(s:failures, printf('%s: "%s" not found', s:path, s:text))
    silent bwipeout!
    continue
  endif
  let s:col = stridx(getline(s:line), s:text) + s:offset + 1
  let s:got = s:Group(s:line, s:col)
  if s:got !=# (s:want ==# '-' ? '' : s:want)
    call add(s:failures, printf('%s:%d at "%s": group "%s", want "%s"', s:path, s:line, s:context, s:got, s:want))
  endif
  let s:checked += 1
  silent bwipeout!
endfor

" The compiler's error format takes each finding of --lint, as the lint
" cases show them, with its place, and leaves out the lines under it.
execute 'silent edit' fnameescape(s:root . '/tests/editors/tricky.act')
compiler qorn
if &l:makeprg !~# '^qorn --lint '
  call add(s:failures, 'compiler qorn: makeprg "' . &l:makeprg . '"')
endif
let s:lines = ['tricky.act:3:5: warning: syntax error: '';'' cannot start an operand', '{ y = 2 +; }', '    ^',
      \ 'tricky.act:10:1: warning: a variable read before any store', 'END { printf("%d %d\n", n, m); }', '^']
let s:items = getqflist({'lines': s:lines, 'efm': &l:errorformat}).items
let s:found = map(filter(s:items, 'v:val.valid'), 'printf("%d:%d:%s:%s", v:val.lnum, v:val.col, v:val.type, v:val.text)')
let s:want = ["3:5:w:syntax error: ';' cannot start an operand", '10:1:w:a variable read before any store']
if s:found != s:want
  call add(s:failures, 'compiler qorn: the quickfix list holds ' . string(s:found) . ', want ' . string(s:want))
endif
silent bwipeout!

call add(s:failures, printf('vim: %d files, %d places checked, %d failures',
      \ len(s:files), s:checked, len(s:failures)))
call writefile(s:failures, g:qorn_out)
if len(s:failures) > 1
  cquit
endif
qall!
