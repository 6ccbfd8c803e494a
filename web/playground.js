// The playground page: gathers the actfile, the input files, standard
// input and the options, runs qorn in a fresh Web Worker for every run
// (so a run starts from a clean program, and Stop or the time limit can
// end it at any moment by ending the worker), and shows what qorn writes
// as it comes. The page's whole state also travels in a link, after the
// #, compressed.
'use strict';

const playground = (function () {
    const $ = (id) => document.getElementById(id);
    const encoder = new TextEncoder();

    // A textarea cannot hold a carriage return (it turns every one into a
    // line feed), yet qorn's input may have them: the editors show each
    // as the sign for it, and a run turns the sign back into the byte.
    const cr_sign = '\u240D';
    const to_editor = (text) => text.replace(/\r/g, cr_sign);
    const from_editor = (text) => text.split(cr_sign).join('\r');
    const bytes_of = (text) => encoder.encode(text);

    // ---- The page's state ------------------------------------------------

    function file_rows() { return Array.from($('files').querySelectorAll('.file')); }

    function add_file(name, text) {
        const row = $('file-template').content.firstElementChild.cloneNode(true);
        row.querySelector('.file-name').value = name;
        row.querySelector('textarea').value = to_editor(text);
        row.querySelector('.remove-file').addEventListener('click', () => {
            row.remove();
            show_command_line();
        });
        row.querySelector('.file-name').addEventListener('input', show_command_line);
        allow_tabs(row.querySelector('textarea'));
        $('files').appendChild(row);
        return row;
    }

    function current_state() {
        return {
            actfile: $('actfile-name').value,
            program: from_editor($('program').value),
            files: file_rows().map((row) => [row.querySelector('.file-name').value,
                                             from_editor(row.querySelector('textarea').value)]),
            stdin: from_editor($('stdin').value),
            args: $('args').value,
            debug: Number($('debug').value),
            lint: $('lint').checked,
            warn: $('warn').checked,
        };
    }

    let render_program = () => {};

    function apply_state(state) {
        $('actfile-name').value = state.actfile || 'prog.act';
        $('program').value = to_editor(state.program || '');
        $('files').replaceChildren();
        for (const [name, text] of state.files || []) add_file(name, text);
        $('stdin').value = to_editor(state.stdin || '');
        $('args').value = state.args || '';
        $('debug').value = String(Math.max(0, Math.min(3, state.debug | 0)));
        $('lint').checked = !!state.lint;
        $('warn').checked = !!state.warn;
        render_program();
        show_command_line();
    }

    // The arguments qorn gets after its name: the options, the actfile, and
    // then either what the arguments field says, word by word, or, when it
    // is empty, every named input file in order (none: standard input).
    function command_line(state) {
        const args = [];
        for (let level = 0; level < state.debug; level++) args.push('-d');
        if (state.lint) args.push('--lint');
        if (state.warn) args.push('--warn');
        args.push(state.actfile);
        const words = state.args.trim();
        if (words !== '') args.push(...words.split(/\s+/));
        else for (const [name] of state.files) if (name !== '') args.push(name);
        return args;
    }

    function show_command_line() {
        const quote = (word) => /^[A-Za-z0-9_.,/+=:@%-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
        $('command-line').textContent = '$ ' + ['qorn', ...command_line(current_state())].map(quote).join(' ');
    }

    // ---- Output panes ----------------------------------------------------

    // Each pane keeps the bytes qorn wrote (for the byte-exact record of a
    // run) and shows them decoded as UTF-8, appended at the next frame.
    function make_pane(element) {
        return {element, chunks: [], decoder: new TextDecoder('utf-8'), pending: '', note: ''};
    }
    const panes = {out: make_pane($('stdout')), err: make_pane($('stderr'))};
    let frame_asked = false;

    function clear_panes() {
        for (const pane of Object.values(panes)) {
            pane.chunks = [];
            pane.decoder = new TextDecoder('utf-8');
            pane.pending = '';
            pane.element.replaceChildren();
        }
    }

    function ask_frame() {
        if (frame_asked) return;
        frame_asked = true;
        requestAnimationFrame(paint);
    }

    function paint() {
        frame_asked = false;
        for (const pane of Object.values(panes)) {
            if (pane.pending === '') continue;
            const el = pane.element;
            const at_bottom = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
            el.appendChild(document.createTextNode(pane.pending));
            pane.pending = '';
            if (at_bottom) el.scrollTop = el.scrollHeight;
        }
    }

    function take_output(stream, bytes) {
        const pane = panes[stream];
        pane.chunks.push(bytes);
        pane.pending += pane.decoder.decode(bytes, {stream: true});
        ask_frame();
    }

    function finish_panes() {
        for (const pane of Object.values(panes)) pane.pending += pane.decoder.decode();
        paint();
    }

    function add_note(stream, text) {
        const note = document.createElement('span');
        note.className = 'note';
        note.textContent = text;
        panes[stream].element.appendChild(note);
    }

    function output_bytes(stream) {
        const chunks = panes[stream].chunks;
        const all = new Uint8Array(chunks.reduce((sum, c) => sum + c.length, 0));
        let at = 0;
        for (const c of chunks) {
            all.set(c, at);
            at += c.length;
        }
        return all;
    }

    // ---- Runs ------------------------------------------------------------

    let engine_url = null;
    // The run going on: its worker, its timer, when it started, whether the
    // worker holds written bytes back, and which streams passed what the
    // page shows.
    let run = null;
    let last_status = null;
    let run_count = 0;

    function engine() {
        if (engine_url === null) {
            engine_url = URL.createObjectURL(new Blob([QORN_ENGINE], {type: 'text/javascript'}));
        }
        return engine_url;
    }

    function set_status(text, kind) {
        $('status').textContent = text;
        $('status').className = kind || '';
    }

    function seconds_since(start) { return ((performance.now() - start) / 1000).toFixed(2) + ' s'; }

    function end_run(status_text, kind, status) {
        if (run === null) return;
        clearTimeout(run.timer);
        run.worker.terminate();
        const started = run.started;
        const lost_tail = run.holding && status === 'stopped';
        const cut = run.cut;
        run = null;
        finish_panes();
        for (const stream in cut) add_note(stream, '\n[' + cut[stream] + ']');
        if (lost_tail) add_note('out', '\n[the last output before the stop was still on its way and is not shown]');
        last_status = status;
        run_count++;
        set_status(status_text + ' (' + seconds_since(started) + ')', kind);
        $('run').disabled = false;
        $('stop').disabled = true;
    }

    function start_run() {
        if (run !== null) end_run('stopped', 'stopped', 'stopped');
        clear_panes();
        const state = current_state();
        const files = [[state.actfile, bytes_of(state.program)],
                       ...state.files.filter(([name]) => name !== '').map(([name, text]) => [name, bytes_of(text)])];
        const limit = Math.max(1, Number($('time-limit').value) || 10);
        const worker = new Worker(engine());
        run = {worker, started: performance.now(), holding: false, cut: {},
               timer: setTimeout(() => {
                   end_run('stopped: the time limit of ' + limit + ' s ran out', 'stopped', 'stopped');
               }, limit * 1000)};
        last_status = null;
        worker.onmessage = (event) => on_message(worker, event.data);
        worker.onerror = (event) => {
            event.preventDefault();
            if (run && run.worker === worker) end_run('qorn could not run here: ' + event.message, 'failed', 'failed');
        };
        worker.postMessage({args: command_line(state), files, stdin: bytes_of(state.stdin)});
        set_status('running…', '');
        $('run').disabled = true;
        $('stop').disabled = false;
    }

    function on_message(worker, message) {
        if (run === null || run.worker !== worker) return;  // a run already ended
        if (message.kind === 'output') {
            run.holding = false;
            take_output(message.stream, message.bytes);
        } else if (message.kind === 'holding') {
            run.holding = true;
        } else if (message.kind === 'limit') {
            run.cut[message.stream] = 'the rest of the output is not shown';
        } else if (message.kind === 'dropped') {
            run.cut[message.stream] = message.count + ' more bytes are not shown';
        } else if (message.kind === 'exit') {
            end_run('exit status ' + message.status, message.status === 0 ? '' : 'failed', message.status);
        } else if (message.kind === 'crash') {
            end_run('qorn could not finish here: ' + message.message, 'failed', 'failed');
        }
    }

    function stop_run() {
        if (run !== null) end_run('stopped', 'stopped', 'stopped');
    }

    // ---- Share links -----------------------------------------------------

    const link_prefix = '#v1.';

    async function squeeze(bytes, stream) {
        const piped = new Blob([bytes]).stream().pipeThrough(stream);
        return new Uint8Array(await new Response(piped).arrayBuffer());
    }

    function to_base64url(bytes) {
        let binary = '';
        for (let i = 0; i < bytes.length; i += 0x8000) {
            binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    }

    function from_base64url(text) {
        const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
        return Uint8Array.from(binary, (c) => c.charCodeAt(0));
    }

    async function share_link() {
        const packed = await squeeze(bytes_of(JSON.stringify(current_state())), new CompressionStream('deflate-raw'));
        return location.href.replace(/#.*$/, '') + link_prefix + to_base64url(packed);
    }

    async function open_link(hash) {
        if (!hash.startsWith(link_prefix)) return false;
        try {
            const json = await squeeze(from_base64url(hash.substring(link_prefix.length)),
                                       new DecompressionStream('deflate-raw'));
            apply_state(JSON.parse(new TextDecoder().decode(json)));
            clear_panes();
            set_status('opened from a link', '');
            return true;
        } catch (e) {
            set_status('this link is damaged: ' + e.message, 'failed');
            return false;
        }
    }

    async function share() {
        const link = await share_link();
        history.replaceState(null, '', link);
        const field = $('share-link');
        field.hidden = false;
        field.value = link;
        field.select();
        try {
            await navigator.clipboard.writeText(link);
            set_status('link copied', '');
        } catch (e) {
            set_status('link in the address bar and below', '');
        }
    }

    // ---- Examples and editing --------------------------------------------

    function load_example(example) {
        apply_state({actfile: example.actfile, program: example.program, files: example.files});
        clear_panes();
        $('share-link').hidden = true;
        history.replaceState(null, '', location.href.replace(/#.*$/, ''));
        set_status('example ' + example.name, '');
    }

    function allow_tabs(textarea) {
        textarea.addEventListener('keydown', (event) => {
            if (event.key !== 'Tab' || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
            event.preventDefault();
            if (!document.execCommand('insertText', false, '\t')) textarea.setRangeText('\t', textarea.selectionStart,
                textarea.selectionEnd, 'end');
        });
    }

    function set_up() {
        for (const example of QORN_EXAMPLES) {
            const button = document.createElement('button');
            button.type = 'button';
            button.textContent = example.name;
            button.dataset.example = example.name;
            button.addEventListener('click', () => load_example(example));
            $('examples').appendChild(button);
        }
        render_program = qorn_highlight.attach($('program'), document.querySelector('#program-editor pre'));
        allow_tabs($('program'));
        allow_tabs($('stdin'));
        for (const id of ['actfile-name', 'args', 'debug', 'lint', 'warn']) {
            $(id).addEventListener('input', show_command_line);
            $(id).addEventListener('change', show_command_line);
        }
        $('add-file').addEventListener('click', () => {
            add_file('file' + (file_rows().length + 1) + '.txt', '').querySelector('textarea').focus();
            show_command_line();
        });
        $('run').addEventListener('click', start_run);
        $('stop').addEventListener('click', stop_run);
        $('share').addEventListener('click', share);
        document.addEventListener('keydown', (event) => {
            if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
                event.preventDefault();
                start_run();
            }
        });
        window.addEventListener('hashchange', () => open_link(location.hash));
        open_link(location.hash).then((opened) => {
            if (!opened && !location.hash.startsWith(link_prefix)) {
                const first = QORN_EXAMPLES.find((e) => e.name === 'hello') || QORN_EXAMPLES[0];
                if (first) load_example(first);
            }
            document.body.dataset.ready = 'yes';
        });
    }

    set_up();

    // What the browser tests read: the bytes of a run and how it ended.
    return {
        current_state, apply_state, share_link, command_line,
        output_bytes: (stream) => Array.from(output_bytes(stream)),
        running: () => run !== null,
        last_status: () => last_status,
        run_count: () => run_count,
    };
})();
