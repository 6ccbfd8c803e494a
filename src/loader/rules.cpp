// The rule loader: reads the actfile's rule structure, has each pattern and
// action tokenised, stores every token form in a block of exactly its
// length, and links the Rules in file order.
#include <string>

#include "diagnostics.h"
#include "heap.h"
#include "input.h"
#include "loader.h"
#include "positions.h"

namespace qorn {
namespace {

// Every form is built here and copied out before the next one; it lives in
// the data space only while the actfile is loaded.
addr token_buffer = null_addr;

addr rule_field(addr r, addr field) { return static_cast<addr>(r + field); }

// Where the BEGIN and END rules read so far began (line 0: none yet).
SourcePosition last_begin{0, 0};
SourcePosition last_end{0, 0};

addr store_form(int length, bool pattern) {
    const addr block = alloc_or_die(static_cast<unsigned>(length));
    copy_bytes(token_buffer, block, length);
    keep_form_positions(token_buffer, block, length);
    note_stored_form(block, pattern);
    return block;
}

addr new_rule() {
    const addr r = alloc_or_die(rule::size);
    fill_bytes(r, rule::size, 0);
    return r;
}

// Links a new Rule after the current one and makes it current.
void append_rule() {
    const addr r = new_rule();
    if (current_rule == null_addr) {
        first_rule = r;
    } else {
        put_word(rule_field(current_rule, rule::next), static_cast<word>(r));
    }
    current_rule = r;
}

addr get_field(addr r, addr field) { return static_cast<addr>(get_word(rule_field(r, field))); }
void set_field(addr r, addr field, addr value) { put_word(rule_field(r, field), static_cast<word>(value)); }

void load_action() {
    progress(Msg::note_action);
    unread_source_char('{');
    const int length = tokenize_action(token_buffer);
    if (current_rule == null_addr || get_field(current_rule, rule::action) != null_addr) append_rule();
    set_field(current_rule, rule::action, store_form(length, false));
}

void load_stop_pattern() {
    progress(Msg::note_stop_pattern);
    if (current_rule == null_addr || get_field(current_rule, rule::start_pattern) == null_addr) {
        fail(Msg::stop_without_start);
    }
    if (get_field(current_rule, rule::stop_pattern) != null_addr) fail(Msg::already_have_stop);
    const int length = tokenize_pattern(token_buffer);
    set_field(current_rule, rule::stop_pattern, store_form(length, true));
}

// Only the last BEGIN (or END) action runs, and whatever a BEGIN or END
// rule holds before its action is dropped unread: both are worth a word
// from --lint. `last` is where the previous rule of the kind began.
void note_begin_or_end(const char* keyword, SourcePosition& last) {
    const SourcePosition here = token_position(token_buffer);
    if (last.line != 0) {
        add_load_finding(here, std::string("another ") + keyword + " rule: only the last " + keyword +
                                   " action runs, so the one at " + position_text(last) + " never does");
    }
    last = here;
    const auto after = static_cast<addr>(token_buffer + 1);
    if (get_byte(after) != tok::end) {
        add_load_finding(token_position(after), std::string("ignored: what stands between ") + keyword +
                                                    " and its action is dropped, and never runs");
    }
}

// A pattern whose first token is BEGIN or END only introduces the action
// that follows; the rest of it is dropped.
void load_start_pattern(int c) {
    progress(Msg::note_start_pattern);
    unread_source_char(c);
    const int length = tokenize_pattern(token_buffer);
    const std::uint8_t head = get_byte(token_buffer);
    if (head == tok::kw_begin) {
        note_begin_or_end("BEGIN", last_begin);
        begin_action = store_form(tokenize_action(token_buffer), false);
    } else if (head == tok::kw_end) {
        note_begin_or_end("END", last_end);
        end_action = store_form(tokenize_action(token_buffer), false);
    } else {
        append_rule();
        set_field(current_rule, rule::start_pattern, store_form(length, true));
    }
}

void skip_comment_line() {
    int c;
    do {
        c = source_char();
    } while (c != '\n' && c != end_of_input);
}

}  // namespace

void copy_bytes(addr source, addr destination, int count) {
    for (int i = 0; i < count; ++i) {
        put_byte(static_cast<addr>(destination + i), get_byte(static_cast<addr>(source + i)));
    }
}

void fill_bytes(addr destination, int count, std::uint8_t value) {
    for (int i = 0; i < count; ++i) put_byte(static_cast<addr>(destination + i), value);
}

void compile_rules() {
    progress(Msg::note_compiling);
    token_buffer = alloc_or_die(token_buffer_size);
    for (;;) {
        const int c = source_char();
        if (c == end_of_input) break;
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
            break;
        case '#':
            skip_comment_line();
            break;
        case '{':
            load_action();
            break;
        case ',':
            load_stop_pattern();
            break;
        default:
            load_start_pattern(c);
            break;
        }
    }
    close_input();
    release_block(token_buffer);
    token_buffer = null_addr;
}

void reset_loader() {
    first_rule = null_addr;
    current_rule = null_addr;
    begin_action = null_addr;
    end_action = null_addr;
    current_token = 0;
    token_value = 0;
    read_position = null_addr;
    fill_bytes(layout::symbol_table, var::capacity * var::size, 0);
    next_free_entry = layout::symbol_table;
    last_begin = SourcePosition{0, 0};
    last_end = SourcePosition{0, 0};
    reset_positions();
}

}  // namespace qorn
