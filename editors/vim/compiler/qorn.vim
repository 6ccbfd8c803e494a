" qorn's --lint as Vim's compiler: `:compiler qorn` then `:make` checks the
" actfile being edited without running it and puts each finding in the
" quickfix list. A finding is ACTFILE:LINE:COLUMN: warning: TEXT, followed
" by the source line and a caret under the place, which are left out.
if exists("current_compiler")
  finish
endif
let current_compiler = "qorn"

if exists(":CompilerSet") != 2
  command -nargs=* CompilerSet setlocal <args>
endif

let s:cpo_save = &cpo
set cpo&vim

CompilerSet makeprg=qorn\ --lint\ %:S
CompilerSet errorformat=%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ %trror:\ %m,%-G%.%#

let &cpo = s:cpo_save
unlet s:cpo_save
