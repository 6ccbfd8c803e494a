// What the loaded program's forms can do: one scan of their tokens after
// loading gathers it into program_facts.
//
// Which bytes the program can ever read.
//
// A field block's bytes can reach what a program shows only through a read
// of the data space at the block's address. The interpreter reads the data
// space at an address that a form computes only for these tokens: a field
// ('$'), a regular expression (tested against the rebuilt record, which is
// made of the field texts, or by match), a subscript ('['), a dereference
// (a '*' that is no multiplication), and the built-ins that read texts:
// printf (its format and every %s), getline (which splits afresh), strlen,
// strcpy and strcmp. Every other read is of a fixed place: a Variable's
// storage, FS, RS, the forms themselves and the rule list. Of those, only a
// Variable's storage can lie where a field block once lay, and only when a
// declaration gives it a new block after the first record was split, so a
// declaration in any form but BEGIN's counts as a read as well.
//
// The second scan finds the programs that read a field block only through
// the rebuild of the record, which writes the texts it needs first. It lets
// pass a regular expression (its test reads the rebuilt record; in an
// action it is an address), `$0` (the field token and the constant 0: the
// record buffer's address, never a field block's) and a printf whose
// arguments are all `$0`, as many as its format could take, so that each
// %s reads the record buffer. None of them stores at a computed address.
// It also lets pass a field named by a constant (`$3`), in
// a printf's arguments too, and notes the highest such field: the split
// writes those fields' texts, and leaves the others to the rebuild. A
// program that reads only $0 and has no NF and no nextfile anywhere (the
// third scan) cannot see how many fields a record has but through the
// rebuild either, nor take a heap block while a record's blocks are out.
//
// Without such tokens no form can store at a computed address either (only
// '*', '[' and strcpy do, and only they make pointers and arrays), so the
// forms stay as they were loaded and one scan of them holds for the whole
// run. What can change while the program runs, the debug level and its
// field trace, the driver tests per record.
//
// The three questions are asked of each token in one walk over the forms:
// each is the answer of its own scan, the tokens it lets pass set apart by
// an Allowed.
#include <array>
#include <cstdint>
#include <span>

#include "input.h"
#include "loader.h"
#include "types.h"

