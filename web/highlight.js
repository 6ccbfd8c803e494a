// Highlighting of an actfile, for the playground's editor: a scan that
// follows the language's own lexical rules closely enough to colour every
// example right, and that never fails on any text (a half-typed program
// is the usual case). It knows the two modes of the lexer: outside braces
// a rule's pattern, where /.../ is a regular expression; inside braces an
// action, where / divides and only @...@ is one.
'use strict';

const qorn_highlight = (function () {
    const keywords = new Set(['char', 'int', 'if', 'else', 'while', 'break']);
    const builtin_variables = new Set(['NF', 'NR', 'FS', 'RS', 'FILENAME']);
    const rule_words = new Set(['BEGIN', 'END']);
    const functions = new Set(['printf', 'getline', 'strlen', 'strcpy', 'strcmp', 'toupper', 'tolower',
                               'match', 'nextfile']);
    // A printf conversion: flags -, 0, a width, a precision, l, the letter.
    const conversion = /^%-?0?(\*|[0-9]+)?(\.(\*|[0-9]*))?[lL]?[dDuUoOxXbBcsefg%]/;

    function is_ident_start(c) { return /[A-Za-z_]/.test(c); }
    function is_ident_char(c) { return /[A-Za-z_0-9]/.test(c); }
    function is_digit(c) { return c >= '0' && c <= '9'; }

    // Scans text into [class, piece] pairs whose pieces make up the text.
    function tokens(text) {
        const out = [];
        let i = 0;
        let depth = 0;  // braces open: 0 in a pattern, more in an action
        const n = text.length;
        function push(kind, from, to) { if (to > from) out.push([kind, text.substring(from, to)]); }

        // A string or character literal: a backslash takes the next
        // character, or three when it starts an octal escape (which may
        // swallow the closing delimiter, as the lexer does).
        function literal(delimiter) {
            const start = i;
            i++;
            let run = i;
            push('string', start, i);
            while (i < n && text[i] !== delimiter) {
                if (text[i] === '\\') {
                    push('string', run, i);
                    const escape_start = i;
                    i += /[0-3]/.test(text[i + 1] || '') ? 4 : 2;
                    i = Math.min(i, n);
                    push('escape', escape_start, i);
                    run = i;
                } else if (text[i] === '%' && delimiter === '"') {
                    const m = conversion.exec(text.substring(i, i + 24));
                    if (m) {
                        push('string', run, i);
                        push('conv', i, i + m[0].length);
                        i += m[0].length;
                        run = i;
                    } else {
                        i++;
                    }
                } else {
                    i++;
                }
            }
            if (i < n) i++;  // the closing delimiter
            push('string', run, i);
        }

        // A regular expression: \ takes any character, a class runs to its
        // ], a : takes the character after it, and the delimiter ends it.
        function regex(delimiter) {
            const start = i;
            i++;
            while (i < n && text[i] !== delimiter) {
                if (text[i] === '\\' || text[i] === ':') {
                    i += 2;
                } else if (text[i] === '[') {
                    i++;
                    while (i < n && text[i] !== ']') i += text[i] === '\\' ? 2 : 1;
                    i++;
                } else {
                    i++;
                }
            }
            i = Math.min(n, i + 1);
            push('regex', start, i);
        }

        while (i < n) {
            const c = text[i];
            const start = i;
            if (c === '#') {
                while (i < n && text[i] !== '\n') i++;
                push('comment', start, i);
            } else if (c === '"' || c === "'") {
                literal(c);
            } else if (c === '@' || (c === '/' && depth === 0)) {
                regex(c);
            } else if (is_ident_start(c)) {
                while (i < n && is_ident_char(text[i])) i++;
                const word = text.substring(start, i);
                const kind = keywords.has(word) ? 'keyword'
                    : rule_words.has(word) ? 'special'
                    : builtin_variables.has(word) ? 'builtin'
                    : functions.has(word) ? 'function' : 'plain';
                push(kind, start, i);
            } else if (is_digit(c)) {
                while (i < n && is_digit(text[i])) i++;
                push('number', start, i);
            } else if (c === '$') {
                i++;
                while (i < n && is_digit(text[i])) i++;
                push('field', start, i);
            } else {
                if (c === '{') depth++;
                else if (c === '}' && depth > 0) depth--;
                i++;
                push('plain', start, i);
            }
        }
        return out;
    }

    // Fills an element with the text, each token in a span of its class.
    // Built as nodes, not as HTML, so that every character stays as it is
    // (HTML would turn a carriage return into a line feed, a NUL into
    // another sign).
    function render_into(element, text) {
        const pieces = document.createDocumentFragment();
        for (const [kind, piece] of tokens(text)) {
            if (kind === 'plain') {
                pieces.appendChild(document.createTextNode(piece));
            } else {
                const span = document.createElement('span');
                span.className = 'hl-' + kind;
                span.textContent = piece;
                pieces.appendChild(span);
            }
        }
        element.replaceChildren(pieces);
    }

    // Keeps the highlighted copy under a textarea in step with it.
    function attach(textarea, copy) {
        function render() {
            render_into(copy, textarea.value);
            // A last empty line is as tall as any other in the textarea.
            copy.appendChild(document.createTextNode('\n'));
            sync_scroll();
        }
        function sync_scroll() {
            copy.scrollTop = textarea.scrollTop;
            copy.scrollLeft = textarea.scrollLeft;
        }
        textarea.addEventListener('input', render);
        textarea.addEventListener('scroll', sync_scroll);
        return render;
    }

    return {tokens, render_into, attach};
})();
