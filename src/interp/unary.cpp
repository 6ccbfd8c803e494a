// The tightest precedence level: primary forms, unary operators and the
// postfix step. This is where Cells are born and where &, *, [], ++ and --
// rewrite the top Cell in place.
#include <array>

#include "driver.h"
#include "input.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"
#include "pattern.h"

namespace qorn {
namespace {

// A variable's Cell follows from its shape: an array is a pointer value,
// a pointer variable designates its own storage field (which holds the
// pointer), a scalar designates its storage block.
void push_variable(addr v) {
    const auto depth = static_cast<std::int8_t>(get_byte(static_cast<addr>(v + var::pointer_depth)));
    const std::uint8_t size = get_byte(static_cast<addr>(v + var::element_size));
    const word count = get_word(static_cast<addr>(v + var::element_count));
    const auto field = static_cast<addr>(v + var::storage);
    if (count != 0) {
        push_ref(depth, 0, size, get_word(field));
    } else if (depth != 0) {
        push_ref(depth, 1, size, static_cast<word>(field));
    } else {
        push_ref(0, 1, size, get_word(field));
    }
}

// The rebuild writes nothing but the record buffer: at most record_limit
// characters and their NUL.
constexpr int rebuild_span = record_limit + 1;

// Rebuilds the record and notes whether that changed it. A rebuild that
// changed nothing has met a record that already agrees with its fields, and
// so will every later one until the next store; one that changed something
// may change it again (a field text holding a separator, say), so the next
// use rebuilds once more. Out of line: it is off the common path and its
// copy is bulky.
[[gnu::noinline]] void rebuild_record() {
    std::array<std::uint8_t, rebuild_span> before;
    for (int i = 0; i < rebuild_span; ++i) {
        before[static_cast<std::size_t>(i)] = get_byte(static_cast<addr>(layout::record_buffer + i));
    }
    join_fields(field_table, NF, layout::record_buffer, layout::fs_buffer);
    for (int i = 0; i < rebuild_span; ++i) {
        if (get_byte(static_cast<addr>(layout::record_buffer + i)) != before[static_cast<std::size_t>(i)]) return;
    }
    record_may_have_changed = false;
}

// The record rebuilt from the fields, so $0 and a pattern's regular
// expressions see what actions did to the field texts.
addr rebuilt_record() {
    if (record_may_have_changed) rebuild_record();
    return layout::record_buffer;
}

// $n for n not 0 takes the nearest existing field; with no field at all
// it is an empty text.
addr field_text(word n) {
    if (n == 0) return rebuilt_record();
    const int count = NF < field_limit ? NF : field_limit;
    if (count <= 0) return layout::empty_text;
    int index = n;
    if (index > count) index = count;
    if (index < 1) index = 1;
    return field_table[static_cast<std::size_t>(index - 1)];
}

// Any evaluation of FS or RS, a read included, cuts the set to its first
// character.
void push_separator(addr buffer) {
    store_byte(static_cast<addr>(buffer + 1), 0);
    push_ref(0, 1, 1, static_cast<word>(buffer));
}

void apply_deref() {
    Cell& c = top_cell();
    if (c.lvalue) c.value = get_word(static_cast<addr>(c.value));
    c.lvalue = 1;
    c.pointer_depth = static_cast<std::int8_t>(c.pointer_depth - 1);
}

void apply_address() {
    Cell& c = top_cell();
    if (!c.lvalue) fail(Msg::amp_needs_lvalue);
    c.lvalue = 0;
}

// One subscript, scaled by the base type's size whatever the depth.
void subscript() {
    next_token();
    if (top_cell().pointer_depth == 0) fail(Msg::subscript_needs_pointer);
    eval_expr();
    if (current_token != ']') fail(Msg::missing_rbracket);
    next_token();
    const word index = pop_value();
    Cell& c = top_cell();
    const int offset = index * c.element_size;
    const auto base = c.lvalue ? get_word(static_cast<addr>(c.value)) : c.value;
    c.value = static_cast<word>(base + offset);
    c.lvalue = 1;
    c.pointer_depth = static_cast<std::int8_t>(c.pointer_depth - 1);
}

constexpr std::array<bool, 256> postfix_tokens = [] {
    std::array<bool, 256> table{};
    table['['] = table[tok::incr] = table[tok::decr] = true;
    return table;
}();

// At most one subscript, then at most one post-increment or -decrement.
void postfix_step() {
    if (current_token == '[') subscript();
    if (current_token == tok::incr || current_token == tok::decr) post_increment();
}

[[gnu::noinline]] void counted_postfix_step() {
    Nesting guard;
    postfix_step();
}

// A constant or a variable: the commonest operands, and the only ones that
// need no recursion unless a postfix step follows. They make the nesting
// test of a new level but count themselves only for the postfix step, the
// one part of them that can recurse (through a subscript).
void eval_plain_operand() {
    check_nesting();
    if (current_token == tok::constant) {
        push_value(token_value);
        next_token();
    } else {
        const auto v = static_cast<addr>(token_value);
        next_token();
        push_variable(v);
    }
    if (postfix_tokens[current_token]) counted_postfix_step();
}

// Adds step to the storage a Cell designates: one byte for a char object,
// the whole word otherwise.
void step_storage(const Cell& c, int step) {
    const auto at = static_cast<addr>(c.value);
    if (c.pointer_depth == 0 && c.element_size == 1) {
        store_byte(at, static_cast<std::uint8_t>(get_byte(at) + step));
    } else {
        store_word(at, static_cast<word>(get_word(at) + step));
    }
}

// Every other operand: a unary operator, a parenthesis, a field, a call,
// a string, a built-in variable or a regular expression.
[[gnu::noinline]] void eval_compound_operand() {
    Nesting guard;
    switch (current_token) {
    case tok::string:
        push_ref(1, 0, 1, token_value);
        next_token();
        break;
    case tok::builtin: {
        const word number = token_value;
        next_token();
        call_builtin(number);
        break;
    }
    case '$': {
        next_token();
        eval_unary();
        const word n = pop_value();
        push_ref(1, 0, 1, static_cast<word>(field_text(n)));
        break;
    }
    case tok::nf:
        push_value(NF);
        next_token();
        break;
    case tok::nr:
        push_value(NR);
        next_token();
        break;
    case tok::fs:
        push_separator(layout::fs_buffer);
        next_token();
        break;
    case tok::rs:
        push_separator(layout::rs_buffer);
        next_token();
        break;
    case tok::filename:
        push_ref(1, 0, 1, static_cast<word>(input_name));
        next_token();
        break;
    case tok::regex:
        // In a pattern a regular expression is its match count over the
        // record; in an action it is the address of its compiled pattern.
        if (evaluation_mode == 'P') {
            push_value(match_count(rebuilt_record(), static_cast<addr>(token_value)));
        } else {
            push_ref(1, 0, 1, token_value);
        }
        next_token();
        break;
    case '(':
        next_token();
        eval_expr();
        if (current_token != ')') fail(Msg::missing_rparen);
        next_token();
        break;
    case '!':
        next_token();
        eval_unary();
        push_value(pop_value() == 0 ? 1 : 0);
        break;
    case '~':
        next_token();
        eval_unary();
        push_value(static_cast<word>(~pop_value()));
        break;
    case '-':
        next_token();
        eval_unary();
        push_value(static_cast<word>(-pop_value()));
        break;
    case '+':  // the operand's Cell stays as it is, lvalue included
        next_token();
        eval_unary();
        break;
    case tok::incr:
    case tok::decr:
        pre_increment();
        break;
    case '*':
        next_token();
        eval_unary();
        apply_deref();
        break;
    case '&':
        next_token();
        eval_unary();
        apply_address();
        break;
    case tok::end:  // a missing operand: whoever needs it finds the stack short
        return;
    default:
        syntax_error();
    }
    postfix_step();
}

}  // namespace

void eval_unary() {
    if (current_token == tok::constant || current_token == tok::variable) {
        eval_plain_operand();
    } else {
        eval_compound_operand();
    }
}

void pre_increment() {
    int step = current_token == tok::incr ? 1 : -1;
    next_token();
    eval_unary();
    const Cell& c = top_cell();
    if (!c.lvalue) fail(Msg::pre_step_needs_lvalue);
    if (c.pointer_depth != 0) step *= c.element_size;
    step_storage(c, step);
}

// Leaves the old value as an rvalue that keeps the Cell's depth and size,
// so *p++ reads through the old pointer. The storage is read once: the old
// value is also the base of the new one.
void post_increment() {
    const int step = current_token == tok::incr ? 1 : -1;
    next_token();
    Cell& c = top_cell();
    if (!c.lvalue) fail(Msg::post_step_needs_lvalue);
    const auto at = static_cast<addr>(c.value);
    word old;
    if (c.pointer_depth != 0) {
        old = get_word(at);
        store_word(at, static_cast<word>(old + step * c.element_size));
    } else if (c.element_size == 1) {
        old = get_char(at);
        store_byte(at, static_cast<std::uint8_t>(old + step));
    } else {
        old = get_word(at);
        store_word(at, static_cast<word>(old + step));
    }
    c.value = old;
    c.lvalue = 0;
}

}  // namespace qorn