namespace qorn {
namespace {

// Tokens that end an operand: a '*' after one of them can only be the
// multiplication, since the interpreter's binary levels take it as one.
// After anything else (a ')' that may close an if's condition, a postfix
// or prefix step, a built-in's name) it may be a dereference.
constexpr std::array<bool, 256> operand_ends = [] {
    std::array<bool, 256> table{};
    for (std::uint8_t code : {tok::variable, tok::constant, tok::string, tok::nf, tok::nr, tok::fs, tok::rs,
                              tok::filename}) {
        table[code] = true;
    }
    return table;
}();

constexpr word builtin_printf = 1;
constexpr word builtin_strcpy = 4;
constexpr word builtin_toupper = 6;
constexpr word builtin_tolower = 7;
constexpr word builtin_nextfile = 9;

// The characters a conversion's flags, width, precision and size may be
// made of: from a '%' the engine reads some of them, in its fixed order,
// before the conversion character, so a %s conversion is a '%' followed by
// a run of these and an 's'. Testing every '%' so, wherever it lies, finds
// every %s the engine can see, and perhaps more.
constexpr std::array<bool, 256> conversion_prefix = [] {
    std::array<bool, 256> table{};
    for (std::uint8_t c : {'-', '*', '.', 'l', 'L'}) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = true;
    return table;
}();

// Whether a format (a NUL-closed text inside a form) holds a conversion
// that reads the data space.
bool format_reads_texts(addr format) {
    for (unsigned i = 0; i < data_space_size; ++i) {
        const std::uint8_t c = get_byte(static_cast<addr>(format + i));
        if (c == 0) return false;
        if (c != '%') continue;
        unsigned j = i + 1;
        while (j < data_space_size && conversion_prefix[get_byte(static_cast<addr>(format + j))]) ++j;
        if (get_byte(static_cast<addr>(format + j)) == 's') return true;
    }
    return true;  // no NUL anywhere: take the safe answer
}

// The only printf that reads no text: printf("format", ...) with the
// format given as one string constant without %s. `at` lies after the
// printf token.
bool printf_reads_texts(addr at) {
    const FormToken open = token_at(at);
    if (open.code != '(') return true;
    const FormToken format = token_at(open.next);
    if (format.code != tok::string) return true;
    const FormToken after = token_at(format.next);
    if (after.code != ',' && after.code != ')') return true;
    return format_reads_texts(static_cast<addr>(format.value));
}

// What a scan lets pass: declarations (in BEGIN only), and, in the scan
// for field texts read only through the rebuild, the record's own uses,
// and in the scan for fields named by constants those fields too; that
// scan notes the highest field it meets.
struct Allowed {
    bool declarations;
    bool record;
    bool fields;
    int* highest;
    bool counting;  // NF and nextfile count as reads
};

// `$0`: the field token and the constant 0 right after it, the record
// buffer's address, which the split writes whole.
bool is_record_field(const FormToken& dollar) {
    const FormToken number = token_at(dollar.next);
    return number.code == tok::constant && number.value == 0;
}

// The field that `$` and a constant read: the field token's operand is a
// unary expression, so the constant names the field only when no postfix
// step follows it; 0 when it is not so.
int constant_field(const FormToken& dollar) {
    const FormToken number = token_at(dollar.next);
    if (number.code != tok::constant) return 0;
    const std::uint8_t after = token_at(number.next).code;
    if (after == tok::incr || after == tok::decr) return 0;
    // Beyond NF the last field is read, below 1 the first: never one past
    // the table.
    const int n = number.value;
    return n < 1 ? 1 : n > field_limit ? field_limit : n;
}

// `$0`, or with fields allowed `$` and a constant, noting the field.
bool is_allowed_field(const FormToken& dollar, const Allowed& allowed) {
    if (allowed.record && is_record_field(dollar)) return true;
    if (!allowed.fields) return false;
    const int n = constant_field(dollar);
    if (n == 0) return false;
    if (n > *allowed.highest) *allowed.highest = n;
    return true;
}

// How many arguments a format's conversions may take: one for each '%'
// and one more for each '*' (a width or precision given as an argument),
// more than they take where a '%' is no conversion.
unsigned format_arguments(addr format) {
    unsigned n = 0;
    for (unsigned i = 0; i < data_space_size; ++i) {
        const std::uint8_t c = get_byte(static_cast<addr>(format + i));
        if (c == 0) return n;
        n += c == '%' || c == '*' ? 1 : 0;
    }
    return data_space_size;  // no NUL anywhere: more than any call has
}

// printf("format", $0, ..., $0) with at least as many arguments as the
// format can take: its texts are the record buffer's, and a conversion
// without an argument of its own cannot occur. With fields allowed, each
// argument may be a field named by a constant as well, its block's text
// written at the split. `at` lies after the printf token.
bool printf_reads_only_record(addr at, const Allowed& allowed) {
    const FormToken open = token_at(at);
    if (open.code != '(') return false;
    const FormToken format = token_at(open.next);
    if (format.code != tok::string) return false;
    unsigned arguments = 0;
    FormToken t = token_at(format.next);
    for (; t.code == ','; ++arguments) {
        const FormToken dollar = token_at(t.next);
        if (dollar.code != '$' || !is_allowed_field(dollar, allowed)) return false;
        t = token_at(token_at(dollar.next).next);
    }
    return t.code == ')' && arguments >= format_arguments(static_cast<addr>(format.value));
}

bool builtin_reads_texts(word number, addr after, const Allowed& allowed) {
    switch (number) {
    case builtin_toupper:
    case builtin_tolower:
    case builtin_nextfile:
        return false;
    case builtin_printf:
        return printf_reads_texts(after) && !(allowed.record && printf_reads_only_record(after, allowed));
    default:
        return true;
    }
}

// Arrays whose every element the program reaches lies inside their own
// block: each declared once in the whole program, as `char v[C]` or `int
// v[C]` at the head of a declaration in BEGIN (before the first record is
// split), and subscripted only by a constant below C or by an expression
// whose last operator is `& K` with 0 <= K < C (a value from 0 to K). The
// declaration's own '[' lies at `declared_at`. In a program whose every
// '*' and '[' is one of those below, no store can reach the symbol table,
// so each such array keeps its block.
struct BoundedArray {
    word variable;
    word count;
    addr name_at;
    addr declared_at;
    bool bounded;
};
// One for each variable at most.
std::array<BoundedArray, var::capacity> array_table;
std::span<BoundedArray> bounded_arrays;

BoundedArray* array_named(word variable) {
    for (BoundedArray& b : bounded_arrays) {
        if (b.variable == variable) return &b;
    }
    return nullptr;
}

BoundedArray* bounded_array(word variable) {
    BoundedArray* b = array_named(variable);
    return b != nullptr && b->bounded ? b : nullptr;
}

addr word_at(addr a) { return static_cast<addr>(get_word(a)); }

// Calls `visit` with every form of the program, BEGIN's first (true for
// it), as far as the rule list can be followed; false when it cannot be
// followed to its end.
template <typename Visit>
bool each_form(Visit visit) {
    visit(begin_action, true);
    visit(end_action, false);
    constexpr unsigned rule_bound = data_space_size / rule::size + 1;
    unsigned rules = 0;
    for (addr r = first_rule; r != null_addr; r = word_at(static_cast<addr>(r + rule::next))) {
        if (++rules > rule_bound) return false;
        for (addr field : {rule::start_pattern, rule::stop_pattern, rule::action}) {
            visit(word_at(static_cast<addr>(r + field)), false);
        }
    }
    return true;
}

// Calls `mention(keyword, previous, t, at)` for every Variable token t, at
// `at`, inside a declaration (from its keyword up to its ';', a brace or
// the form's end) in every form, with the declaration's keyword and the
// token before t.
// False when a form's walk or the rule list could not be followed to its
// end: then the mentions seen need not be all there are.
template <typename Mention>
bool each_declared_variable(Mention mention) {
    bool whole = true;
    const bool listed = each_form([&](addr form, bool) {
        if (form == null_addr) return;
        std::uint8_t keyword = 0;
        FormToken previous{0, 0, 0};
        addr at = form;
        for (int steps = 0; steps < token_buffer_size; ++steps) {
            const FormToken t = token_at(at);
            if (t.code == tok::end) return;
            if (t.code == tok::kw_char || t.code == tok::kw_int) keyword = t.code;
            if (t.code == ';' || t.code == '{' || t.code == '}') keyword = 0;
            if (keyword != 0 && t.code == tok::variable) mention(keyword, previous, t, at);
            previous = t;
            at = t.next;
        }
        whole = false;  // a walk that left the form
    });
    return listed && whole;
}

// Counted loops, whose index provably stays from its start up to below its
// limit inside the body:
//     i = a; while (i < K) { ... i++; }
// with 0 <= a, the `i = a;` a statement of its own (after ';', '{' or '}'),
// so the while runs right after it; the step `i++;` or `++i;` the body's
// last statement, outside any inner statement's parentheses, so nothing of
// the body runs after it before the condition is tested again; and no other
// mention of i in the body stores to it (an '=', a step or an '&' beside
// it) or declares it. Each declaration of i anywhere in the program must
// make it a plain int (`int i` before ',' or ';'), so that its values are
// 16-bit words and i++ from below K <= 32767 cannot wrap. A store through a
// worked-out address could still reach i's storage, but every such store in
// a program with bounded arrays is one of theirs, and before the first that
// could leave its array none has, i included: so none does.
struct CountedLoop {
    word variable;
    word limit;
    addr body_begin;  // the body's '{'
    addr body_end;    // its '}'
    bool proven;
};
std::array<CountedLoop, 64> loop_table;
std::span<CountedLoop> counted_loops;

bool starts_statement(std::uint8_t code) { return code == ';' || code == '{' || code == '}'; }

// Whether the token at `at`, a mention of variable v in a loop's body,
// leaves v as it is: no '=' or step after it, no step or '&' before it.
bool only_reads(const FormToken& previous, const FormToken& t) {
    const std::uint8_t after = token_at(t.next).code;
    if (after == '=' || after == tok::incr || after == tok::decr) return false;
    return previous.code != tok::incr && previous.code != tok::decr && previous.code != '&';
}

// Checks the body of a candidate loop, from its '{' at `open`; gives its
// closing '}' in `close`, or false when the body does not qualify.
bool body_steps_once(addr open, word v, addr& close) {
    FormToken previous = token_at(open);
    addr at = previous.next;
    int braces = 0, parentheses = 0;
    addr step = null_addr;  // where the last top-level `i++` or `++i` began
    for (int steps = 0; steps < token_buffer_size; ++steps) {
        const FormToken t = token_at(at);
        if (t.code == tok::end) return false;
        if (t.code == '}' && braces == 0) {
            close = at;
            return step != null_addr && previous.code == ';' &&
                   token_at(token_at(token_at(step).next).next).next == at;
        }
        if (t.code == '{') ++braces;
        if (t.code == '}') --braces;
        if (t.code == '(') ++parentheses;
        if (t.code == ')') --parentheses;
        if (t.code == tok::kw_char || t.code == tok::kw_int) {
            // A declaration in the body: of i it would give i a new block.
            for (FormToken d = token_at(t.next); d.code != ';' && d.code != tok::end; d = token_at(d.next)) {
                if (d.code == tok::variable && d.value == v) return false;
            }
        }
        const bool top = braces == 0 && parentheses == 0 && starts_statement(previous.code);
        const bool postfix = t.code == tok::variable && t.value == v && token_at(t.next).code == tok::incr;
        const bool prefix = t.code == tok::incr && token_at(t.next).code == tok::variable && token_at(t.next).value == v;
        if (top && (postfix || prefix) && token_at(token_at(t.next).next).code == ';') {
            if (step != null_addr) return false;  // a step before the last statement
            step = at;
        } else if (t.code == tok::variable && t.value == v && !only_reads(previous, t) &&
                   !(previous.code == tok::incr && step != null_addr && token_at(step).next == at)) {
            return false;
        }
        previous = t;
        at = t.next;
    }
    return false;
}

// The loop whose window of tokens begins at `at`: `i = a ; while ( i < K ) {`.
void note_counted_loop(addr at, std::uint8_t before) {
    if (!starts_statement(before) || counted_loops.size() >= loop_table.size()) return;
    std::array<FormToken, 12> w{};
    addr place = at;
    std::array<addr, 12> places{};
    for (std::size_t k = 0; k < w.size(); ++k) {
        w[k] = token_at(place);
        places[k] = place;
        if (w[k].code == tok::end) return;
        place = w[k].next;
    }
    const word v = w[0].value;
    if (w[0].code != tok::variable || w[1].code != '=' || w[2].code != tok::constant || w[2].value < 0 ||
        w[3].code != ';' || w[4].code != tok::kw_while || w[5].code != '(' || w[6].code != tok::variable ||
        w[6].value != v || w[7].code != '<' || w[8].code != tok::constant || w[8].value <= 0 || w[9].code != ')' ||
        w[10].code != '{') {
        return;
    }
    addr close = null_addr;
    if (!body_steps_once(places[10], v, close)) return;
    loop_table[counted_loops.size()] = CountedLoop{v, w[8].value, places[10], close, true};
    counted_loops = std::span<CountedLoop>(loop_table.data(), counted_loops.size() + 1);
}

// A declaration's mention of v that leaves it a plain int: `int ... v` with
// only ',' or the keyword itself just before and ',' or ';' after.
bool declares_plain_int(std::uint8_t keyword, const FormToken& previous, const FormToken& t) {
    const std::uint8_t after = token_at(t.next).code;
    return keyword == tok::kw_int && (previous.code == tok::kw_int || previous.code == ',') &&
           (after == ',' || after == ';');
}

void find_counted_loops() {
    counted_loops = {};
    const bool whole = each_form([](addr form, bool) {
        if (form == null_addr) return;
        addr at = form;
        std::uint8_t before = 0;
        for (int steps = 0; steps < token_buffer_size; ++steps) {
            const FormToken t = token_at(at);
            if (t.code == tok::end) return;
            if (t.code == tok::variable) note_counted_loop(at, before);
            before = t.code;
            at = t.next;
        }
    });
    if (!whole) {
        counted_loops = {};
        return;
    }
    if (counted_loops.empty()) return;
    // Every declaration of a loop's index must leave it a plain int.
    const bool whole_declarations = each_declared_variable([](std::uint8_t keyword, const FormToken& previous,
                                                             const FormToken& t, addr) {
        for (CountedLoop& loop : counted_loops) {
            if (loop.variable == t.value && !declares_plain_int(keyword, previous, t)) loop.proven = false;
        }
    });
    if (!whole_declarations) counted_loops = {};
}

// Whether `[` at `bracket`, with the single index variable v, lies in the
// body of a counted loop of v whose limit is at most `count`.
bool counted_index(addr bracket, word v, word count) {
    for (const CountedLoop& loop : counted_loops) {
        if (loop.proven && loop.variable == v && loop.limit <= count &&
            static_cast<addr>(bracket - loop.body_begin) < static_cast<addr>(loop.body_end - loop.body_begin)) {
            return true;
        }
    }
    return false;
}

// Whether the subscript whose '[' is `bracket` (after variable v) stays
// inside v's block: its index is a constant, the index of a counted loop
// around it, or ends with `& K`, and has no ||, && or | outside brackets of
// its own.
bool subscript_stays_inside(addr bracket, word v) {
    const BoundedArray* b = bounded_array(v);
    if (b == nullptr) return false;
    if (bracket == b->declared_at) return true;
    FormToken t = token_at(bracket);
    FormToken last{0, 0, 0}, before_last{0, 0, 0}, third{0, 0, 0};
    int depth = 0;
    bool loose = false;
    unsigned count = 0;
    for (int steps = 0; steps < token_buffer_size; ++steps) {
        t = token_at(t.next);
        if (t.code == tok::end) return false;
        if (t.code == ']' && depth == 0) break;
        if (t.code == '[' || t.code == '(') ++depth;
        if (t.code == ']' || t.code == ')') --depth;
        if (depth == 0 && (t.code == tok::logor || t.code == tok::logand || t.code == '|')) loose = true;
        third = before_last;
        before_last = last;
        last = t;
        ++count;
    }
    if (t.code != ']') return false;
    if (count == 1 && last.code == tok::variable) return counted_index(bracket, last.value, b->count);
    if (last.code != tok::constant || last.value < 0 || last.value >= b->count) return false;
    if (count == 1) return true;
    return !loose && before_last.code == '&' && (operand_ends[third.code] || third.code == ')' || third.code == ']');
}

// `*$n` for a field the scan lets pass: the first character of its text.
bool reads_allowed_field(const FormToken& star, const Allowed& allowed) {
    const FormToken dollar = token_at(star.next);
    return dollar.code == '$' && is_allowed_field(dollar, allowed);
}

bool token_may_read(addr at, const FormToken& t, const FormToken& previous, const Allowed& allowed) {
    switch (t.code) {
    case '$':
        return !is_allowed_field(t, allowed);
    case tok::regex:
        return !allowed.record;
    case '[':
        return previous.code != tok::variable || !subscript_stays_inside(at, previous.value);
    case '*':
        return !operand_ends[previous.code] && !reads_allowed_field(t, allowed);
    case tok::kw_char:
    case tok::kw_int:
        return !allowed.declarations;
    case tok::nf:
        return allowed.counting;
    case tok::builtin:
        return (allowed.counting && t.value == builtin_nextfile) || builtin_reads_texts(t.value, t.next, allowed);
    default:
        return false;
    }
}

// The three scans, each with what it lets pass, and what each has found.
struct Scan {
    bool record;
    bool fields;
    bool counting;
    bool may_read = false;
    int highest = 0;
};

struct FactsScan {
    std::array<Scan, 3> scans{{{false, false, false}, {true, true, false}, {true, false, true}}};
    bool stores = false;
    bool surely_stores = false;
    bool declares = false;
    std::uint16_t builtins = 0;
};

// Tokens that make a Cell hold an address to store through: a dereference
// or a declarator's star, a subscript or an array's count, strcpy (or a
// number that names no built-in).
bool token_may_store(const FormToken& t, std::uint8_t previous) {
    switch (t.code) {
    case '*': return !operand_ends[previous];
    case '[': return true;
    case tok::builtin: return t.value == builtin_strcpy || t.value < 1 || t.value > builtin_nextfile;
    default: return false;
    }
}

// Tokens that store through a worked-out address wherever they stand: the
// assignment or step of an element, the assignment of a dereferenced
// variable, strcpy.
bool token_surely_stores(const FormToken& t, std::uint8_t previous, std::uint8_t before_previous) {
    const bool stores = t.code == '=' || t.code == tok::incr || t.code == tok::decr;
    if (stores && previous == ']') return true;
    if (t.code == '=' && previous == tok::variable && before_previous == '*') return true;
    return t.code == tok::builtin && t.value == builtin_strcpy;
}

// A form is at most a token buffer long; a longer walk has left it, and
// then every answer is the safe one.
void scan_form(addr form, bool declarations, FactsScan& facts) {
    if (form == null_addr) return;
    addr at = form;
    FormToken previous{0, 0, 0};
    std::uint8_t before_previous = 0;
    for (int steps = 0; steps < token_buffer_size; ++steps) {
        const FormToken t = token_at(at);
        if (t.code == tok::end) return;
        for (Scan& scan : facts.scans) {
            if (scan.may_read) continue;
            const Allowed allowed{declarations, scan.record, scan.fields, &scan.highest, scan.counting};
            scan.may_read = token_may_read(at, t, previous, allowed);
        }
        facts.stores = facts.stores || token_may_store(t, previous.code);
        facts.surely_stores = facts.surely_stores || token_surely_stores(t, previous.code, before_previous);
        facts.declares = facts.declares || (!declarations && (t.code == tok::kw_char || t.code == tok::kw_int));
        if (t.code == tok::builtin && t.value >= 0 && t.value < 16) facts.builtins |= static_cast<std::uint16_t>(1u << t.value);
        before_previous = previous.code;
        previous = t;
        at = t.next;
    }
    for (Scan& scan : facts.scans) scan.may_read = true;
    facts.stores = facts.declares = true;
}

// The head declarations `char v[C]` and `int v[C]` of BEGIN, then every
// other mention of one of their names inside a declaration anywhere (up to
// the declaration's ';', or a brace or the form's end) unbounds it.
void find_bounded_arrays() {
    bounded_arrays = {};
    std::array<FormToken, 5> window{};
    std::array<addr, 5> places{};
    for (addr at = begin_action; at != null_addr;) {
        const FormToken t = token_at(at);
        for (std::size_t i = 0; i + 1 < window.size(); ++i) {
            window[i] = window[i + 1];
            places[i] = places[i + 1];
        }
        window.back() = t;
        places.back() = at;
        if ((window[0].code == tok::kw_char || window[0].code == tok::kw_int) && window[1].code == tok::variable &&
            window[2].code == '[' && window[3].code == tok::constant && window[3].value > 0 && window[4].code == ']') {
            if (BoundedArray* b = array_named(window[1].value)) {
                b->bounded = false;
            } else if (bounded_arrays.size() < array_table.size()) {
                array_table[bounded_arrays.size()] = BoundedArray{window[1].value, window[3].value, places[1], places[2], true};
                bounded_arrays = std::span<BoundedArray>(array_table.data(), bounded_arrays.size() + 1);
            }
        }
        if (t.code == tok::end) break;
        at = t.next;
        if (static_cast<addr>(at - begin_action) >= token_buffer_size) break;
    }
    if (bounded_arrays.empty()) return;
    const bool whole = each_declared_variable([](std::uint8_t, const FormToken&, const FormToken& t, addr at) {
        for (BoundedArray& b : bounded_arrays) {
            if (b.variable == t.value && at != b.name_at) b.bounded = false;
        }
    });
    if (!whole) bounded_arrays = {};
}

}  // namespace

// BEGIN runs before the first record is split, so its declarations cannot
// take over a field block's bytes.
void gather_program_facts() {
    find_bounded_arrays();
    find_counted_loops();
    FactsScan facts;
    scan_form(begin_action, true, facts);
    scan_form(end_action, false, facts);
    constexpr unsigned rule_bound = data_space_size / rule::size + 1;
    unsigned rules = 0;
    for (addr r = first_rule; r != null_addr; r = word_at(static_cast<addr>(r + rule::next))) {
        if (++rules > rule_bound) {
            for (Scan& scan : facts.scans) scan.may_read = true;
            facts.stores = facts.declares = true;
            break;
        }
        for (addr field : {rule::start_pattern, rule::stop_pattern, rule::action}) {
            scan_form(word_at(static_cast<addr>(r + field)), false, facts);
        }
    }
    const Scan& fields = facts.scans[1];
    program_facts = ProgramFacts{facts.scans[0].may_read, fields.may_read ? field_limit : fields.highest,
                                 facts.scans[2].may_read, facts.stores, facts.surely_stores, facts.declares,
                                 facts.builtins};
}

}  // namespace qorn
