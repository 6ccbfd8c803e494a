// The static check behind --lint. It reads each token form the way the
// walker runs it -- the same statements, the same precedence levels, the
// same optional parentheses of a call, the same skipping of untaken code --
// but evaluates nothing: each operand becomes a summary of what the walker
// would push for it (whether it can be assigned, its pointer depth and
// element size where those are certain, whether it is the address of a
// text, whether evaluating it changes anything). Where the walker would
// stop with an error, whatever the data, the check reports it at that
// token and leaves the form; elsewhere it reports what runs but is most
// likely not what was meant.
//
// Declarations are statements that run, so a Variable's shape is known
// only from all the declarations of its name together: the forms are read
// twice, first to gather those, then to report.
#include <array>
#include <string>
#include <vector>

#include "interp.h"
#include "interp_internal.h"
#include "loader.h"

namespace qorn {
namespace {

constexpr int unknown_depth = -1000;

enum class Kind : std::uint8_t { value, storage, unknown };
// The address of a text, which the comparison operators compare as a number.
enum class Text : std::uint8_t { none, field, string, char_array };

// What the check knows of the Cell that an operand leaves.
struct Operand {
    bool absent = false;  // the end token stood where the operand belongs
    Kind kind = Kind::unknown;
    int depth = unknown_depth;
    int size = 0;  // element size; 0 when not certain
    Text text = Text::none;
    const char* separator = nullptr;  // "FS" or "RS"
    std::string what = "this value";  // how to name it in an error
    bool effect = false;              // evaluating it changes something
    bool constant = false;
    word constant_value = 0;
    addr start = null_addr;       // its first token
    addr assignment = null_addr;  // the '=' when the whole operand is an assignment
    addr variable = null_addr;    // when it is a variable and nothing more
    std::uint8_t top_operator = 0;
};

Operand plain_value(int depth, int size, const char* what) {
    Operand o;
    o.kind = Kind::value;
    o.depth = depth;
    o.size = size;
    o.what = what;
    return o;
}

// Every declaration of one Variable, taken together.
struct Shape {
    bool declared;
    bool mixed;  // declared in more than one way
    int size;
    int stars;
    bool bracket;
    bool count_known;
    word count;
};

std::array<Shape, var::capacity> shapes;

int entry_of(addr v) {
    const int offset = v - layout::symbol_table;
    if (offset < 0 || offset % var::size != 0 || offset / var::size >= var::capacity) return -1;
    return offset / var::size;
}

void record_declaration(addr v, const Shape& declared) {
    const int entry = entry_of(v);
    if (entry < 0) return;
    Shape& s = shapes[static_cast<std::size_t>(entry)];
    if (!s.declared) {
        s = declared;
        return;
    }
    if (s.size != declared.size || s.stars != declared.stars || s.bracket != declared.bracket ||
        s.count_known != declared.count_known || (s.count_known && (s.count != 0) != (declared.count != 0))) {
        s.mixed = true;
    }
}

// A Variable's Cell as every declaration of it leaves it; a Variable that
// is never declared is a plain int throughout.
Operand variable_operand(addr v) {
    Operand o;
    const int entry = entry_of(v);
    if (entry < 0) return o;
    const Shape& s = shapes[static_cast<std::size_t>(entry)];
    if (!s.declared) {
        o.kind = Kind::storage;
        o.depth = 0;
        o.size = 2;
        return o;
    }
    if (s.mixed) return o;
    o.size = s.size;
    if (!s.bracket) {
        o.kind = Kind::storage;
        o.depth = s.stars;
        return o;
    }
    o.depth = s.stars + 1;
    if (s.size == 1 && s.stars == 0) o.text = Text::char_array;
    // A count of 0 makes a pointer variable, any other an array, which
    // cannot be assigned; a count worked out at run time may be either.
    if (s.count_known && s.count == 0) {
        o.kind = Kind::storage;
    } else if (s.count_known) {
        o.kind = Kind::value;
        o.what = "an array name";
    }
    return o;
}

// The cursor over one form, and what the check of that form knows.
struct Cursor {
    addr at;
    FormToken token;
    addr previous;
    addr form_end;
    bool pattern;
    bool stopped;
    int loop_depth;
};

Cursor cur;
bool reporting = false;
std::vector<Finding>* findings = nullptr;
// A statement whose lack of effect is already told by another finding.
addr quiet_statement = null_addr;
// The operand of the '$' being read, and the first argument of a call
// written without parentheses (with the call's name), for the hints of
// their errors.
addr field_operand = null_addr;
addr bare_argument = null_addr;
addr bare_call = null_addr;
// The ')' that a call written without parentheses took, that call, and
// whether it had arguments.
addr taken_paren = null_addr;
addr taking_call = null_addr;
bool taking_call_has_arguments = false;

void move_to(addr at) {
    cur.at = at;
    cur.token = token_at(at);
}

void advance() {
    cur.previous = cur.at;
    move_to(cur.token.next);
}

std::uint8_t code() { return cur.token.code; }

void note(addr token, const std::string& text) {
    if (reporting && !cur.stopped) findings->push_back(Finding{token_position(token), text});
}

// An error the walker would stop at: reported, and the rest of the form
// left unread (every procedure then meets the end token).
void stop(addr token, const std::string& text) {
    note(token, text);
    cur.stopped = true;
    move_to(cur.form_end);
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The source text that starts at a token's place and runs while `keep`
// holds.
template <typename Keep>
std::string source_run(addr token, Keep keep) {
    const SourcePosition p = token_position(token);
    const std::string_view line = source_line(p.line);
    if (p.column == 0 || p.column > line.size()) return {};
    std::size_t end = p.column - 1;
    while (end < line.size() && keep(line[end])) ++end;
    return std::string(line.substr(p.column - 1, end - (p.column - 1)));
}

std::string name_at(addr token) { return source_run(token, is_name_char); }
std::string digits_at(addr token) {
    return source_run(token, [](char c) { return c >= '0' && c <= '9'; });
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string spelling(addr token) {
    const FormToken t = token_at(token);
    switch (t.code) {
    case tok::variable: return quoted(name_at(token));
    case tok::builtin: return quoted(std::string(builtin_name(t.value)));
    case tok::constant: {
        const std::string digits = digits_at(token);
        return digits.empty() ? "a character constant" : quoted(digits);
    }
    case tok::string: return "a string constant";
    case tok::regex: return "a regular expression";
    case tok::end: return cur.pattern ? "the end of the pattern" : "the end of the action";
    default: return quoted(token_spelling(t.code));
    }
}

constexpr word builtin_strcpy_number = 4;

bool is_effect_builtin(word number) {
    return number == 1 || number == 2 || number == 4 || number == 9;  // printf getline strcpy nextfile
}

Operand check_expr();
Operand check_unary();
void check_statement();

// Where the walker pops a Cell that the end token never pushed.
void missing_operand(addr after) {
    stop(after, "missing operand after " + spelling(after) + " (a run stops with \"stack underflow\")");
}

// 40000 is read as -25536; 32768 alone is fine after a minus, which makes
// it -32768 again (or subtracts it).
void check_number(addr token) {
    const std::string digits = digits_at(token);
    if (digits.empty()) return;
    unsigned long value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 1000000) break;
    }
    if (value <= 32767) return;
    if (value == 32768 && cur.previous != null_addr && token_at(cur.previous).code == '-') return;
    const auto wrapped = static_cast<word>(get_word(static_cast<addr>(token + 1)));
    note(token, "integer constant " + digits + " is outside -32768..32767: it wraps to " + std::to_string(wrapped));
}

// A name followed by '(' reads as a call, but only the nine built-ins are
// calls: this is a variable, and the parenthesis starts what follows it.
void note_unknown_call(addr name_token) {
    const std::string name = name_at(name_token);
    std::string text = quoted(name) + " is no built-in function, so this is no call: the variable " + name +
                       " is followed by a parenthesised expression";
    for (word n = 1; !builtin_name(n).empty(); ++n) {
        const std::string_view b = builtin_name(n);
        bool same = b.size() == name.size();
        for (std::size_t i = 0; same && i < b.size(); ++i) {
            same = (name[i] | 0x20) == (b[i] | 0x20);
        }
        if (same) text += " (did you mean " + quoted(std::string(b)) + "?)";
    }
    note(name_token, text);
    quiet_statement = cur.at;
}

// The argument list, as the walker reads it: parentheses optional, every
// argument a whole expression, a ')' after the arguments taken even when
// no '(' opened them.
Operand check_call(word number, addr name_token) {
    Operand o = plain_value(0, 2, "the result of a call");
    o.effect = is_effect_builtin(number);
    const bool parenthesised = code() == '(';
    if (parenthesised) advance();
    if (code() != ')' && code() != tok::end) {
        if (!parenthesised) {
            bare_argument = cur.at;
            bare_call = name_token;
        }
        int count = 0;
        for (;;) {
            const addr argument_at = cur.at;
            const Operand a = check_expr();
            if (a.absent) {
                missing_operand(cur.previous);
                return o;
            }
            o.effect = o.effect || a.effect;
            ++count;
            if (count == 1 && number == builtin_strcpy_number && a.text == Text::string) {
                note(argument_at, "strcpy into a string constant overwrites the program's own text");
            }
            if (count == builtin_slot_count + 1) {
                note(argument_at, "arguments after the tenth are evaluated, but the call never sees them");
            }
            if (code() != ',') break;
            advance();
        }
    }
    if (parenthesised && code() != ')') {
        stop(cur.at, "missing ')' after the arguments of " + spelling(name_token) + ", before " + spelling(cur.at));
        return o;
    }
    if (code() == ')') {
        if (!parenthesised) {
            taken_paren = cur.at;
            taking_call = name_token;
            taking_call_has_arguments = bare_call == name_token;
        }
        advance();
    }
    return o;
}

// Where a ')' is missing right after one that a call without parentheses
// took for its own.
std::string taken_paren_hint() {
    if (cur.previous == null_addr || cur.previous != taken_paren) return "";
    const std::string name(builtin_name(token_at(taking_call).value));
    return " (the ')' before it closes the call of " + name + ", which has no '(' of its own: write " + name +
           (taking_call_has_arguments ? "(...))" : "())");
}

std::string subscript_hint(const Operand& o) {
    if (o.start != field_operand) return "";
    return "; $n[i] means $(n[i]): write ($n)[i], or *$n for the first character";
}

// At most one subscript, then at most one ++ or --.
Operand check_postfix(Operand o) {
    if (code() == '[') {
        const addr open = cur.at;
        advance();
        if (o.depth == 0) {
            stop(open, "'[]' needs an array or pointer: " + o.what + " is a plain number" +
                           subscript_hint(o));
            return o;
        }
        const Operand index = check_expr();
        if (code() != ']') {
            stop(cur.at, "missing ']' before " + spelling(cur.at));
            return o;
        }
        advance();
        const int depth = o.depth == unknown_depth ? unknown_depth : o.depth - 1;
        Operand element;
        element.kind = Kind::storage;
        element.depth = depth;
        element.size = o.size;
        element.effect = o.effect || index.effect;
        element.start = o.start;
        o = element;
    }
    if (code() == tok::incr || code() == tok::decr) {
        if (o.kind == Kind::value) {
            stop(cur.at, "post '++' or '--' needs an lvalue: " + o.what + " cannot be stepped");
            return o;
        }
        advance();
        Operand old = plain_value(o.depth, o.size, "the old value of a step");
        old.effect = true;
        old.start = o.start;
        o = old;
    }
    return o;
}

// An operator applied to one operand; its summary is made by `apply`.
template <typename Apply>
Operand unary_operator(Apply apply) {
    const addr op = cur.at;
    advance();
    const Operand x = check_unary();
    if (cur.stopped) return x;
    if (x.absent) {
        missing_operand(op);
        return x;
    }
    return apply(op, x);
}

Operand check_primary() {
    const addr start = cur.at;
    switch (code()) {
    case tok::constant: {
        check_number(start);
        Operand o = plain_value(0, 2, "a constant");
        o.constant = true;
        o.constant_value = cur.token.value;
        advance();
        return o;
    }
    case tok::variable: {
        const auto v = static_cast<addr>(cur.token.value);
        advance();
        Operand o = variable_operand(v);
        o.variable = v;
        if (o.kind != Kind::value) o.what = quoted(name_at(start));
        if (code() == '(') note_unknown_call(start);
        return o;
    }
    case tok::string: {
        Operand o = plain_value(1, 1, "a string constant");
        o.text = Text::string;
        advance();
        return o;
    }
    case tok::builtin: {
        const word number = cur.token.value;
        advance();
        return check_call(number, start);
    }
    case '$': {
        advance();
        field_operand = cur.at;
        const Operand n = check_unary();
        if (cur.stopped) return n;
        if (n.absent) {
            missing_operand(start);
            return n;
        }
        Operand o = plain_value(1, 1, "a field");
        o.text = Text::field;
        o.effect = n.effect;
        return o;
    }
    case tok::nf:
    case tok::nr: {
        const Operand o = plain_value(0, 2, code() == tok::nf ? "NF" : "NR");
        advance();
        return o;
    }
    case tok::fs:
    case tok::rs: {
        // Any evaluation of FS or RS cuts the set to its first character.
        Operand o;
        o.kind = Kind::storage;
        o.depth = 0;
        o.size = 1;
        o.separator = code() == tok::fs ? "FS" : "RS";
        o.effect = true;
        advance();
        return o;
    }
    case tok::filename: {
        advance();
        return plain_value(1, 1, "FILENAME");
    }
    case tok::regex: {
        advance();
        return cur.pattern ? plain_value(0, 2, "a regular expression") : plain_value(1, 1, "a regular expression");
    }
    case '(': {
        advance();
        Operand inner = check_expr();
        if (cur.stopped) return inner;
        if (code() != ')') {
            stop(cur.at, "missing ')' before " + spelling(cur.at) + ": the '(' at " +
                             position_text(token_position(start)) + " is not closed" + taken_paren_hint());
            return inner;
        }
        advance();
        inner.assignment = null_addr;
        inner.variable = null_addr;
        inner.top_operator = 0;
        return inner;
    }
    case '!':
    case '~':
    case '-':
        return unary_operator([](addr, const Operand& x) {
            Operand o = plain_value(0, 2, "the result of an operator");
            o.effect = x.effect;
            return o;
        });
    case '+': {
        // The operand's Cell stays as it is, lvalue included; a missing one
        // is found by whoever needs it.
        advance();
        Operand x = check_unary();
        x.variable = null_addr;
        return x;
    }
    case tok::incr:
    case tok::decr:
        return unary_operator([](addr op, const Operand& x) {
            if (x.kind == Kind::value) {
                stop(op, "pre '++' or '--' needs an lvalue: " + x.what + " cannot be stepped");
            }
            Operand o = x;
            o.kind = Kind::storage;
            o.text = Text::none;
            o.effect = true;
            o.variable = null_addr;
            o.top_operator = 0;
            return o;
        });
    case '*':
        return unary_operator([](addr, const Operand& x) {
            Operand o;
            o.kind = Kind::storage;
            o.depth = x.depth == unknown_depth ? unknown_depth : x.depth - 1;
            o.size = x.size;
            o.effect = x.effect;
            return o;
        });
    case '&':
        return unary_operator([](addr op, const Operand& x) {
            if (x.kind == Kind::value) {
                stop(op, "'&' operator needs an lvalue: " + x.what + " has no address");
            }
            Operand o = plain_value(x.depth, x.size, "an address");
            o.effect = x.effect;
            return o;
        });
    case tok::end: {
        Operand o;
        o.absent = true;
        return o;
    }
    default: {
        std::string text = "syntax error: " + spelling(start) + " cannot start an operand";
        if (start == bare_argument) {
            text += " (a call without parentheses takes what follows it as its argument: write " +
                    std::string(builtin_name(token_at(bare_call).value)) + "())";
        }
        stop(start, text);
        return Operand{};
    }
    }
}

// The tightest level: one operand and its postfix step.
Operand check_unary() {
    const addr start = cur.at;
    Operand o = check_primary();
    if (o.start == null_addr) o.start = start;
    if (cur.stopped || o.absent) return o;
    return check_postfix(o);
}

bool is_comparison(std::uint8_t op) {
    return op == tok::eq || op == tok::ne || op == tok::le || op == tok::ge || op == '<' || op == '>';
}

const char* text_name(Text t) {
    switch (t) {
    case Text::field: return "a field";
    case Text::string: return "a string constant";
    case Text::char_array: return "a char array";
    default: return "";
    }
}

// Texts are compared with strcmp; an operator compares their addresses.
void check_comparison(std::uint8_t op, addr op_at, const Operand& left, const Operand& right) {
    if (!is_comparison(op)) return;
    if (left.text == Text::none && right.text == Text::none) return;
    const std::string name = spelling(op_at);
    if (left.text != Text::none && right.text != Text::none) {
        note(op_at, name + " compares the addresses of two texts, not the texts: compare texts with strcmp, "
                           "as in strcmp(a, b) " + token_spelling(op) + " 0");
        return;
    }
    const Text t = left.text != Text::none ? left.text : right.text;
    note(op_at, name + " compares the address of " + text_name(t) +
                    ", not its text or its number: compare texts with strcmp, and numbers only once the "
                    "digits have been converted");
}

Operand check_binary(int lowest) {
    Operand left = check_unary();
    while (!cur.stopped && !left.absent) {
        const int level = binary_levels[code()];
        if (level < lowest) break;
        const std::uint8_t op = code();
        const addr op_at = cur.at;
        advance();
        const Operand right = check_binary(level + 1);
        if (cur.stopped) break;
        if (right.absent) {
            missing_operand(op_at);
            break;
        }
        check_comparison(op, op_at, left, right);
        if ((op == '/' || op == '%') && right.constant && right.constant_value == 0) {
            note(op_at, "division by zero: a run stops here");
        }
        Operand result = plain_value(0, 2, "the result of an operator");
        result.effect = left.effect || right.effect;
        result.start = left.start;
        result.top_operator = op;
        left = result;
    }
    return left;
}

// A string constant's value is its address; a char takes the low byte.
void check_string_store(addr eq, const Operand& target, const Operand& value, addr value_at) {
    if (value.text != Text::string) return;
    const bool char_object = target.kind == Kind::storage && target.depth == 0 && target.size == 1;
    if (target.separator == nullptr && !char_object) return;
    std::string constant = "a character constant";
    const auto first = static_cast<addr>(value_at + 1);
    if (token_at(value_at).code == tok::string && get_byte(first) != 0 &&
        get_byte(static_cast<addr>(first + 1)) == 0 && get_byte(first) >= 0x20 && get_byte(first) < 0x7F &&
        get_byte(first) != '\'' && get_byte(first) != '\\') {
        constant = "the character constant '" + std::string(1, static_cast<char>(get_byte(first))) + "'";
    }
    const std::string into = target.separator != nullptr ? std::string(target.separator) : "a char";
    note(eq, "this stores the low byte of a string constant's address into " + into + ": write " + constant +
                 (target.separator != nullptr ? "" : ", or copy a text with strcpy"));
}

Operand check_expr() {
    Operand target = check_binary(or_level);
    if (cur.stopped || target.absent || code() != '=') return target;
    const addr eq = cur.at;
    advance();
    const addr value_at = cur.at;
    const Operand value = check_expr();
    if (cur.stopped) return value;
    if (value.absent) {
        missing_operand(eq);
        return value;
    }
    if (target.kind == Kind::value) {
        stop(eq, "'=' needs an lvalue: " + target.what + " cannot be assigned");
        return value;
    }
    check_string_store(eq, target, value, value_at);
    Operand result = plain_value(0, 2, "the value of an assignment");
    result.effect = true;
    result.assignment = eq;
    result.start = target.start;
    return result;
}

// The skipping of untaken code, as the walker does it: a plain statement
// runs to its ';' (taken) or to a '}' (left), brackets are counted. Gives
// where the skip leaves the current token.
addr skip_balanced_from(addr open_at, std::uint8_t open, std::uint8_t close) {
    int depth = 1;
    addr at = token_at(open_at).next;
    for (;;) {
        const FormToken t = token_at(at);
        if (t.code == tok::end) {
            stop(at, std::string("mismatched '") + static_cast<char>(open) + "' and '" + static_cast<char>(close) +
                         "' when this is skipped");
            return at;
        }
        if (t.code == open) {
            ++depth;
        } else if (t.code == close && --depth == 0) {
            return t.next;
        }
        at = t.next;
    }
}

addr skip_from(addr at) {
    const FormToken t = token_at(at);
    switch (t.code) {
    case tok::kw_while:
        return skip_from(skip_balanced_from(t.next, '(', ')'));
    case tok::kw_if: {
        addr after = skip_from(skip_balanced_from(t.next, '(', ')'));
        const FormToken e = token_at(after);
        if (e.code == tok::kw_else) after = skip_from(e.next);
        return after;
    }
    case '{':
        return skip_balanced_from(at, '{', '}');
    default: {
        FormToken s = t;
        while (s.code != ';' && s.code != '}' && s.code != tok::end) {
            at = s.next;
            s = token_at(at);
        }
        if (s.code == tok::end) {
            stop(at, "unexpected end: a skipped statement runs into the end of the action");
            return at;
        }
        return s.code == ';' ? s.next : at;
    }
    }
}

// Whether running and skipping a statement leave the same token current,
// but for empty statements between them.
bool same_end(addr a, addr b) {
    addr from = a < b ? a : b;
    const addr to = a < b ? b : a;
    while (from != to) {
        const FormToken t = token_at(from);
        if (t.code != ';') return false;
        from = t.next;
    }
    return true;
}

// A branch of if, which runs or is skipped; both must end in one place.
void check_branch() {
    const addr start = cur.at;
    check_statement();
    if (cur.stopped) return;
    const addr run_end = cur.at;
    const addr skip_end = skip_from(start);
    if (cur.stopped || same_end(run_end, skip_end)) return;
    note(run_end, "no ';' before " + spelling(run_end) +
                      ": when this branch is skipped, the skip runs on to the next ';' and takes this with it");
}

// Reads "( condition )" after if or while.
bool check_condition(const char* keyword) {
    advance();
    if (code() != '(') {
        stop(cur.at, std::string("syntax error: '") + keyword + "' must be followed by '(', not " + spelling(cur.at));
        return false;
    }
    advance();
    const Operand c = check_expr();
    if (cur.stopped) return false;
    if (code() != ')') {
        stop(cur.at, std::string("syntax error: the condition of '") + keyword + "' must end with ')', not " +
                         spelling(cur.at) + taken_paren_hint());
        return false;
    }
    if (c.assignment != null_addr) {
        note(c.assignment, "'=' assigns, and the condition is the value assigned: '==' compares (put the "
                           "assignment in parentheses if it is meant)");
    }
    advance();
    return true;
}

void check_if() {
    if (!check_condition("if")) return;
    check_branch();
    if (!cur.stopped && code() == tok::kw_else) {
        advance();
        check_branch();
    }
}

// After the last pass the walker skips the body once more and goes on
// from where the skip ends.
void check_while() {
    if (!check_condition("while")) return;
    const addr start = cur.at;
    ++cur.loop_depth;
    check_statement();
    --cur.loop_depth;
    if (cur.stopped) return;
    const addr run_end = cur.at;
    const addr skip_end = skip_from(start);
    if (cur.stopped) return;
    if (!same_end(run_end, skip_end)) {
        note(run_end, "no ';' before " + spelling(run_end) +
                          ": the loop's body ends here when it runs, but when the loop ends the body is skipped on "
                          "to the next ';', so what lies between never runs");
    }
    cur.previous = null_addr;
    move_to(skip_end);
}

// A pending break ends the block at once, so what follows it in the same
// block never runs.
void check_block() {
    const addr open = cur.at;
    advance();
    bool after_break = false;
    bool told = false;
    while (!cur.stopped && code() != '}' && code() != tok::end) {
        if (after_break && !told) {
            note(cur.at, "never runs: it follows a break in the same block");
            told = true;
        }
        after_break = code() == tok::kw_break;
        check_statement();
    }
    if (cur.stopped) return;
    if (code() == tok::end) {
        stop(open, "mismatched '{' and '}'");
        return;
    }
    advance();
}

void check_declarator(std::uint8_t kind) {
    int stars = 0;
    while (code() == '*') {
        ++stars;
        advance();
    }
    if (code() != tok::variable) {
        stop(cur.at, "syntax error: a declaration needs a name, not " + spelling(cur.at));
        return;
    }
    const auto v = static_cast<addr>(cur.token.value);
    advance();
    Shape s{true, false, kind == tok::kw_char ? 1 : 2, stars, false, false, 0};
    if (code() == '[') {
        advance();
        const Operand count = check_expr();
        if (cur.stopped) return;
        if (code() != ']') {
            stop(cur.at, "missing ']' before " + spelling(cur.at));
            return;
        }
        advance();
        s.bracket = true;
        s.count_known = count.constant;
        s.count = count.constant_value;
    }
    if (!reporting) record_declaration(v, s);
}

void check_declaration() {
    const std::uint8_t kind = code();
    advance();
    check_declarator(kind);
    while (!cur.stopped && code() == ',') {
        advance();
        check_declarator(kind);
    }
    if (code() == ';') advance();
}

void note_no_effect(addr start, const Operand& e) {
    if (start == quiet_statement) return;
    // A name and a '(' after it: told as a call of no built-in.
    if (e.variable != null_addr && code() == '(') return;
    std::string text = "statement has no effect: its value is worked out and dropped";
    if (e.variable != null_addr && name_at(start) == "print") {
        text = "statement has no effect: 'print' is a variable here (output is written with printf)";
    } else if (e.top_operator == tok::eq) {
        text = "statement has no effect: '==' compares (did you mean '='?)";
    }
    note(start, text);
}

void check_statement() {
    const addr start = cur.at;
    switch (code()) {
    case ';':
        break;
    case tok::end:
        return;
    case tok::kw_break:
        if (cur.loop_depth == 0) {
            note(start, "break outside a while loop: nothing clears it, so the blocks after it, in this action "
                        "and in later ones, stop at once");
        }
        advance();
        break;
    case tok::kw_char:
    case tok::kw_int:
        check_declaration();
        break;
    case tok::kw_if:
        check_if();
        break;
    case tok::kw_while:
        check_while();
        break;
    case '{':
        check_block();
        break;
    default: {
        const Operand e = check_expr();
        if (!cur.stopped && !e.effect) note_no_effect(start, e);
        break;
    }
    }
    if (code() == ';') advance();
}

void start_form(addr form, bool pattern) {
    addr end = form;
    while (token_at(end).code != tok::end) end = token_at(end).next;
    cur = Cursor{form, token_at(form), null_addr, end, pattern, false, 0};
    quiet_statement = null_addr;
    field_operand = null_addr;
    bare_argument = null_addr;
    bare_call = null_addr;
    taken_paren = null_addr;
    taking_call = null_addr;
}

// test_pattern reads one expression and looks at nothing after it.
void check_pattern(addr form) {
    start_form(form, true);
    if (code() == tok::end) {
        stop(cur.at, "empty pattern: a run stops with \"stack underflow\" when it is tested");
        return;
    }
    const Operand o = check_expr();
    if (cur.stopped) return;
    if (o.absent) {
        missing_operand(cur.previous);
        return;
    }
    if (code() != tok::end && cur.at != quiet_statement) {
        note(cur.at, "ignored: a pattern ends with its first whole expression, so " + spelling(cur.at) +
                         " and what follows it are never read");
    }
}

void check_action(addr form) {
    start_form(form, false);
    while (!cur.stopped && code() != tok::end) check_statement();
}

}  // namespace

void check_forms(const std::vector<StoredForm>& forms, std::vector<Finding>& out) {
    shapes = {};
    findings = &out;
    for (const bool report : {false, true}) {
        reporting = report;
        for (const StoredForm& f : forms) {
            if (f.pattern) {
                check_pattern(f.form);
            } else {
                check_action(f.form);
            }
        }
    }
    reporting = false;
    findings = nullptr;
}

}  // namespace qorn
