// Standard output and standard error at the level of write(2): one 64 KiB
// buffer for standard output, written out in large pieces, when full, on
// flush_output, and after every write when it is a terminal; standard error
// is never buffered.
//
// Line ends: the buffer and everything that fills it hold newlines only.
// Where the platform ends a line with CR LF (Windows), write_text below
// turns each newline into CR LF as the bytes leave for the file, for
// standard output and standard error alike; the two streams are put in
// binary mode there, so no C library converts them a second time.
#include <errno.h>
#include <unistd.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "format.h"
#include "streams.h"

namespace qorn {
namespace {

// A descriptor that a parent process left non-blocking refuses a write
// while its reader is behind (EAGAIN); that is no failure: the write waits
// until the descriptor takes bytes again. Out of line and cold, so that
// the write path itself stays as it was.
#if defined(_WIN32)
[[gnu::cold, gnu::noinline]] void wait_until_writable(int) { Sleep(1); }
#else
[[gnu::cold, gnu::noinline]] void wait_until_writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}
#endif

// The errno of a write that failed. Windows' C library gives a write to a
// pipe whose reader has gone as EINVAL, which would read "Invalid
// argument"; the system's own error says what happened.
#if defined(_WIN32)
[[gnu::cold, gnu::noinline]] int write_error_number() {
    const DWORD system_error = GetLastError();
    if (system_error == ERROR_NO_DATA || system_error == ERROR_BROKEN_PIPE ||
        system_error == ERROR_PIPE_NOT_CONNECTED) {
        return EPIPE;
    }
    return errno;
}
#else
int write_error_number() { return errno; }
#endif

// An interrupted or partial write is resumed, and one that would block
// waits. Any other failure drops the rest of the piece; on standard output
// it is then handed, with its errno, to write_failure, which ends the run
// (standard output is empty by then, so the diagnostic's own flush writes
// nothing). Errors on standard error have nowhere to be told.
void write_all(int fd, const std::uint8_t* piece, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, piece, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_until_writable(fd);
                continue;
            }
            if (fd == 1 && write_failure != nullptr) write_failure(write_error_number());
            return;
        }
        piece += written;
        count -= static_cast<std::size_t>(written);
    }
}

#if defined(_WIN32)
constexpr bool crlf_line_ends = true;

// Switches the C library's own text mode off. Set at every write, since a
// stream's descriptor may have been replaced since the last.
void write_raw_bytes(int fd) { _setmode(fd, _O_BINARY); }

// A console, not merely a character device: the null device is one too.
bool is_console(int fd) {
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}
#else
constexpr bool crlf_line_ends = false;

void write_raw_bytes(int) {}

bool is_console(int fd) { return ::isatty(fd) != 0; }
#endif

// Writes a piece of text to a stream, each newline as the platform's line
// end. CR LF text is built in a small block and written a block at a time.
void write_text(int fd, const std::uint8_t* piece, std::size_t count) {
    if constexpr (!crlf_line_ends) {
        write_all(fd, piece, count);
        return;
    }
    write_raw_bytes(fd);
    std::array<std::uint8_t, 4096> block;
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (used + 2 > block.size()) {
            write_all(fd, block.data(), used);
            used = 0;
        }
        if (piece[i] == '\n') block[used++] = '\r';
        block[used++] = piece[i];
    }
    write_all(fd, block.data(), used);
}

}  // namespace

namespace output_detail {

void append_slow(const std::uint8_t* piece, std::size_t count) {
    flush_output();
    if (count >= capacity) {
        write_text(1, piece, count);
        return;
    }
    std::memcpy(bytes, piece, count);
    length = count;
}

void fill_slow(std::uint8_t byte, std::size_t count) {
    while (count > 0) {
        if (length == capacity) flush_output();
        std::size_t run = std::min(count, capacity - length);
        std::memset(bytes + length, byte, run);
        length += run;
        count -= run;
    }
}

void settle_slow() {
    if (stdout_console == Console::unknown) stdout_console = is_console(1) ? Console::yes : Console::no;
    if (stdout_console == Console::yes) flush_output();
}

}  // namespace output_detail

void error_write(const std::uint8_t* piece, std::size_t count) {
    flush_output();
    write_text(2, piece, count);
}

void flush_output() {
    std::size_t count = output_detail::length;
    output_detail::length = 0;
    write_text(1, output_detail::bytes, count);
}

void write_stream(Stream stream, const std::uint8_t* bytes, std::size_t length) {
    if (stream == Stream::err) {
        error_write(bytes, length);
        return;
    }
    output_append(bytes, length);
    output_settle();
}

}  // namespace qorn
