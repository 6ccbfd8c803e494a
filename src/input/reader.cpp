// The current input source and the character reader: text-mode reading
// (CR LF folded to LF, a final CR dropped, Ctrl-Z ending the input) over a
// buffer of our own, with the counts of NR and of line ends.
//
// Sources are read with read(2) into one large buffer; next_char takes
// from it one character at a time, and the record reader takes whole runs
// of plain characters through read_run. Both keep the same counts.
// Carriage returns and Ctrl-Z are rare in most text, so the buffer is
// searched for them once per refill rather than at every character.
//
// Every source is read as raw bytes, on Windows too: the text-mode rules
// are ours, and a C library that folded line ends first would hide the
// carriage returns they look at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#endif

#include <array>
#include <cerrno>
#include <cstring>

#include "byte_scan.h"
#include "diagnostics.h"
#include "heap.h"
#include "input.h"
#include "reader.h"

namespace qorn {
namespace {

constexpr int line_end = 10;
constexpr int carriage_return = 13;
constexpr int ctrl_z = 26;
constexpr int no_push = -2;  // no character pushed back
constexpr const char* standard_input_name = "standard input";

#if defined(_WIN32)
constexpr int open_flags = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
constexpr int open_flags = O_RDONLY | O_CLOEXEC;
#endif

// Standard input arrives in the C library's text mode on Windows.
void read_raw_bytes(int fd) {
#if defined(_WIN32)
    _setmode(fd, _O_BINARY);
#else
    (void)fd;
#endif
}

constexpr std::size_t buffer_size = std::size_t{64} * 1024;
// Spare bytes after the end let find_byte read whole steps, and a run's
// reader 16 bytes past its end.
constexpr std::size_t buffer_spare = scan_step;
std::array<std::uint8_t, buffer_size + buffer_spare> buffer;
std::size_t buffer_pos = 0;
std::size_t buffer_len = 0;
// Where the next carriage return and the next Ctrl-Z lie in the buffer,
// buffer_len when there is none. Each is found once per refill, and found
// again only once the reader has passed it; until then every byte before
// it is one that text mode delivers unchanged.
std::size_t next_cr = 0;
std::size_t next_ctrl_z = 0;
// The nearer of the two, at most buffer_len: where the plain span ends.
std::size_t plain_end = 0;

void note_plain_end() {
    plain_end = next_cr < next_ctrl_z ? next_cr : next_ctrl_z;
    if (plain_end > buffer_len) plain_end = buffer_len;
}

bool source_open = false;
bool from_stdin = false;
// Nothing more comes from the source: its end, a read error or a Ctrl-Z.
bool source_ended = false;
// Standard input, once closed, stays at its end for every later opening.
bool stdin_ended = false;
int source_fd = -1;
int pushed = no_push;
addr name_block = null_addr;

word plus(word w, int delta) { return static_cast<word>(static_cast<std::uint16_t>(w) + delta); }

std::uint8_t record_separator() { return get_byte(layout::rs_buffer); }

void empty_buffer() {
    buffer_pos = 0;
    buffer_len = 0;
    next_cr = 0;
    next_ctrl_z = 0;
    plain_end = 0;
}

void end_source() {
    source_ended = true;
    buffer_pos = buffer_len;
}

std::size_t find_in_buffer(std::size_t from, std::uint8_t byte) {
    const void* hit = std::memchr(buffer.data() + from, byte, buffer_len - from);
    return hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - buffer.data())
                          : buffer_len;
}

// Out of line: it runs once per carriage return or Ctrl-Z passed, and the
// calls it makes would cost every run the saving of registers.
[[gnu::noinline]] void find_next_specials() {
    if (next_cr < buffer_pos) next_cr = find_in_buffer(buffer_pos, carriage_return);
    if (next_ctrl_z < buffer_pos) next_ctrl_z = find_in_buffer(buffer_pos, ctrl_z);
    note_plain_end();
}

// A source that a parent process left non-blocking has nothing to give
// while its writer is behind (EAGAIN): that is neither its end nor an
// error, and the read waits until there is something to take.
#if defined(_WIN32)
void wait_until_readable(int) { Sleep(1); }
#else
void wait_until_readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}
#endif

bool refill() {
    if (source_ended) return false;
    for (;;) {
        ssize_t n = ::read(source_fd, buffer.data(), buffer_size);
        if (n > 0) {
            buffer_pos = 0;
            buffer_len = static_cast<std::size_t>(n);
            next_cr = find_in_buffer(0, carriage_return);
            next_ctrl_z = find_in_buffer(0, ctrl_z);
            note_plain_end();
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait_until_readable(source_fd);
            continue;
        }
        end_source();  // the end, or a read error: both end the source quietly
        return false;
    }
}

int take_byte() {
    if (buffer_pos == buffer_len && !refill()) return end_of_input;
    return buffer[buffer_pos++];
}

int peek_byte() {
    if (buffer_pos == buffer_len && !refill()) return end_of_input;
    return buffer[buffer_pos];
}

// One character in text mode. A carriage return looks at what follows: a
// line end is folded into it; the end of the source (or a Ctrl-Z, which
// ends it) makes it the final character, which is not delivered.
int text_char() {
    int c = take_byte();
    if (c == ctrl_z) {
        end_source();
        return end_of_input;
    }
    if (c != carriage_return) return c;
    int following = peek_byte();
    if (following == line_end) {
        ++buffer_pos;
        return line_end;
    }
    if (following == end_of_input || following == ctrl_z) {
        end_source();
        return end_of_input;
    }
    return carriage_return;
}

