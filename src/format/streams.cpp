// Standard output and standard error at the level of write(2): one 64 KiB
// buffer for standard output, written out in large pieces, when full, on
// flush_output, and after every write when it is a terminal; standard error
// is never buffered.
#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "format.h"
#include "streams.h"

namespace qorn {
namespace {

// An interrupted or partial write is resumed. Any other failure drops the
// rest of the piece; on standard output it is then handed to
// write_failure, which ends the run (standard output is empty by then, so
// the diagnostic's own flush writes nothing). Errors on standard error
// have nowhere to be told.
void write_all(int fd, const std::uint8_t* piece, std::size_t count) {
    while (count > 0) {
        ssize_t written = ::write(fd, piece, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (fd == 1 && write_failure != nullptr) write_failure();
            return;
        }
        piece += written;
        count -= static_cast<std::size_t>(written);
    }
}

}  // namespace

namespace output_detail {

void append_slow(const std::uint8_t* piece, std::size_t count) {
    flush_output();
    if (count >= capacity) {
        write_all(1, piece, count);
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
    if (stdout_console == Console::unknown) stdout_console = ::isatty(1) ? Console::yes : Console::no;
    if (stdout_console == Console::yes) flush_output();
}

}  // namespace output_detail

void error_write(const std::uint8_t* piece, std::size_t count) {
    flush_output();
    write_all(2, piece, count);
}

void flush_output() {
    std::size_t count = output_detail::length;
    output_detail::length = 0;
    write_all(1, output_detail::bytes, count);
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
