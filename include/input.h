// Input: the current source, the character reader with its line and
// record counts, and records split into fields.
#pragma once

#include <array>
#include <cstdint>

#include "types.h"

namespace qorn {

inline constexpr int end_of_input = -1;
inline constexpr int record_limit = 128;
inline constexpr int field_limit = 64;

// State of the current source. input_name is the data-space address of the
// source's name (what FILENAME yields), or null when no source is open.
inline addr input_name = null_addr;
inline std::int16_t line_count = 0;
inline word NR = 0;

// Opens a named file, or standard input for a null name; "file not found"
// (status 2) when it cannot be opened.
void open_input(const char* name);
// The next character, 0 to 255, or end_of_input; counts NR and lines.
int next_char();
// Gives one character back and undoes its counts.
void unread_char(int c);
void close_input();

// Records and fields. The field table holds field block addresses; entry i
// is field i+1. FS and RS are the buffers at layout::fs_buffer and
// layout::rs_buffer.
inline word NF = 0;
inline std::array<addr, field_limit> field_table{};

// 1 when a record was read into the record buffer, 0 at the end of the
// source (which is then closed).
int read_record();
int split_fields(addr text, std::array<addr, field_limit>& table, addr set);
void join_fields(const std::array<addr, field_limit>& table, int count, addr text, addr set);
int char_in_set(int c, addr set);
// Releases the field blocks from the last to the first, NF falling to 0.
void release_fields();

// Start values of the input state (program start).
void reset_input();

}  // namespace qorn