void count_char(int c, int delta) {
    if (c == record_separator()) NR = plus(NR, delta);
    if (c == line_end) line_count = plus(line_count, delta);
}

addr copy_name(const char* text) {
    std::size_t length = std::strlen(text);
    // A name longer than the data space cannot be held: out of memory.
    unsigned size = length < data_space_size ? static_cast<unsigned>(length + 1) : data_space_size;
    addr block = alloc_or_die(size);
    for (std::size_t i = 0; i <= length; ++i) {
        put_byte(static_cast<addr>(block + i), static_cast<std::uint8_t>(text[i]));
    }
    return block;
}

// Names are UTF-8; Windows opens a file by its UTF-16 name, which its
// byte-string calls would take through the ANSI code page, where most
// names cannot be written.
int open_named_file(const char* name) {
#if defined(_WIN32)
    const std::u16string wide = utf16_from_utf8(name);
    std::wstring path(wide.begin(), wide.end());
    return ::_wopen(path.c_str(), open_flags);
#else
    return ::open(name, open_flags);
#endif
}

// A directory opens on this platform but is no file to read from.
bool is_directory(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

void forget_source() {
    source_open = false;
    from_stdin = false;
    source_ended = false;
    source_fd = -1;
    pushed = no_push;
    empty_buffer();
    line_count = 0;
    input_name = null_addr;
    name_block = null_addr;
}

[[gnu::noinline]] int count_line_ends(const std::uint8_t* run, std::size_t length) {
    int lines = 0;
    for (std::size_t i = 0; i < length; ++i) lines += run[i] == line_end;
    return lines;
}

}  // namespace

void open_input(const char* name) {
    if (source_open) close_input();  // one source at a time
    line_count = 0;
    name_block = copy_name(name != nullptr ? name : standard_input_name);
    input_name = name_block;
    if (name != nullptr) {
        int fd = open_named_file(name);
        if (fd >= 0 && is_directory(fd)) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) fail(Msg::file_not_found);  // prefixed by the name just set
        source_fd = fd;
        from_stdin = false;
        source_ended = false;
    } else {
        source_fd = STDIN_FILENO;
        read_raw_bytes(source_fd);
        from_stdin = true;
        source_ended = stdin_ended;
    }
    source_open = true;
    pushed = no_push;
    empty_buffer();
}

int next_char() {
    if (!source_open) return end_of_input;
    int c;
    if (pushed != no_push) {
        c = pushed;
        pushed = no_push;
    } else {
        c = text_char();
    }
    if (c != end_of_input) count_char(c, 1);
    return c;
}

void unread_char(int c) {
    if (!source_open || c == end_of_input) return;
    c &= 0xFF;
    pushed = c;
    count_char(c, -1);
}

void note_record_count() {
    if (NR < 0) warn(Msg::warn_record_count);
}

void close_input() {
    if (!source_open) return;
    if (from_stdin) stdin_ended = true;
    else ::close(source_fd);
    addr block = name_block;
    forget_source();
    release_block(block);
}

namespace {

// The diagnostics close the source on the way out of the program; they lie
// below the input, so they reach it through their hook, set before main.
[[maybe_unused]] const bool diagnostics_connected = [] {
    diagnostic_hooks.close_input = close_input;
    return true;
}();

}  // namespace

// The plain span ends before the next carriage return or Ctrl-Z, or at the
// buffer's end. A closed source has an empty buffer: its span is 0.
PlainBytes plain_bytes() {
    const std::size_t at = buffer_pos;
    // Past either special character, both are looked for again.
    if (plain_end < at) [[unlikely]] find_next_specials();
    const std::size_t span = plain_end > at && pushed == no_push ? plain_end - at : 0;
    return {buffer.data() + at, span};
}

void take_plain_record(std::size_t length, std::uint8_t separator) {
    // A run that stops at a newline separator holds no line end; the
    // separator itself is counted as count_char counts the record
    // separator, which it is.
    if (separator != line_end) line_count = plus(line_count, count_line_ends(buffer.data() + buffer_pos, length));
    else line_count = plus(line_count, 1);
    buffer_pos += length + 1;
    NR = plus(NR, 1);
}

// take_plain_record's counts for `count` records at once. It stays a copy of
// its own: written as this with a count of 1, the usual read measured two
// instructions a record more.
void take_plain_records(std::size_t count, std::size_t length, std::uint8_t separator) {
    if (separator != line_end) line_count = plus(line_count, count_line_ends(buffer.data() + buffer_pos, length));
    else line_count = plus(line_count, static_cast<int>(count));
    buffer_pos += length;
    NR = plus(NR, static_cast<int>(count));
}

Run read_run(int room, std::uint8_t separator) {
    const PlainBytes plain = plain_bytes();
    if (room <= 0) return {plain.bytes, 0, false};
    const std::size_t limit = plain.length < static_cast<std::size_t>(room) ? plain.length : static_cast<std::size_t>(room);
    // A carriage return or Ctrl-Z as separator lies beyond the plain span,
    // so it is never found here: next_char deals with it.
    const std::size_t length = find_byte(plain.bytes, limit, separator);
    if (length < limit) {
        take_plain_record(length, separator);
        return {plain.bytes, static_cast<int>(length), true};
    }
    if (separator != line_end) line_count = plus(line_count, count_line_ends(plain.bytes, length));
    buffer_pos += length;
    return {plain.bytes, static_cast<int>(length), false};
}

void reset_input() {
    if (source_open && !from_stdin) ::close(source_fd);
    forget_source();
    stdin_ended = false;
    NR = 0;
    NF = 0;
    field_table.fill(null_addr);
    watch_everything_again();
    forget_waiting_fields();
}

}  // namespace qorn
