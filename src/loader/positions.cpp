// Source positions: the actfile's characters pass through source_char on
// their way to the lexer and the rule loader, which keeps the line and the
// column of each and the text of every line. The lexer notes where each
// token it writes began, and the loader copies those places along with
// each form it stores, into a table indexed by data-space address: a form
// never moves and is never released, so the address of a token's code byte
// names it for the whole run. The table and the text lie outside the data
// space; nothing that runs sees them.
#include <array>
#include <utility>

#include "input.h"
#include "positions.h"

namespace qorn {
namespace {

std::array<SourcePosition, data_space_size> token_positions;

// Every character the reader delivered, once each: a character given back
// and read again is not stored twice.
std::string actfile_text;
std::size_t next_offset = 0;
// Where the next character will lie, and where the last one read lay.
SourcePosition next_place{1, 1};
SourcePosition last_place{1, 1};
bool at_end = false;

// The start of each line in actfile_text; a line's entry is made as the
// line end before it is stored. Empty only before the first reset.
std::vector<std::size_t> line_starts;

std::vector<StoredForm> forms;
std::vector<Finding> findings;

}  // namespace

int source_char() {
    const int c = next_char();
    at_end = c == end_of_input;
    if (at_end) return c;
    if (next_offset == actfile_text.size()) {
        actfile_text.push_back(static_cast<char>(c));
        if (c == '\n') line_starts.push_back(actfile_text.size());
    }
    ++next_offset;
    last_place = next_place;
    if (c == '\n') {
        next_place = SourcePosition{next_place.line + 1, 1};
    } else {
        ++next_place.column;
    }
    return c;
}

// The reader takes back one character at most, so the place of the last
// one read is where reading goes on.
void unread_source_char(int c) {
    unread_char(c);
    if (c == end_of_input) return;
    at_end = false;
    --next_offset;
    next_place = last_place;
}

SourcePosition last_read_position() { return last_place; }
bool source_at_end() { return at_end; }

void note_token_position(addr at, SourcePosition where) { token_positions[at] = where; }

void keep_form_positions(addr buffer, addr block, int length) {
    for (int i = 0; i < length; ++i) {
        token_positions[static_cast<addr>(block + i)] = token_positions[static_cast<addr>(buffer + i)];
    }
}

SourcePosition token_position(addr token) { return token_positions[token]; }

std::string_view source_line(std::uint32_t line) {
    if (line == 0 || line > line_starts.size()) return {};
    const std::size_t start = line_starts[line - 1];
    std::size_t end = start;
    while (end < actfile_text.size() && actfile_text[end] != '\n') ++end;
    return std::string_view(actfile_text).substr(start, end - start);
}

void note_stored_form(addr form, bool pattern) { forms.push_back(StoredForm{form, pattern}); }
const std::vector<StoredForm>& stored_forms() { return forms; }

void add_load_finding(SourcePosition where, std::string text) { findings.push_back(Finding{where, std::move(text)}); }
const std::vector<Finding>& load_findings() { return findings; }

std::string position_text(SourcePosition where) {
    return std::to_string(where.line) + ":" + std::to_string(where.column);
}

void reset_positions() {
    actfile_text.clear();
    next_offset = 0;
    next_place = SourcePosition{1, 1};
    last_place = next_place;
    at_end = false;
    line_starts.assign(1, 0);
    forms.clear();
    findings.clear();
}

}  // namespace qorn
