// Inside the input subsystem: the fast path by which the record reader
// takes whole runs of plain characters from the reader's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types.h"

namespace qorn {

// What one read_run took from the reader's buffer: `length` characters
// from `bytes` (which stays valid until the next read, with spare bytes
// after it that may be read but mean nothing), and whether it also took the
// record separator that ended them.
struct Run {
    const std::uint8_t* bytes;
    int length;
    bool separator_taken;
};

// Takes up to room characters from the reader's buffer, stopping before
// the first one that next_char must look at on its own (a carriage return,
// a Ctrl-Z) or when the buffer runs dry. A record separator found within
// room is taken as well, as next_char would take it, with its counts.
// Counts the line ends it takes; never reads from the source and never
// takes a pushed-back character. A run of 0 characters without the
// separator means the caller goes on with next_char.
Run read_run(int room, std::uint8_t separator);

// The characters from the read position on that text mode delivers as
// they are, as a view of the reader's buffer valid until the next read,
// with a whole word of 64 bytes readable after the view's end (bytes that
// mean nothing): the span that read_run would look at, empty while a
// character is pushed back.
struct PlainBytes {
    const std::uint8_t* bytes;
    std::size_t length;
};
PlainBytes plain_bytes();

// Takes `length` characters of the plain span and the record separator
// after them, with the counts that next_char would make for each.
void take_plain_record(std::size_t length, std::uint8_t separator);
// Takes `count` such records at once, `length` bytes with their separators.
void take_plain_records(std::size_t count, std::size_t length, std::uint8_t separator);

// Every store may change the rebuilt record again (program start).
void watch_everything_again();

// No field texts wait to be written (program start).
void forget_waiting_fields();

}  // namespace qorn
