// The playground page in a real browser: Chromium, headless, driven by
// playwright-core, with the page served by a plain file server on the
// loopback address (and once opened straight from its file).
//
//   QORN_PAGE=build-web/web/page QORN_EXAMPLES=examples node --test tests/web/playground.test.mjs
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import {chromium} from 'playwright-core';
import {parse_cases} from './cases.mjs';

const page_dir = path.resolve(process.env.QORN_PAGE || 'build-web/web/page');
const examples_dir = path.resolve(process.env.QORN_EXAMPLES || 'examples');
const cases_dir = new URL('../e2e/', import.meta.url).pathname;

function find_on_path(names) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
        for (const name of names) {
            const candidate = path.join(dir, name);
            try {
                fs.accessSync(candidate, fs.constants.X_OK);
                return candidate;
            } catch {}
        }
    }
    return null;
}

// A plain static file server, as any would serve the page: files only.
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css'};
function serve(root) {
    const server = http.createServer((request, response) => {
        const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
        const file = path.join(root, name.endsWith('/') ? name + 'index.html' : name);
        if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'content-type': types[path.extname(file)] || 'application/octet-stream'});
        fs.createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server;
let context;
let base_url;
let profile;

before(async () => {
    server = await serve(page_dir);
    base_url = `http://127.0.0.1:${server.address().port}/`;
    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qorn-chromium-'));
    // The network here is closed: nothing of Chromium's own may try it.
    context = await chromium.launchPersistentContext(profile, {
        executablePath: find_on_path(['chromium', 'chromium-browser']),
        headless: true,
        chromiumSandbox: process.getuid?.() !== 0,  // --no-sandbox only for root, where Chromium needs it
        args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync'],
    });
});

after(async () => {
    await context?.close();
    server?.close();
    if (profile) fs.rmSync(profile, {recursive: true, force: true});
});

async function open_page(url = base_url) {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(url);
    await page.waitForSelector('body[data-ready="yes"]');
    page.errors = errors;
    return page;
}

// Clicks Run and waits for the run to end; gives what it wrote and its status.
async function run(page) {
    const runs = await page.evaluate(() => playground.run_count());
    await page.click('#run');
    await page.waitForFunction((before) => playground.run_count() > before, runs, {timeout: 30000});
    return page.evaluate(() => ({
        out: playground.output_bytes('out'),
        err: playground.output_bytes('err'),
        status: playground.last_status(),
        status_text: document.getElementById('status').textContent,
        out_text: document.getElementById('stdout').textContent,
        err_text: document.getElementById('stderr').textContent,
    }));
}

async function set_program(page, state) {
    await page.evaluate((s) => playground.apply_state(s), state);
}

function example_names() {
    return fs.readdirSync(examples_dir).filter((f) => f.endsWith('.act'))
        .map((f) => f.slice(0, -4)).filter((name) => fs.existsSync(path.join(examples_dir, name + '.out'))).sort();
}

test('every example, one click away, gives its .out byte for byte', async () => {
    const page = await open_page();
    const names = example_names();
    assert.ok(names.length > 0);
    const buttons = await page.$$eval('#examples button', (all) => all.map((b) => b.dataset.example));
    assert.deepEqual(buttons.sort(), names);
    for (const name of names) {
        await page.click(`#examples button[data-example="${name}"]`);
        const result = await run(page);
        const expected = fs.readFileSync(path.join(examples_dir, name + '.out'));
        assert.deepEqual(Buffer.from(result.out), expected, `${name}: standard output`);
        assert.equal(result.out_text, new TextDecoder().decode(expected), `${name}: the output pane`);
        assert.equal(Buffer.from(result.err).toString(), '', `${name}: standard error`);
        assert.equal(result.status, 0, `${name}: ${result.status_text}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('the editor highlights the language over exactly the text typed', async () => {
    const page = await open_page();
    for (const name of example_names()) {
        await page.click(`#examples button[data-example="${name}"]`);
        const same = await page.evaluate(() =>
            document.querySelector('#program-editor pre').textContent === document.getElementById('program').value + '\n');
        assert.ok(same, `${name}: the highlighted copy differs from the text`);
    }
    await page.click('#examples button[data-example="hello"]');
    const kinds = await page.evaluate(() => {
        const seen = {};
        for (const span of document.querySelectorAll('#program-editor pre span')) {
            (seen[span.className] ||= []).push(span.textContent);
        }
        return seen;
    });
    assert.ok(kinds['hl-special'].includes('BEGIN') && kinds['hl-special'].includes('END'));
    assert.ok(kinds['hl-function'].includes('printf'));
    assert.ok(kinds['hl-function'].includes('strlen'));
    assert.ok(kinds['hl-conv'].includes('%D') && kinds['hl-conv'].includes('%s'));
    assert.ok(kinds['hl-escape'].includes('\\n'));
    assert.ok(kinds['hl-field'].includes('$1'));
    assert.ok(kinds['hl-comment'][0].startsWith('# Greets'));
    await page.click('#examples button[data-example="todo"]');
    const variables = await page.evaluate(() =>
        [...document.querySelectorAll('#program-editor pre span.hl-builtin')].map((span) => span.textContent));
    assert.ok(variables.includes('NR') && variables.includes('FILENAME'));
    // Every program of the end-to-end tables, and random text of the
    // language's touchy characters, comes back whole from the highlighter.
    const programs = [];
    for (const file of fs.readdirSync(cases_dir).filter((f) => f.endsWith('.cases'))) {
        for (const c of parse_cases(path.join(cases_dir, file))) {
            for (const [, text] of c.files) programs.push(Buffer.from(text, 'latin1').toString('utf8'));
        }
    }
    const lost = await page.evaluate((programs) => {
        const alphabet = '{}()/@"\'\\%$#[]:\n\t abBEGIN0123dlx-*';
        let seed = 1;
        const random = (n) => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
        for (let i = 0; i < 3000; i++) {
            let text = '';
            for (let j = random(40); j > 0; j--) text += alphabet[random(alphabet.length)];
            programs.push(text);
        }
        const shown = document.createElement('div');
        return programs.filter((text) => {
            qorn_highlight.render_into(shown, text);
            return qorn_highlight.tokens(text).map(([, piece]) => piece).join('') !== text || shown.textContent !== text;
        });
    }, programs);
    assert.deepEqual(lost, []);
    assert.ok(programs.length > 300);

    // Typing goes through the same path: a regular expression in a
    // pattern, a division in an action.
    await page.fill('#program', '/a+b/ { x = 6 / 2; y = @c*@; }');
    const typed = await page.$$eval('#program-editor pre span.hl-regex', (all) => all.map((s) => s.textContent));
    assert.deepEqual(typed, ['/a+b/', '@c*@']);
    await page.close();
});

test('the further inputs of the examples give their .out in the browser', async () => {
    const page = await open_page();
    const further = path.join(cases_dir, '..', 'examples');
    const inputs = fs.existsSync(further)
        ? fs.readdirSync(further).filter((f) => /^[^-]+-.+\.txt$/.test(f) && fs.existsSync(path.join(further, f.slice(0, -4) + '.out')))
        : [];
    for (const input of inputs) {
        const stem = input.slice(0, -4);
        const name = stem.slice(0, stem.indexOf('-'));
        const got = await run_engine(page, {
            args: [`${name}.act`, input], stdin: '',
            files: [[`${name}.act`, fs.readFileSync(path.join(examples_dir, `${name}.act`)).toString('latin1')],
                    [input, fs.readFileSync(path.join(further, input)).toString('latin1')]]});
        assert.equal(got.out, fs.readFileSync(path.join(further, `${stem}.out`)).toString('latin1'), stem);
        assert.equal(got.err, '', stem);
        assert.equal(got.status, 0, stem);
    }
    await page.close();
});

test('a program typed in, over a file added by hand, runs with Ctrl+Enter', async () => {
    const page = await open_page();
    await page.click('#examples button[data-example="hello"]');
    await page.click('.remove-file');
    assert.equal(await page.$$eval('#files .file', (all) => all.length), 0);
    await page.fill('#actfile-name', 'mine.act');
    await page.click('#add-file');
    await page.fill('#files .file:last-child .file-name', 'words.txt');
    await page.fill('#files .file:last-child textarea', 'alpha beta\ngamma\n');
    await page.fill('#program', '');
    await page.click('#program');
    // Tab inserts a tab in the editor instead of leaving it.
    await page.keyboard.type('{');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.type('printf("%d:%s\\n", NF, $1);');
    await page.keyboard.press('Enter');
    await page.keyboard.type('}');
    assert.equal(await page.inputValue('#program'), '{\n\tprintf("%d:%s\\n", NF, $1);\n}');
    assert.equal(await page.textContent('#command-line'), '$ qorn mine.act words.txt');
    const runs = await page.evaluate(() => playground.run_count());
    await page.keyboard.press('Control+Enter');
    await page.waitForFunction((before) => playground.run_count() > before, runs);
    assert.equal(await page.textContent('#stdout'), '2:alpha\n1:gamma\n');
    assert.match(await page.textContent('#status'), /^exit status 0 /);
    await page.close();
});

test('an error shows its diagnostic and its status', async () => {
    const page = await open_page();
    await set_program(page, {actfile: 'bad.act', program: 'BEGIN { printf("%d\\n", 1); }\n{ x.y = 1; }\n', files: []});
    let result = await run(page);
    assert.equal(Buffer.from(result.err).toString(), 'bad.act: line 1: lexical error\n');
    assert.equal(result.err_text, 'bad.act: line 1: lexical error\n');
    assert.equal(result.status, 4);
    assert.match(result.status_text, /^exit status 4 /);
    assert.equal(Buffer.from(result.out).toString(), '');

    await set_program(page, {actfile: 'p.act', program: '{ printf("%s\\n", $0); }\n',
                             files: [['a.txt', 'one\n']], args: 'a.txt missing.txt'});
    result = await run(page);
    assert.equal(Buffer.from(result.out).toString(), 'one\n');
    assert.equal(Buffer.from(result.err).toString(), 'missing.txt: file not found\n');
    assert.equal(result.status, 2);
    await page.close();
});

test('standard input, options and carriage returns reach qorn', async () => {
    const page = await open_page();
    await set_program(page, {actfile: 'p.act', program: '{ printf("%d <%s>\\n", NR, $2); }\n', files: [],
                             stdin: 'a b\r\nc d\n'});
    let result = await run(page);
    assert.equal(Buffer.from(result.out).toString(), '1 <b>\n2 <d>\n');
    assert.equal(result.status, 0);
    // The sign for a carriage return in an editor is the byte itself.
    assert.equal(await page.inputValue('#stdin'), 'a b\u240D\nc d\n');

    await page.selectOption('#debug', '1');
    assert.equal(await page.textContent('#command-line'), '$ qorn -d p.act');
    result = await run(page);
    assert.equal(Buffer.from(result.err).toString(), 'p.act: compiling...\np.act: action\nstandard input: processing...\n');
    await page.selectOption('#debug', '0');
    await page.check('#lint');
    await page.check('#warn');
    assert.equal(await page.textContent('#command-line'), '$ qorn --lint --warn p.act');
    await page.close();
});

test('an endless loop is stopped by the button, and by the time limit', async () => {
    const page = await open_page();
    await set_program(page, {actfile: 'loop.act', files: [],
                             program: 'BEGIN { printf("started\\n"); printf("still going\\n"); while (1) { } }\n'});
    await page.click('#run');
    // Output is shown as it comes, while the program still runs.
    await page.waitForFunction(() => document.getElementById('stdout').textContent === 'started\nstill going\n');
    assert.equal(await page.evaluate(() => playground.running()), true);
    assert.equal(await page.isDisabled('#run'), true);
    await page.click('#stop');
    await page.waitForFunction(() => !playground.running());
    assert.match(await page.textContent('#status'), /^stopped /);
    assert.equal(await page.evaluate(() => playground.last_status()), 'stopped');
    assert.equal(await page.isDisabled('#run'), false);

    await page.fill('#time-limit', '1');
    const started = Date.now();
    const result = await run(page);
    assert.match(result.status_text, /time limit of 1 s/);
    assert.ok(Date.now() - started < 10000);
    assert.equal(Buffer.from(result.out).toString(), 'started\nstill going\n');
    // The page answers again at once: another program runs to its end.
    await page.click('#examples button[data-example="hello"]');
    assert.equal((await run(page)).status, 0);
    await page.close();
});

test('a program that writes without end neither floods the page nor outlives its time', async () => {
    const page = await open_page();
    await set_program(page, {actfile: 'flood.act', program: 'BEGIN { while (1) printf("x\\n"); }\n', files: []});
    await page.fill('#time-limit', '2');
    const started = Date.now();
    let result = await run(page);
    assert.ok(Date.now() - started < 8000, `stopped after ${Date.now() - started} ms`);
    assert.match(result.status_text, /time limit of 2 s/);
    // The first MiB is shown, whole, and a note says the rest is not.
    assert.deepEqual(Buffer.from(result.out), Buffer.from('x\n'.repeat(1 << 19)));
    assert.match(result.out_text, /\[the rest of the output is not shown\]$/);

    // A program that ends is told how much it wrote past the first MiB.
    await set_program(page, {actfile: 'much.act', files: [], program:
        'BEGIN { i = 0; while (i < 20000) { printf("%99d\\n", i); i++; } }\n'});
    result = await run(page);
    assert.equal(result.status, 0);
    assert.equal(result.out.length, 1 << 20);
    assert.match(result.out_text, new RegExp(`\\[${20000 * 100 - (1 << 20)} more bytes are not shown\\]$`));
    await page.close();
});

test('the deepest nesting that an action holds runs as it does natively', async () => {
    const page = await open_page();
    const depth = 2030;  // about all that 4096 bytes of tokens hold
    await set_program(page, {actfile: 'deep.act', files: [],
                             program: `BEGIN { x = ${'('.repeat(depth)}7${')'.repeat(depth)}; printf("%d\\n", x); }\n`});
    const result = await run(page);
    assert.equal(Buffer.from(result.out).toString(), '7\n', result.status_text);
    assert.equal(result.status, 0);
    await page.close();
});

test('a program nesting deeper than the browser allows is reported, and the page runs on', async () => {
    // The program overwrites its own form with parentheses while it runs:
    // natively qorn stops it at its nesting limit with "stack overflow";
    // the browser's stack for WebAssembly ends long before that limit.
    const page = await open_page();
    await set_program(page, {actfile: 'prog', files: [['in', '']], args: 'in', program:
        'BEGIN { char *s; s = "x"; i = 0; while (i < 30000) { s[i + 45] = \'(\'; i++; } }\n'});
    const result = await run(page);
    assert.equal(result.status, 'failed');
    assert.match(result.status_text, /^qorn could not finish here: .*stack/i);
    await page.click('#examples button[data-example="hello"]');
    assert.equal((await run(page)).status, 0);
    assert.deepEqual(page.errors, []);
    await page.close();
});

test('a shared link opens the same program and input', async () => {
    const page = await open_page();
    const state = {actfile: 'share.act', program: 'END { printf("%d %s\\n", NR, FILENAME); }\n# é ✓\n',
                   files: [['x.txt', 'a\nb\r\nc\n'], ['y.txt', 'only\n']], stdin: 'from stdin\n',
                   args: 'x.txt - y.txt', debug: 2, lint: false, warn: true};
    await set_program(page, state);
    const ran = await run(page);
    await page.click('#share');
    await page.waitForFunction(() => !document.getElementById('share-link').hidden);
    const link = await page.inputValue('#share-link');
    assert.match(link, /^http:\/\/127\.0\.0\.1:\d+\/#v1\.[A-Za-z0-9_-]+$/);
    assert.equal(page.url(), link);
    await page.close();

    const opened = await open_page(link);
    assert.deepEqual(await opened.evaluate(() => playground.current_state()), state);
    const again = await run(opened);
    assert.deepEqual(again.out, ran.out);
    assert.deepEqual(again.err, ran.err);
    assert.equal(again.status, ran.status);
    await opened.close();

    const damaged = await open_page(link.slice(0, -12) + '*');
    assert.match(await damaged.textContent('#status'), /^this link is damaged/);
    await damaged.close();
});

test('the page opened straight from its file runs qorn', async () => {
    const page = await open_page(pathToFileURL(path.join(page_dir, 'index.html')).href);
    await page.click('#examples button[data-example="hello"]');
    const result = await run(page);
    assert.deepEqual(Buffer.from(result.out), fs.readFileSync(path.join(examples_dir, 'hello.out')));
    assert.equal(result.status, 0);
    await page.close();
});

// Runs one command line in a fresh worker of the page's engine, as the
// page does, bypassing the page's own form: texts go as binary strings.
async function run_engine(page, job) {
    return page.evaluate((job) => new Promise((resolve) => {
        const bytes = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));
        const text = (chunks) => chunks.map((c) => String.fromCharCode.apply(null, c)).join('');
        window.engine_url ||= URL.createObjectURL(new Blob([QORN_ENGINE], {type: 'text/javascript'}));
        const worker = new Worker(window.engine_url);
        const got = {out: [], err: []};
        const end = (status, crash) => {
            worker.terminate();
            resolve({out: text(got.out), err: text(got.err), status, crash});
        };
        const timer = setTimeout(() => end(null, 'time limit'), 20000);
        worker.onmessage = (event) => {
            const m = event.data;
            if (m.kind === 'output') got[m.stream].push(m.bytes);
            else if (m.kind === 'exit' || m.kind === 'crash') {
                clearTimeout(timer);
                end(m.kind === 'exit' ? m.status : null, m.message);
            }
        };
        worker.postMessage({args: job.args, files: job.files.map(([n, t]) => [n, bytes(t)]), stdin: bytes(job.stdin)});
    }), job);
}

// A case's arguments and file names as the page hands them on: as text,
// which the engine takes in UTF-8. The tables hold their bytes, which the
// parser keeps as binary strings, as it keeps the files' contents.
function named_as_typed(c) {
    const typed = (s) => Buffer.from(s, 'latin1').toString('utf8');
    return {...c, args: c.args.map(typed), files: c.files.map(([name, content]) => [typed(name), content])};
}

test('every end-to-end case gives in the browser what it gives natively', async () => {
    const page = await open_page();
    let ran = 0;
    const beyond_stack = [];
    const skipped = [];
    let windows_only = 0;
    for (const file of fs.readdirSync(cases_dir).filter((f) => f.endsWith('.cases')).sort()) {
        for (const c of parse_cases(path.join(cases_dir, file))) {
            const where = `${file}:${c.line} ${c.name}`;
            // A page has no other sinks for standard output, and no signals.
            if (c.sink !== null || c.signal) {
                skipped.push(where);
                continue;
            }
            // The page's engine is built as for POSIX systems: no wildcards
            // of its own, and its help names the manual page.
            if (c.system === 'windows') {
                windows_only++;
                continue;
            }
            const got = await run_engine(page, named_as_typed(c));
            ran++;
            // Natively qorn stops a form overwritten to nest past its limit
            // with "stack overflow"; the browser's stack ends first, and the
            // page says so (see the test above).
            if (got.crash && /stack/i.test(got.crash) && c.status === 5 && / stack overflow\n$/.test(c.err)) {
                beyond_stack.push(where);
                continue;
            }
            assert.equal(got.crash, undefined, `${where}: ${got.crash}`);
            assert.equal(got.out, c.out, `${where}: standard output`);
            assert.equal(got.err, c.err, `${where}: standard error`);
            assert.equal(got.status, c.status, `${where}: status`);
        }
    }
    console.log(`${ran} cases run in the browser; ${skipped.length} need another sink or a signal`
        + `; ${windows_only} are of Windows only`
        + `; ${beyond_stack.length} nest past the browser's stack: ${beyond_stack.join(', ')}`);
    assert.ok(ran > 100);
    // Only programs that overwrite their own forms can nest that deep: an
    // action as written holds too few tokens (the test above).
    const unexpected = beyond_stack.filter((where) => !/ a form overwritten with /.test(where));
    assert.deepEqual(unexpected, [], unexpected.join('; '));
    await page.close();
});
