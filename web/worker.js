// The worker's side of one run, linked behind emscripten's runtime (so it
// sees the runtime's FS and TTY). A worker runs qorn once: the page sends
// one message with the command line, the files and standard input; the
// worker lays the files out in its in-memory file system, runs qorn, and
// posts back what qorn writes, as it writes it, then the exit status. The
// page stops a run by ending the worker.
//
// Messages to the page:
//   {kind: 'output', stream: 'out' | 'err', bytes}   bytes of one write
//   {kind: 'dropped', stream, count}   bytes past what the page shows
//   {kind: 'exit', status}
//   {kind: 'crash', message}   the engine itself failed (e.g. its stack)
(function () {
    'use strict';

    // What the page shows of each stream; a program that writes without
    // end is only counted past this, so the page never drowns in messages.
    const shown_limit = 4 << 20;

    const run_dir = '/run';
    let job = null;
    let runtime_ready = false;
    let stdin_bytes = new Uint8Array(0);
    let stdin_pos = 0;
    const streams = {out: {shown: 0, dropped: 0}, err: {shown: 0, dropped: 0}};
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

    function emit(name, heap, offset, length) {
        const s = streams[name];
        const room = Math.max(0, Math.min(length, shown_limit - s.shown));
        if (room > 0) {
            const bytes = new Uint8Array(heap.buffer, heap.byteOffset + offset, room).slice();
            s.shown += room;
            postMessage({kind: 'output', stream: name, bytes: bytes}, [bytes.buffer]);
        }
        s.dropped += length - room;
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
