// The lexical analyser: reads the text of one pattern or action from the
// actfile and writes its token form, resolving names to keywords, built-ins
// and Variables, and copying constants, literals and regular expressions.
#include <array>
#include <string>
#include <string_view>

#include "charclass.h"
#include "diagnostics.h"
#include "input.h"
#include "loader.h"
#include "pattern.h"
#include "positions.h"
#include "run_state.h"

namespace qorn {
namespace {

struct Keyword {
    std::string_view name;
    std::uint8_t code;
};

// Searched in this order; names are compared whole and case-sensitively.
constexpr std::array<Keyword, 13> keywords = {{
    {"char", tok::kw_char},
    {"int", tok::kw_int},
    {"if", tok::kw_if},
    {"else", tok::kw_else},
    {"while", tok::kw_while},
    {"break", tok::kw_break},
    {"NF", tok::nf},
    {"NR", tok::nr},
    {"FS", tok::fs},
    {"RS", tok::rs},
    {"FILENAME", tok::filename},
    {"BEGIN", tok::kw_begin},
    {"END", tok::kw_end},
}};

// keyword_code answers 0 for "not a keyword".
constexpr bool keyword_codes_are_nonzero() {
    for (const Keyword& k : keywords) {
        if (k.code == 0) return false;
    }
    return true;
}
static_assert(keyword_codes_are_nonzero());

struct Builtin {
    std::string_view name;
    std::uint8_t number;
};

constexpr std::array<Builtin, 9> builtins = {{
    {"printf", 1},
    {"getline", 2},
    {"strlen", 3},
    {"strcpy", 4},
    {"strcmp", 5},
    {"toupper", 6},
    {"tolower", 7},
    {"match", 8},
    {"nextfile", 9},
}};

// The interpreter dispatches on the numbers 1 to 9 in table order.
constexpr bool builtins_numbered_in_order() {
    for (std::size_t i = 0; i < builtins.size(); ++i) {
        if (builtins[i].number != i + 1) return false;
    }
    return true;
}
static_assert(builtins_numbered_in_order());

struct OperatorPair {
    char first;
    char second;
    std::uint8_t code;
};

constexpr std::array<OperatorPair, 10> operator_pairs = {{
    {'=', '=', tok::eq},
    {'!', '=', tok::ne},
    {'<', '<', tok::shl},
    {'<', '=', tok::le},
    {'>', '>', tok::shr},
    {'>', '=', tok::ge},
    {'&', '&', tok::logand},
    {'|', '|', tok::logor},
    {'+', '+', tok::incr},
    {'-', '-', tok::decr},
}};

// Characters that are tokens of their own when no earlier rule took them.
constexpr std::string_view single_tokens = "[](),;*/%+-^~";

struct Escape {
    char letter;
    std::uint8_t byte;
};

constexpr std::array<Escape, 5> escapes = {{
    {'b', 0x08},
    {'t', 0x09},
    {'n', 0x0A},
    {'f', 0x0C},
    {'r', 0x0D},
}};

// An identifier or a character constant's body, NUL-closed. Longer ones are
// read whole and cut here; numbers are converted as their digits come.
constexpr int lexeme_size = 128;
std::array<char, lexeme_size> lexeme;

// State of one call of tokenize. The tokens may reach up to, not including,
// form_limit; the end token goes there at the latest.
addr write_position = null_addr;
addr form_limit = null_addr;
int brace_depth = 0;
int paren_depth = 0;
// Where the token being read began: its first character.
SourcePosition token_start{0, 0};

std::uint8_t keyword_code(std::string_view name) {
    for (const Keyword& k : keywords) {
        if (k.name == name) return k.code;
    }
    return 0;
}

std::uint8_t builtin_number(std::string_view name) {
    for (const Builtin& b : builtins) {
        if (b.name == name) return b.number;
    }
    return 0;
}

bool starts_operator_pair(int c) {
    for (const OperatorPair& p : operator_pairs) {
        if (p.first == c) return true;
    }
    return false;
}

bool is_single_token(int c) {
    return c > 0 && c < 0x80 && single_tokens.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr bool is_octal(int c) { return c >= '0' && c <= '7'; }

// Bytes left before the limit.
unsigned room() { return static_cast<addr>(form_limit - write_position); }

void emit(std::uint8_t b) {
    put_byte(write_position, b);
    write_position = static_cast<addr>(write_position + 1);
}

void write_token(std::uint8_t code) {
    if (room() < 1) fail(Msg::action_too_long);
    note_token_position(write_position, token_start);
    emit(code);
}

void write_word_token(std::uint8_t code, word value) {
    if (room() < 3) fail(Msg::action_too_long);
    note_token_position(write_position, token_start);
    emit(code);
    put_word(write_position, value);
    write_position = static_cast<addr>(write_position + 2);
}

void skip_comment() {
    int c;
    do {
        c = source_char();
    } while (c != '\n' && c != end_of_input);
}

// A character inside an escape, where the end of input cuts the literal off.
int escape_char(int delimiter) {
    const int c = source_char();
    if (c == end_of_input) fail_format(Msg::missing_delimiter, delimiter);
    return c;
}

// The byte an escape stands for, the backslash already read. An octal
// escape always takes three characters; its value is that of the leading
// octal digits among them. A character the table does not list stands for
// itself, so that \\ and the escaped delimiter can be written.
std::uint8_t read_escape(int delimiter) {
    const int c = escape_char(delimiter);
    for (const Escape& e : escapes) {
        if (e.letter == c) return e.byte;
    }
    if (c >= '0' && c <= '3') {
        int value = c - '0';
        bool octal = true;
        for (int i = 0; i < 2; ++i) {
            const int d = escape_char(delimiter);
            octal = octal && is_octal(d);
            if (octal) value = value * 8 + (d - '0');
        }
        return static_cast<std::uint8_t>(value);
    }
    return static_cast<std::uint8_t>(c);
}

// Reads a literal's body, its opening delimiter already read, and hands each
// byte it stands for to keep. The end of input closes it without a message.
template <typename Keep>
void scan_literal(int delimiter, Keep keep) {
    for (;;) {
        const int c = source_char();
        if (c == end_of_input || c == delimiter) return;
        keep(c == '\\' ? read_escape(delimiter) : static_cast<std::uint8_t>(c));
    }
}

// Stores a string literal's body at dest, NUL-closed, and returns the
// address after the NUL. A NUL in the body ends the stored string, since the
// fetch would read whatever followed it as tokens; the rest of the body is
// still read, escapes and all. Like the pattern compiler, it stops at the
// first byte that would not fit.
addr read_literal(addr dest, int delimiter) {
    addr at = dest;
    bool cut = false;
    scan_literal(delimiter, [&](std::uint8_t b) {
        if (cut) return;
        if (b == 0) {
            cut = true;
            return;
        }
        if (at == form_limit) fail(Msg::action_too_long);
        put_byte(at, b);
        at = static_cast<addr>(at + 1);
    });
    if (at == form_limit) fail(Msg::action_too_long);
    put_byte(at, 0);
    return static_cast<addr>(at + 1);
}

// Whether a line of the actfile looks like the start of a rule: written
// from its first column, and an action's brace on it or a BEGIN or END at
// its head.
bool begins_rule(std::string_view line, char delimiter) {
    if (line.empty()) return false;
    const char head = line.front();
    if (head == ' ' || head == '\t' || head == '#' || head == '}' || head == delimiter) return false;
    return line.find('{') != std::string_view::npos || line.starts_with("BEGIN") || line.starts_with("END");
}

// A literal that runs over a line end has most often lost its closing
// delimiter, and one that the actfile's end closes certainly has; the
// rules it took in are part of its text and never run. Called once the
// literal that began at token_start has been read.
void check_literal_extent(std::string_view what, char delimiter) {
    const SourcePosition end = last_read_position();
    const bool unclosed = source_at_end();
    if (!unclosed && end.line == token_start.line) return;
    const std::string quoted = delimiter == '\'' ? std::string("\"'\"") : std::string("'") + delimiter + "'";
    if (unclosed) {
        add_load_finding(token_start, std::string(what) + " is never closed: it takes in the rest of the actfile "
                                                          "(a missing " + quoted + "?)");
    } else {
        add_load_finding(token_start, std::string(what) + " runs over a line end, to " + position_text(end) +
                                          " (a missing " + quoted + "?)");
    }
    for (std::uint32_t line = token_start.line + 1; line <= end.line; ++line) {
        if (begins_rule(source_line(line), delimiter)) {
            add_load_finding(SourcePosition{line, 1}, "this rule lies inside the " + std::string(what) +
                                                          " that begins at " + position_text(token_start) +
                                                          ", and never runs");
        }
    }
}

void read_string() {
    write_token(tok::string);
    write_position = read_literal(write_position, '"');
    check_literal_extent("string constant", '"');
}

// The value is the first byte of the body as a signed char; 0 when empty.
void read_char_constant() {
    int count = 0;
    scan_literal('\'', [&](std::uint8_t b) {
        if (count < lexeme_size - 1) lexeme[count++] = static_cast<char>(b);
    });
    lexeme[count] = '\0';
    write_word_token(tok::constant, static_cast<word>(static_cast<signed char>(lexeme[0])));
    check_literal_extent("character constant", '\'');
}

// Decimal only, taken modulo 65536 however long.
void read_number(int c) {
    std::uint16_t value = 0;
    while (is_digit(c)) {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(c - '0'));
        c = source_char();
    }
    unread_source_char(c);
    write_word_token(tok::constant, static_cast<word>(value));
}

void read_identifier(int c) {
    int count = 0;
    while (is_ident_char(c)) {
        if (count < lexeme_size - 1) lexeme[count++] = static_cast<char>(c);
        c = source_char();
    }
    unread_source_char(c);
    lexeme[count] = '\0';
    const std::string_view name(lexeme.data(), static_cast<std::size_t>(count));
    if (const std::uint8_t code = keyword_code(name)) {
        write_token(code);
    } else if (const std::uint8_t number = builtin_number(name)) {
        write_word_token(tok::builtin, number);
    } else {
        addr v = find_variable(lexeme.data());
        if (v == null_addr) v = add_variable(lexeme.data());
        write_word_token(tok::variable, static_cast<word>(v));
    }
}

void read_operator(int c) {
    const int next = source_char();
    for (const OperatorPair& p : operator_pairs) {
        if (p.first == c && p.second == next) {
            write_token(p.code);
            return;
        }
    }
    unread_source_char(next);
    write_token(static_cast<std::uint8_t>(c));
}

// The compiled pattern goes right behind the 'r'; the compiler reads the
// delimiter itself and keeps within the limit.
void read_regex(int delimiter) {
    write_token(tok::regex);
    unread_source_char(delimiter);
    const int length = compile_pattern(write_position, form_limit, CharSource{source_char, unread_source_char});
    if (length < 0 || static_cast<unsigned>(length) > room()) fail(Msg::action_too_long);
    write_position = static_cast<addr>(write_position + length);
    check_literal_extent("regular expression", static_cast<char>(delimiter));
}

// Takes one token that starts with c; false when c ends the form instead.
bool read_token(int c) {
    const bool pattern = evaluation_mode == 'P';
    switch (c) {
    case '{':
        if (pattern) {
            unread_source_char(c);
            return false;
        }
        ++brace_depth;
        write_token('{');
        return true;
    case '}':
        write_token('}');
        return --brace_depth != 0;
    case '(':
        ++paren_depth;
        write_token('(');
        return true;
    case ')':
        if (--paren_depth < 0) fail(Msg::mismatched_paren);
        write_token(')');
        return true;
    case ',':
        if (pattern && brace_depth == 0 && paren_depth == 0) {
            unread_source_char(c);
            return false;
        }
        write_token(',');
        return true;
    case '/':
        if (!pattern) {
            write_token('/');
            return true;
        }
        read_regex(c);
        return true;
    case '@':
        read_regex(c);
        return true;
    case '"':
        read_string();
        return true;
    case '\'':
        read_char_constant();
        return true;
    case '$':
        write_token('$');
        return true;
    default:
        break;
    }
    if (is_ident_start(c)) {
        read_identifier(c);
    } else if (is_digit(c)) {
        read_number(c);
    } else if (starts_operator_pair(c)) {
        read_operator(c);
    } else if (is_single_token(c)) {
        write_token(static_cast<std::uint8_t>(c));
    } else {
        fail(Msg::lexical_error);
    }
    return true;
}

// Reads up to the end of the pattern or action and writes its form at
// dest; returns its length, end token included.
int tokenize(addr dest) {
    write_position = dest;
    form_limit = static_cast<addr>(dest + token_buffer_size - 1);
    brace_depth = 0;
    paren_depth = 0;
    for (;;) {
        const int c = source_char();
        if (c == end_of_input) break;
        if (c == ' ' || c == '\t' || c == '\n') continue;
        if (c == '#') {
            skip_comment();
            continue;
        }
        token_start = last_read_position();
        if (!read_token(c)) break;
    }
    if (brace_depth != 0 || paren_depth != 0) fail(Msg::mismatched_brace_or_paren);
    note_token_position(write_position, last_read_position());
    put_byte(write_position, tok::end);
    return static_cast<addr>(write_position - dest) + 1;
}

}  // namespace

std::string token_spelling(std::uint8_t code) {
    for (const Keyword& k : keywords) {
        if (k.code == code) return std::string(k.name);
    }
    for (const OperatorPair& p : operator_pairs) {
        if (p.code == code) return std::string{p.first, p.second};
    }
    if (token_operands[code] != Operand::none) return {};
    return std::string(1, static_cast<char>(code));
}

std::string_view builtin_name(word number) {
    for (const Builtin& b : builtins) {
        if (b.number == number) return b.name;
    }
    return {};
}

int tokenize_pattern(addr dest) {
    evaluation_mode = 'P';
    return tokenize(dest);
}

int tokenize_action(addr dest) {
    evaluation_mode = 'A';
    return tokenize(dest);
}

}  // namespace qorn
