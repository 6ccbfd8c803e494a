// Which bytes the loaded program can ever read: a scan of its token forms.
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
// '*', '[' and strcpy do), so the forms stay as they were loaded and one
// scan of them holds for the whole run. What can change while the program
// runs, the debug level and its field trace, the driver tests per record.
#include <array>
#include <cstdint>

#include "form_scan.h"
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

bool token_may_read(const FormToken& t, std::uint8_t previous, const Allowed& allowed) {
    switch (t.code) {
    case '$':
        return !is_allowed_field(t, allowed);
    case tok::regex:
        return !allowed.record;
    case '[':
        return true;
    case '*':
        return !operand_ends[previous];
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

// A form is at most a token buffer long; a longer walk has left it.
bool form_may_read(addr form, const Allowed& allowed) {
    if (form == null_addr) return false;
    addr at = form;
    std::uint8_t previous = 0;
    for (int steps = 0; steps < token_buffer_size; ++steps) {
        const FormToken t = token_at(at);
        if (t.code == tok::end) return false;
        if (token_may_read(t, previous, allowed)) return true;
        previous = t.code;
        at = t.next;
    }
    return true;
}

addr word_at(addr a) { return static_cast<addr>(get_word(a)); }

// BEGIN runs before the first record is split, so its declarations cannot
// take over a field block's bytes.
bool forms_may_read(bool record, bool fields = false, int* highest = nullptr, bool counting = false) {
    if (form_may_read(begin_action, {true, record, fields, highest, counting}) ||
        form_may_read(end_action, {false, record, fields, highest, counting})) {
        return true;
    }
    constexpr unsigned rule_bound = data_space_size / rule::size + 1;
    unsigned rules = 0;
    for (addr r = first_rule; r != null_addr; r = word_at(static_cast<addr>(r + rule::next))) {
        if (++rules > rule_bound) return true;
        for (addr field : {rule::start_pattern, rule::stop_pattern, rule::action}) {
            if (form_may_read(word_at(static_cast<addr>(r + field)), {false, record, fields, highest, counting})) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool forms_may_read_fields() { return forms_may_read(false); }

int fields_read_directly() {
    int highest = 0;
    return forms_may_read(true, true, &highest) ? field_limit : highest;
}

bool forms_may_count_fields() { return forms_may_read(true, false, nullptr, true); }

}  // namespace qorn
