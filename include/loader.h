// Program loading: the rule list, token forms and their fetch, the lexical
// analyser and the symbol table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "input.h"
#include "run_state.h"
#include "types.h"

namespace qorn {

// The rule list and the BEGIN and END actions (null when absent).
inline addr first_rule = null_addr;
inline addr current_rule = null_addr;
inline addr begin_action = null_addr;
inline addr end_action = null_addr;

// Reads the open actfile to its end into the rule list and closes it.
void compile_rules();

// What the loaded program's forms can do, found by one scan of them after
// loading (gather_program_facts), for the split shortcuts and the decoder.
struct ProgramFacts {
    // Whether some form may read a field block's bytes.
    bool reads_fields;
    // How many leading fields' texts the program can read other than
    // through the rebuild of the record: field_limit in general; for a
    // program that reads the record buffer only as $0 (a regular expression
    // tests the record rebuilt from the fields, and printf's %s may show
    // $0) and the fields only as `$` and a constant (shown by printf's %s
    // or kept as addresses), the highest of those fields, 0 when none.
    int fields_by_constants;
    // False when, besides reading only $0 as above, no form names NF or
    // calls nextfile: then only the rebuild needs a record's fields counted.
    bool counts_fields;
    // Whether some form may store through an address it works out (a
    // dereference, a subscript, strcpy) or make a pointer or an array, the
    // only ways a store can reach a form's bytes.
    bool stores_through_addresses;
    // Whether some form surely stores through such an address: `] =`,
    // `]++`, `]--`, `*v =` or strcpy.
    bool surely_stores_through_addresses;
    // Whether a form other than BEGIN's declares.
    bool declares_in_actions;
    // Bit n set for each built-in n called.
    std::uint16_t builtins;
};
// What is true of every program: the facts before the scan.
inline constexpr ProgramFacts any_program_facts{true, field_limit, true, true, false, true, 0xFFFF};
inline ProgramFacts program_facts = any_program_facts;
void gather_program_facts();


void copy_bytes(addr source, addr destination, int count);
void fill_bytes(addr destination, int count, std::uint8_t value);

// The current-token state, moved only by next_token.
inline std::uint8_t current_token = 0;
inline word token_value = 0;
inline addr read_position = null_addr;

// What follows a token's code byte: nothing, a word, a NUL-closed text, or
// (for the end token) nothing and no step at all.
enum class Operand : std::uint8_t { none, word_operand, text_operand, end_token };

inline constexpr std::array<Operand, 256> token_operands = [] {
    std::array<Operand, 256> table{};
    table[tok::variable] = table[tok::builtin] = table[tok::constant] = Operand::word_operand;
    table[tok::string] = table[tok::regex] = Operand::text_operand;
    table[tok::end] = Operand::end_token;
    return table;
}();

// The two rare halves of a fetch, kept out of line so that the fetch itself
// stays small enough to inline: the scan past a text operand (returns the
// address after its NUL), and the debug-level-2 trace of the current token.
addr skip_token_text(addr text);
void trace_token();

// One token of a form read at an address, without the current-token state
// (and so without the trace): its code, its operand's value, and where the
// next token lies. The end token is never passed: its `next` is its own
// address. Scans that look at a form without running it use this.
struct FormToken {
    std::uint8_t code;
    word value;
    addr next;
};

inline FormToken token_at(addr at) {
    const std::uint8_t code = get_byte(at);
    const auto operand_at = static_cast<addr>(at + 1);
    const Operand operand = token_operands[code];
    if (operand == Operand::none) [[likely]] return {code, 0, operand_at};
    if (operand == Operand::word_operand) return {code, get_word(operand_at), static_cast<addr>(at + 3)};
    if (operand == Operand::text_operand) return {code, static_cast<word>(operand_at), skip_token_text(operand_at)};
    return {code, 0, at};
}

// Moves the current-token state one token on and returns the new code: the
// fetch of token_at with the state and the trace. Every record walks its
// forms again, so this is inlined into the interpreter, with the plain codes
// (most of every form) tested first, and written out on its own: built on
// token_at, the walker measured two per cent slower.
inline int next_token() {
    const addr at = read_position;
    const std::uint8_t code = get_byte(at);
    const auto operand_at = static_cast<addr>(at + 1);
    const Operand operand = token_operands[code];
    current_token = code;
    if (operand == Operand::none) [[likely]] {
        token_value = 0;
        read_position = operand_at;
    } else if (operand == Operand::word_operand) {
        token_value = get_word(operand_at);
        read_position = static_cast<addr>(at + 3);
    } else if (operand == Operand::text_operand) {
        token_value = static_cast<word>(operand_at);
        read_position = skip_token_text(operand_at);
    } else {
        token_value = 0;
    }
    if (debug_level >= 2) [[unlikely]] trace_token();
    return code;
}

// The lexical analyser: write one token form at dest and return its length,
// end token included.
inline constexpr int token_buffer_size = 4096;
int tokenize_pattern(addr dest);
int tokenize_action(addr dest);

// How the source writes a token code: a keyword's word, an operator's one
// or two characters; empty for the codes with an operand and the end token.
std::string token_spelling(std::uint8_t code);
// A built-in function's name by its number, 1 to 9; empty for any other.
std::string_view builtin_name(word number);

// The symbol table.
inline addr next_free_entry = layout::symbol_table;
addr find_variable(const char* name);  // null when none
addr add_variable(const char* name);

// Start values of the loader state (program start).
void reset_loader();

// Where each token of a form came from in the actfile. The table lies
// beside the data space, not in it, so that programs see nothing of it;
// --lint reads it to name the line and column of what it finds. Lines and
// columns count from 1 (a column is a byte of the line); line 0 means the
// place is not known.
struct SourcePosition {
    std::uint32_t line;
    std::uint32_t column;
};

// One thing that --lint reports, at its place in the actfile.
struct Finding {
    SourcePosition at;
    std::string text;
};

// The loader reads the actfile through these, which keep the place of
// every character and the text of every line.
int source_char();
void unread_source_char(int c);

// The place of the token whose code byte lies at an address of a form that
// the loader stored.
SourcePosition token_position(addr token);
// "3:14", the way a finding names another place.
std::string position_text(SourcePosition where);
// A line of the actfile as the reader delivered it, without its line end.
std::string_view source_line(std::uint32_t line);

// Every form the loader stored, in load order, BEGIN and END actions that
// a later one replaced included: each in a heap block of its own, the
// form's exact length, which the loader never gives back, so that only
// the program's own stores can change its bytes afterwards.
struct StoredForm {
    addr form;
    bool pattern;
    std::uint16_t length;
};
const std::vector<StoredForm>& stored_forms();
// What the loader itself noticed while reading the rule structure and the
// literals: a literal that runs over a line end, a BEGIN or END that a
// later one replaces.
const std::vector<Finding>& load_findings();

}  // namespace qorn
