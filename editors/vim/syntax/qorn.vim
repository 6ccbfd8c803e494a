" Vim syntax file
" Language:    qorn actfiles (pattern-action rules run over text by qorn)
" Filenames:   *.act
"
" The items follow qorn's lexer: outside the actions, in the patterns, a
" slash always opens a regular expression (/re/); inside an action, where
" it divides, only the @re@ form exists. A set [...] inside a regular
" expression runs to its ], so a delimiter inside it ends nothing, and a
" backslash takes the next character whatever it is. Strings and character
" constants may run over several lines; an octal escape always takes three
" characters. printf's conversions are marked in every string, since any
" string can be a format.

if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case match

" Words: the reserved words, the built-in variables and functions.
syn keyword qornConditional  if else
syn keyword qornRepeat       while
syn keyword qornStatement    break
syn keyword qornType         char int
syn keyword qornRule         BEGIN END
syn keyword qornVariable     NF NR FS RS FILENAME
syn keyword qornFunction     printf getline strlen strcpy strcmp toupper tolower match nextfile

syn match   qornNumber       "\<\d\+\>"
syn match   qornField        "\$\d*"
syn match   qornOperator     "[-+*%^~!&|<>=]"
" Characters that start no token.
syn match   qornError        "[.:?\\`]"

syn keyword qornTodo         contained TODO FIXME XXX
syn match   qornComment      "#.*$" contains=qornTodo

" Strings, character constants and their escapes; printf's conversions:
" %[-][0][width][.precision][l]letter, width and precision digits or *.
syn match   qornEscape       contained "\\[0-3].\{2}\|\\."
syn match   qornFormat       contained "%-\=0\=\(\d\+\|\*\)\=\(\.\(\d\+\|\*\)\)\=l\=[duoxbcsefgDUOXB]"
syn match   qornFormat       contained "%%"
syn region  qornString       start=+"+ end=+"+ contains=qornEscape,qornFormat
syn region  qornCharacter    start=+'+ end=+'+ contains=qornEscape

" Regular expressions: a backslash quotes the next character; sets, the
" :a :d :n and ': ' classes, the closures * + - and the anchors.
syn match   qornRegexEscape     contained "\\."
syn match   qornRegexSetEscape  contained "\\."
syn region  qornRegexSet        contained start="\[" end="]" contains=qornRegexSetEscape
syn match   qornRegexClass      contained ":[adnADN ]"
syn match   qornRegexBadClass   contained ":[^adnADN ]"
syn match   qornRegexClosure    contained "[*+-]"
syn match   qornRegexAnchor     contained "[$^]"
syn match   qornRegexAny        contained "\."
syn cluster qornRegexItems contains=qornRegexEscape,qornRegexSet,qornRegexClass,qornRegexBadClass,qornRegexClosure,qornRegexAnchor,qornRegexAny
syn region  qornRegex     matchgroup=qornRegexDelimiter start="@" end="@" contains=@qornRegexItems
syn region  qornSlashRegex matchgroup=qornRegexDelimiter start="/" end="/" contains=@qornRegexItems

" What patterns and actions share; an action adds division and blocks.
syn cluster qornItems contains=qornConditional,qornRepeat,qornStatement,qornType,qornRule,qornVariable,qornFunction,qornNumber,qornField,qornOperator,qornError,qornComment,qornString,qornCharacter,qornRegex
syn match   qornDivide    contained "/"
syn region  qornBlock     contained matchgroup=qornBrace start="{" end="}" contains=@qornItems,qornDivide,qornBlock
syn region  qornAction    matchgroup=qornBrace start="{" end="}" contains=@qornItems,qornDivide,qornBlock fold

" Actions and strings may be long; files are small.
syn sync fromstart

hi def link qornConditional     Conditional
hi def link qornRepeat          Repeat
hi def link qornStatement       Statement
hi def link qornType            Type
hi def link qornRule            PreProc
hi def link qornVariable        Identifier
hi def link qornFunction        Function
hi def link qornNumber          Number
hi def link qornField           Special
hi def link qornOperator        Operator
hi def link qornDivide          Operator
hi def link qornError           Error
hi def link qornTodo            Todo
hi def link qornComment         Comment
hi def link qornEscape          SpecialChar
hi def link qornFormat          SpecialChar
hi def link qornString          String
hi def link qornCharacter       Character
hi def link qornRegex           String
hi def link qornSlashRegex      String
hi def link qornRegexDelimiter  Delimiter
hi def link qornRegexEscape     SpecialChar
hi def link qornRegexSetEscape  SpecialChar
hi def link qornRegexSet        Special
hi def link qornRegexClass      Special
hi def link qornRegexBadClass   Error
hi def link qornRegexClosure    Special
hi def link qornRegexAnchor     Special
hi def link qornRegexAny        Special
hi def link qornBrace           Delimiter

let b:current_syntax = "qorn"

let &cpo = s:cpo_save
unlet s:cpo_save
