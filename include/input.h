// Input: the current source, the character reader with its line and
// record counts, and records split into fields.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics.h"
#include "types.h"

namespace qorn {

inline constexpr int end_of_input = -1;
inline constexpr int record_limit = 128;
inline constexpr int field_limit = 64;

// State of the current source: its name and line (input_name and
// line_count, kept in diagnostics.h, whose lines name them) and NR.
inline word NR = 0;

// Opens a named file, or standard input for a null name; "file not found"
// (status 2) when it cannot be opened.
void open_input(const char* name);
// The next character, 0 to 255, or end_of_input; counts NR and lines.
int next_char();
// Gives one character back and undoes its counts.
void unread_char(int c);
void close_input();

// A file name given in UTF-16 (Windows' arguments) as the UTF-8 bytes that
// qorn keeps, and back; a surrogate without its partner survives the
// round trip (src/input/file_names.cpp).
std::string utf8_from_utf16(std::u16string_view name);
std::u16string utf16_from_utf8(std::string_view name);

// For --warn: warns (once) when NR has passed 32767 and wrapped. It is
// called in warn mode as each pattern or action is run and after getline,
// so the warning comes before anything has read the wrapped count.
void note_record_count();

// Records and fields. The field table holds field block addresses; entry i
// is field i+1. FS and RS are the buffers at layout::fs_buffer and
// layout::rs_buffer.
inline word NF = 0;
inline std::array<addr, field_limit> field_table{};

// 1 when a record was read into the record buffer, 0 at the end of the
// source (which is then closed).
int read_record();
int split_fields(addr text, std::array<addr, field_limit>& table, addr set);
// The same split and the same blocks, but their bytes are left as they
// were: for a program that can never read a field block's bytes.
int split_fields_blind(addr text, std::array<addr, field_limit>& table, addr set);
// read_record followed by split_fields into the field table and NF.
// Below debug level 2, the usual record's field texts past the first
// fields_written_first are written only when join_fields comes to read them.
int read_split_record();
// For a program whose fields are counted late, below debug level 2, while
// the current record holds no field block (its release is then left to
// the caller, or done here when records are taken): takes
// the records ahead in the reader's buffer that read_split_record would
// take one by one, as whole plain records of less than a word, and whose
// texts hold no `first` followed by `second` (no `first`, when `second` is
// 0), and lets them go as release_fields would, each counted in NR and the
// line count; the last one stays in the record buffer. Returns how many,
// or -1 when none could be taken but for holding the pair (a long record,
// the end of the buffer, a program or a heap that needs the whole read).
int skip_records_without(std::uint8_t first, std::uint8_t second);
// How many leading fields' texts a program can read other than through
// join_fields: field_limit for most programs; fewer (0 for one that reads
// only $0) for one that reads fields only as $1, $2... with constants.
inline int fields_written_first = field_limit;
// True for a program that reads only $0 and never NF, and takes no heap
// block while a record's blocks are out (no declaration past BEGIN, no
// getline, no nextfile): below debug level 2, the usual record is then
// split without counting its fields or taking their blocks, and
// count_late_fields does both when the record is first rebuilt.
inline bool fields_counted_late = false;
// Counts the fields of a record split uncounted, takes their blocks as the
// split would have (the heap is as it was then) and sets NF; nothing when
// they are counted. The rebuild's caller runs it before it reads NF.
void count_late_fields();
// read_record followed by split_fields_blind into the field table and NF,
// for a program that can never read the record buffer or a field block:
// the record buffer's bytes may be left as they were too.
int read_record_blind();
void join_fields(const std::array<addr, field_limit>& table, int count, addr text, addr set);
int char_in_set(int c, addr set);
// Releases the field blocks from the last to the first, NF falling to 0.
void release_fields();

// The bytes that what join_fields makes of the record depends on: the
// record's text, FS and the texts of the field blocks. Each rebuild notes
// where they lie, and each split where the new blocks lie; a store outside
// them cannot change the rebuilt record. They lie in two stretches (the
// record buffer to the NUL of FS, and the field blocks), kept here as the
// stretch from the lowest of their addresses to the highest, less the gap
// between the two: most stores are to the symbol table, below them all,
// and are told apart by one comparison. Each stretch starts one byte early
// so that a word stored at the byte before it reaches it; a stretch that
// would run over the top of the data space is the whole of it.
struct RecordWatch {
    unsigned low;  // from low on for span bytes
    unsigned span;
    unsigned gap_low;  // except from gap_low on for gap_span bytes
    unsigned gap_span;
};
inline constexpr RecordWatch watch_everything{0, data_space_size, 0, 0};
inline RecordWatch record_watch = watch_everything;

// Whether a byte or word stored at `at` may change the rebuilt record.
inline bool reaches_record_texts(addr at) {
    return at - record_watch.low < record_watch.span && at - record_watch.gap_low >= record_watch.gap_span;
}

// Start values of the input state (program start).
void reset_input();

}  // namespace qorn
