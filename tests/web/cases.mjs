// Reads the end-to-end case files (tests/e2e/*.cases; the format is in
// tests/e2e/README.md) as the table-driven runner reads them, so that the
// browser tests can run the same cases through qorn in WebAssembly. Texts
// are kept as binary strings (one character per byte).
import fs from 'node:fs';

function unescape(s) {
    let out = '';
    for (let i = 0; i < s.length; i++) {
        if (s[i] !== '\\' || i + 1 === s.length) {
            out += s[i];
            continue;
        }
        const c = s[++i];
        const simple = {n: '\n', r: '\r', t: '\t', 0: '\0', '\\': '\\'}[c];
        if (simple !== undefined) {
            out += simple;
        } else if (c === 'x' && /^[0-9A-Fa-f]{2}$/.test(s.substring(i + 1, i + 3))) {
            out += String.fromCharCode(parseInt(s.substring(i + 1, i + 3), 16));
            i += 2;
        } else {
            out += '\\' + c;
        }
    }
    return out;
}

const words = (s) => s.split(/[ \t\n\r\f\v]+/).filter((w) => w !== '');

export function parse_cases(file) {
    const text = fs.readFileSync(file).toString('latin1');
    const cases = [];
    let section = null;
    const lines = text.split('\n');
    if (text.endsWith('\n')) lines.pop();
    lines.forEach((line, index) => {
        if (line.startsWith('=== ')) {
            cases.push({name: line.substring(4), line: index + 1, sections: []});
            section = null;
        } else if (cases.length === 0) {
            // comments before the first case
        } else if (line.startsWith('--- ')) {
            const w = words(line.substring(4));
            section = {kind: w[0] || '', name: '', noeol: false, esc: false, times: 1, content: ''};
            let i = 1;
            if (section.kind === 'file' && w.length > 1) section.name = w[i++];
            for (; i < w.length; i++) {
                if (w[i] === 'noeol') section.noeol = true;
                else if (w[i] === 'esc') section.esc = true;
                else if (w[i] === 'times' && i + 1 < w.length) section.times = parseInt(w[++i], 10) || 0;
            }
            cases[cases.length - 1].sections.push(section);
        } else if (section) {
            section.content += line + '\n';
        }
    });
    return cases.map((c) => {
        const parts = {name: c.name, line: c.line, args: ['prog'], files: [], stdin: '', out: '', err: '',
                       status: 0, signal: false, sink: null, system: ''};
        for (const s of c.sections) {
            let content = s.content;
            if (s.noeol && content.endsWith('\n')) content = content.slice(0, -1);
            if (s.esc) content = unescape(content);
            content = content.repeat(s.times);
            if (s.kind === 'args') parts.args = words(content);
            else if (s.kind === 'file') parts.files.push([s.name, content]);
            else if (s.kind === 'stdin') parts.stdin = content;
            else if (s.kind === 'stdout') parts.out = content;
            else if (s.kind === 'stderr') parts.err = content;
            else if (s.kind === 'status') {
                parts.signal = content.startsWith('signal ');
                parts.status = parseInt(parts.signal ? content.substring(7) : content, 10) || 0;
            } else if (s.kind === 'sink') parts.sink = content.trim();
            else if (s.kind === 'system') parts.system = content.trim();
        }
        return parts;
    });
}
