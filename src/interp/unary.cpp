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
    count_late_fields();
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
        const Cell c = dereferenced_variable(v);
        push_ref(c.pointer_depth, c.lvalue, c.element_size, c.value);
        return;
    }
    push_variable(v);
    if (postfix_tokens[current_token]) plain_postfix_step();
    apply_deref();
}

void subscript() {
    next_token();
    check_subscriptable();
    eval_expr();
    if (current_token != ']') fail(Msg::missing_rbracket);
    next_token();
    apply_subscript();
}

// At most one subscript, then at most one post-increment or -decrement.
void postfix_step() {
    if (current_token == '[') subscript();
    if (current_token == tok::incr || current_token == tok::decr) post_increment();
}

}  // namespace


// Any evaluation of FS or RS, a read included, cuts the set to its first
// character.
void push_separator(addr buffer) {
    store_byte(static_cast<addr>(buffer + 1), 0);
    push_ref(0, 1, 1, static_cast<word>(buffer));
}

// In a pattern a regular expression is its match count over the record; in
// an action it is the address of its compiled pattern.
void push_regex(addr pattern) {
    if (evaluation_mode == 'P') {
        push_value(match_count(rebuilt_record(), pattern));
    } else {
        push_ref(1, 0, 1, static_cast<word>(pattern));
    }
}

void apply_field() {
    const word n = pop_value();
    push_ref(1, 0, 1, static_cast<word>(field_text(n)));
}

void apply_unary(std::uint8_t op) {
    const word v = pop_value();
    if (op == '!') {
        push_value(v == 0 ? 1 : 0);
    } else if (op == '~') {
        push_value(static_cast<word>(~v));
    } else {
        push_value(static_cast<word>(-v));
    }
}

void apply_deref() {
    Cell& c = top_cell();
    c = dereferenced(c);
}

void apply_address() {
    Cell& c = top_cell();
    if (!c.lvalue) fail(Msg::amp_needs_lvalue);
    c.lvalue = 0;
}

void check_subscriptable() {
    if (top_cell().pointer_depth == 0) fail(Msg::subscript_needs_pointer);
}

// One subscript, scaled by the base type's size whatever the depth.
void apply_subscript() {
    const word index = pop_value();
    Cell& c = top_cell();
    const int offset = index * c.element_size;
    const auto base = c.lvalue ? get_word(static_cast<addr>(c.value)) : c.value;
    c.value = static_cast<word>(base + offset);
    c.lvalue = 1;
    c.pointer_depth = static_cast<std::int8_t>(c.pointer_depth - 1);
}

void apply_pre_step(int step) { pre_step_cell(top_cell(), step); }

// Leaves the old value as an rvalue that keeps the Cell's depth and size,
// so *p++ reads through the old pointer.
void apply_post_step(int step) {
    Cell& c = top_cell();
    c.value = post_step_cell(c, step);
    c.lvalue = 0;
}

namespace {

// The checks of --warn on the walker's operators, each made before the
// operation itself and reading nothing that it would not read.

// $n for an n above NF (of at least one field) takes the last field.
[[gnu::noinline]] void note_field_number() {
    if (const word n = read_cell(top_cell()); NF > 0 && n > NF) warn(Msg::warn_field_beyond_nf);
}

// ++ or -- of an int or a char object that steps past its range; a
// pointer steps as an address.
[[gnu::noinline]] void note_step(int step) {
    const Cell& c = top_cell();
    if (!c.lvalue || c.pointer_depth != 0) return;
    const int stepped = read_cell(c) + step;
    const bool wrapped = c.element_size == 1 ? stepped != static_cast<std::int8_t>(stepped)
                                             : stepped != static_cast<word>(stepped);
    if (wrapped) warn(Msg::warn_arithmetic_wrapped);
}

// Unary minus of -32768, which gives -32768; the constant -32768 as
// written (the minus of 32768) is what it says.
[[gnu::noinline]] void negate_warned() {
    const bool as_written = current_token == tok::constant && token_value == -32768;
    eval_unary();
    const Cell& c = top_cell();
    if (!as_written && c.pointer_depth == 0 && read_cell(c) == -32768) warn(Msg::warn_arithmetic_wrapped);
    apply_unary('-');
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
    case '$':
        next_token();
        eval_unary();
        if (warn_mode) [[unlikely]] note_field_number();
        apply_field();
        break;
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
        push_regex(static_cast<addr>(token_value));
        next_token();
        break;
    case '(':
        next_token();
        eval_expr();
        if (current_token != ')') fail(Msg::missing_rparen);
        next_token();
        break;
    case '!':
    case '~':
    case '-': {
        const std::uint8_t op = current_token;
        next_token();
        if (op == '-' && warn_mode) [[unlikely]] {
            negate_warned();
            break;
        }
        eval_unary();
        apply_unary(op);
        break;
    }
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
    const int step = current_token == tok::incr ? 1 : -1;
    next_token();
    eval_unary();
    if (warn_mode) [[unlikely]] note_step(step);
    apply_pre_step(step);
}

void post_increment() {
    const int step = current_token == tok::incr ? 1 : -1;
    next_token();
    if (warn_mode) [[unlikely]] note_step(step);
    apply_post_step(step);
}

}  // namespace qorn
