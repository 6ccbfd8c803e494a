// The tightest precedence level: primary forms, unary operators and the
// postfix step (constants and variables are read inline, from
// interp_internal.h). This is where Cells are born and where &, *, [], ++
// and -- rewrite the top Cell in place.
#include <array>

#include "diagnostics.h"
#include "input.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"
#include "pattern.h"
#include "run_state.h"

namespace qorn {
namespace {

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
    std::uint8_t differences = 0;  // no early exit: the loop runs many bytes at a time
    for (int i = 0; i < rebuild_span; ++i) {
        differences |= get_byte(static_cast<addr>(layout::record_buffer + i)) ^ before[static_cast<std::size_t>(i)];
    }
    if (differences == 0) record_may_have_changed = false;
}

}  // namespace

// The record rebuilt from the fields, so $0 and a pattern's regular
// expressions see what actions did to the field texts.
addr rebuilt_record() {
    if (record_may_have_changed) rebuild_record();
    return layout::record_buffer;
}

namespace {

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

// *v for a variable v, with the variable's Cell and its dereference made in
// one step where no postfix step comes between them: for an array or a
// pointer variable both give the word in its storage field as the address.
// A scalar, or a variable with a subscript or a step after it, takes the
// general path. The fetches and tests are those of eval_plain_operand.
void deref_variable() {
    check_nesting();
    const auto v = static_cast<addr>(token_value);
    next_token();
    const auto depth = static_cast<std::int8_t>(get_byte(static_cast<addr>(v + var::pointer_depth)));
    const bool has_address = depth != 0 || get_word(static_cast<addr>(v + var::element_count)) != 0;
    if (has_address && !postfix_tokens[current_token]) {
        const std::uint8_t size = get_byte(static_cast<addr>(v + var::element_size));
        push_ref(static_cast<std::int8_t>(depth - 1), 1, size, get_word(static_cast<addr>(v + var::storage)));
        return;
    }
    push_variable(v);
    if (postfix_tokens[current_token]) plain_postfix_step();
    apply_deref();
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

// At most one subscript, then at most one post-increment or -decrement.
void postfix_step() {
    if (current_token == '[') subscript();
    if (current_token == tok::incr || current_token == tok::decr) post_increment();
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

}  // namespace

// Only a subscript can recurse, so only it counts as a level of nesting.
void plain_postfix_step() {
    if (current_token == '[') {
        Nesting guard;
        subscript();
    }
    if (current_token == tok::incr || current_token == tok::decr) post_increment();
}

// The operand under its own level of nesting, with the postfix step after
// every form but the end token.
void eval_compound_operand() {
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
        if (current_token == tok::variable) {
            deref_variable();
        } else {
            eval_unary();
            apply_deref();
        }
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
    if (postfix_tokens[current_token]) postfix_step();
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
