// The worker's side of one run, linked behind emscripten's runtime (so it
// sees the runtime's FS and TTY). A worker runs qorn once: the page sends
// one message with the command line, the files and standard input; the
// worker lays the files out in its in-memory file system, runs qorn, and
// posts back what qorn writes, as it writes it, then the exit status. The
// page stops a run by ending the worker.
//
// Messages to the page:
//   {kind: 'output', stream: 'out' | 'err', bytes}   bytes written
//   {kind: 'holding'}   bytes written are held for a moment (see emit)
//   {kind: 'limit', stream}   the stream has passed what the page shows
//   {kind: 'dropped', stream, count}   at the end: how many bytes past it
//   {kind: 'exit', status}
//   {kind: 'crash', message}   the engine itself failed (e.g. its stack)
(function () {
    'use strict';

    // What the page shows of each stream; a program that writes without
    // end is only counted past this, so the page never drowns in text.
    const shown_limit = 1 << 20;
    // Every write is posted at once, up to a burst of posts in a short
    // window; past that, writes are held and go with the first write after
    // the window (or at the end), so a program that writes in a tight loop
    // costs the page a few messages a frame, not one per printf. While
    // writes are held the page is told so once, since a program stopped
    // then never gets to post them.
    const burst_posts = 32;
    const window_ms = 20;
    let window_start = -window_ms;
    let posts_in_window = 0;
    let holding = false;

    const run_dir = '/run';
    let job = null;
    let runtime_ready = false;
    let stdin_bytes = new Uint8Array(0);
    let stdin_pos = 0;
    const streams = {out: {shown: 0, dropped: 0, held: []}, err: {shown: 0, dropped: 0, held: []}};
    let exit_status = null;

    // Standard input, output and error are emscripten's terminals, so qorn
    // sees a console on standard output and writes each printf out at
    // once: that is what lets the page show output as it comes. Their byte
    // paths are replaced here: input from the text the page sent, output
    // posted to the page byte for byte (the runtime's own terminal would
    // decode lines as UTF-8 and lose the bytes that are not).
    function stream_of(tty_stream) {
        return tty_stream.tty.ops === TTY.default_tty1_ops ? 'err' : 'out';
    }

    function post_held() {
        ['out', 'err'].forEach(function (name) {
            const held = streams[name].held;
            if (held.length === 0) return;
            let size = 0;
            for (let i = 0; i < held.length; i++) size += held[i].length;
            const bytes = new Uint8Array(size);
            size = 0;
            for (let i = 0; i < held.length; i++) {
                bytes.set(held[i], size);
                size += held[i].length;
            }
            streams[name].held = [];
            postMessage({kind: 'output', stream: name, bytes: bytes}, [bytes.buffer]);
        });
        holding = false;
    }

    function emit(name, heap, offset, length) {
        const s = streams[name];
        const room = Math.max(0, Math.min(length, shown_limit - s.shown));
        if (room < length && s.dropped === 0) postMessage({kind: 'limit', stream: name});
        s.dropped += length - room;
        if (room > 0) {
            s.held.push(new Uint8Array(heap.buffer, heap.byteOffset + offset, room).slice());
            s.shown += room;
        } else if (!holding) {
            return;  // nothing new, nothing held
        }
        const now = performance.now();
        if (now - window_start >= window_ms) {
            window_start = now;
            posts_in_window = 0;
        }
        if (posts_in_window < burst_posts) {
            posts_in_window++;
            post_held();
        } else if (!holding) {
            holding = true;
            postMessage({kind: 'holding'});
        }
    }

    TTY.stream_ops.write = function (stream, buffer, offset, length) {
        emit(stream_of(stream), buffer, offset, length);
        return length;
    };

    TTY.stream_ops.read = function (stream, buffer, offset, length) {
        const count = Math.min(length, stdin_bytes.length - stdin_pos);
        buffer.set(stdin_bytes.subarray(stdin_pos, stdin_pos + count), offset);
        stdin_pos += count;
        return count;
    };

    function lay_out_files(files) {
        FS.mkdir(run_dir);
        FS.chdir(run_dir);
        // Plain loops: emscripten's optimiser, which reads this file, takes
        // no destructuring in a for-of.
        for (let i = 0; i < files.length; i++) {
            const name = files[i][0];
            const slash = name.lastIndexOf('/');
            if (slash > 0) FS.mkdirTree(name.substring(0, slash));
            FS.writeFile(name, files[i][1]);
        }
    }

    function report_end() {
        post_held();
        ['out', 'err'].forEach(function (name) {
            if (streams[name].dropped > 0) postMessage({kind: 'dropped', stream: name, count: streams[name].dropped});
        });
        postMessage({kind: 'exit', status: exit_status});
    }

    function start_when_ready() {
        if (!runtime_ready || job === null) return;
        try {
            stdin_bytes = job.stdin;
            lay_out_files(job.files);
            Module.callMain(job.args);
        } catch (e) {
            if (exit_status === null) {
                postMessage({kind: 'crash', message: String(e && e.message ? e.message : e)});
                return;
            }
        }
        report_end();
    }

    Module.onExit = function (status) { exit_status = status; };

    Module.onRuntimeInitialized = function () {
        runtime_ready = true;
        start_when_ready();
    };

    self.onmessage = function (event) {
        job = event.data;
        start_when_ready();
    };
})();
