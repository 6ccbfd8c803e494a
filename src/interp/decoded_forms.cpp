// Decoded forms: every pattern and action form decoded once, before the
// first one runs, into a list of stack-machine steps that make the same
// pushes and pops of the value stack, in the same order, as the token
// walker's procedures do, with the commonest shapes fused into one step.
// The steps call the same operations as the walker (interp_internal.h), so
// each rule of the language lives in one place; what the decoding saves is
// the fetching of tokens and the dispatch on them, for every record again.
//
// When the decoded steps may run (decoded_start):
// - below debug level 2 only: from level 2 on every fetch prints a trace
//   line, so the walker runs; the level is tested on every entry, since -d
//   between input files raises it mid-run;
// - only while no break is pending from a walked form and the value stack
//   is empty (the decoded steps assume both on entry);
// - only in a program that cannot change a form. Forms are bytes of the
//   data space, and the decoded steps stay exact only while those bytes
//   stay as they were decoded. Decoding finds every place where a value is
//   stored; a program runs decoded only when each of them stores to a
//   place that no form can occupy: a variable (a scalar's storage block or
//   a pointer variable's storage field), FS or RS. A store through a
//   computed address (the target of =, ++ or -- being a * or a subscript,
//   or anything else that might be an lvalue), the built-in strcpy, and a
//   name declared both as a scalar and as a pointer or array (a pointer's
//   value left in the storage field of what a later declaration makes a
//   scalar again) all put the program on the walker throughout. So does
//   any form whose decoding meets what the decoded steps do not mirror (a
//   syntax error or a missing bracket found while running, a missing
//   operand at the end of a pattern, a break outside a loop, an untaken
//   branch whose skipping would fail or end elsewhere than its running);
//   the walker then reports all of it exactly as before.
//
// Everything else the decoded steps read afresh at each use, as the walker
// does: the shape of each Variable from the symbol table, NF, NR, FILENAME,
// the fields and the record. The steps push and pop the one value stack,
// so its limit and its diagnostics come at the same points; a fused step
// inside an expression that does not push makes the push's own room test
// where the first push would have come (a fused statement or condition
// needs none, see condition_holds). A nesting overflow cannot happen in a form that no store
// has changed (each level of the walker starts at a later token of a form
// of at most token_buffer_size bytes), so the decoded steps need no count.
#include <array>
#include <cstdint>
#include <vector>

#include "format.h"
#include "input.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"
#include "run_state.h"

namespace qorn {
namespace {

enum class Op : std::uint8_t {
    // One step of the walker each.
    push_const,       // a: the constant
    push_var,         // a: the Variable
    push_string,      // a: the string's address
    push_nf,
    push_nr,
    push_separator,   // a: FS's or RS's buffer
    push_filename,
    push_regex,       // a: the compiled pattern
    field,            // $: pops n, pushes the field
    unary,            // x: '!', '~' or '-'
    deref,
    address,
    subscript_check,
    subscript_apply,
    pre_step,         // x: 1 or -1
    post_step,        // x: 1 or -1
    bin_left,         // pops the left operand until the right one is read
    bin_apply,        // x: the operator
    bin_const,        // x: the operator, a: the constant right operand
    assign,
    pop,
    arg_keep,         // an argument kept in its slot
    arg_drop,         // an eleventh or later argument
    call,             // a: the built-in, x: how many arguments were kept
    declare,          // a: the Variable, x: the kind, b: 1 for an array
    declare_star,     // a: the Variable
    jump,             // target
    branch,           // pops a condition; jumps to target when it is `when`
    result,           // a pattern's value
    end,              // an action's end
    // Fused shapes, each the steps named beside it.
    deref_var,              // push_var a, deref
    deref_var_bin_const,    // push_var a, deref, bin_const x b
    var_bin_const,          // push_var a, bin_const x b
    var_bin_var,            // push_var a, bin_left, push_var b, bin_apply x
    var_bin_nf,             // push_var a, bin_left, push_nf, bin_apply x
    var_bin_nr,             // push_var a, bin_left, push_nr, bin_apply x
    branch_var,                 // push_var a, branch
    branch_deref_var,           // deref_var a, branch
    branch_var_bin_const,       // var_bin_const a x b, branch
    branch_deref_var_bin_const, // deref_var_bin_const a x b, branch
    branch_var_eq_const,        // branch_var_bin_const for == (!= flips `when`)
    branch_deref_var_eq_const,  // branch_deref_var_bin_const for == (!= flips `when`)
    assign_pop,             // assign, pop
    pre_step_var,           // push_var a, pre_step x, pop (b is 1)
    post_step_var,          // push_var a, post_step x, pop (b is 0)
    field_const,            // push_const a, field
    // push_var target (the variable in `target`), then one of the value
    // steps named, then assign_pop
    assign_var_const,
    assign_var_var,
    assign_var_string,
    assign_var_nf,
    assign_var_nr,
    assign_var_field_const,
    assign_var_deref_var,
    assign_var_deref_var_bin_const,
    assign_var_var_bin_const,
    assign_var_var_bin_var,
    assign_var_var_bin_nf,
    assign_var_var_bin_nr,
    // `v = v op operand;`: var_bin_... whose variable is also the target,
    // then assign_pop
    update_var_const,
    update_var_var,
    update_var_nf,
    update_var_nr,
    // one of the value steps named, then arg_keep
    arg_const,
    arg_var,
    arg_string,
    arg_nf,
    arg_nr,
    arg_field_const,
    arg_deref_var,
    arg_deref_var_bin_const,
    arg_var_bin_const,
    arg_var_bin_var,
    arg_var_bin_nf,
    arg_var_bin_nr,
    // a call statement whose arguments are all arg_... steps above, each
    // kept (the arguments' steps in call_arguments from `target` on, x of
    // them), then call a, then pop
    call_statement,
    // a call_statement of printf whose format is a constant string: a, the
    // format's address; b, its plan; the other arguments' steps in
    // call_arguments from `target` on, x of them
    printf_statement,
    // a printf_statement whose arguments are all fields of constant
    // numbers other than 0 (field_const)
    printf_fields_statement,
    // pre_step_var or post_step_var, then the branch_... step after it
    step_then_branch_var,
    step_then_branch_deref_var,
    step_then_branch_var_bin_const,
    step_then_branch_deref_var_bin_const,
    step_then_branch_var_eq_const,
    step_then_branch_deref_var_eq_const,
};

struct Step {
    Op op;
    std::uint8_t x;     // an operator, a kind, a step (+1 or -1), an argument count
    bool when;          // a branch's sense: jump on a true or a false condition
    word a;
    word b;
    std::int32_t target;  // a jump's step while decoding; the variable of assign_var_...
    const Step* jump;     // a jump's step once every form is decoded
};

int step_of(std::uint8_t x) { return static_cast<std::int8_t>(x); }
std::uint8_t sign_of(int step) { return static_cast<std::uint8_t>(static_cast<std::int8_t>(step)); }

// Every decoded form of the program, one after another.
std::vector<Step> steps;

// The left operands read before their right operands, and the kept
// arguments of calls in progress: the walker holds both in its own frames,
// outside the value stack. Each one stands for a token of one form, so no
// form that fits the token buffer needs more.
constexpr std::size_t pending_capacity = token_buffer_size;
std::array<word, pending_capacity> pending{};
std::size_t pending_count = 0;

// The arguments of the call_statement steps, each the value step (push_...,
// field_const, deref_var... or var_bin_...) that its arg_... step stood for.
std::vector<Step> call_arguments;

// ---------------------------------------------------------------------------
// Running.

// A Variable named by a step. Decoding admits only the addresses of
// symbol-table entries, all of which lie below entry_span, so the mask
// changes none of them; it tells the compiler that the fields that follow
// an entry cannot wrap round the data space.
constexpr unsigned entry_span = 0x400;
static_assert(layout::symbol_table + var::capacity * var::size <= entry_span);
[[gnu::always_inline]] inline addr entry(word v) { return static_cast<addr>(static_cast<addr>(v) & (entry_span - 1)); }

[[gnu::always_inline]] inline Cell deref_variable_cell(word v) { return dereferenced_variable(entry(v)); }

[[gnu::always_inline]] inline void push_cell(const Cell& c) { push_ref(c.pointer_depth, c.lvalue, c.element_size, c.value); }

// The value that a step which pushes a plain value or a variable's Cell
// leaves for the next one to pop, worked out without the push.
template <Op kind>
[[gnu::always_inline]] inline word value_of(const Step& s) {
    if constexpr (kind == Op::push_const) {
        return s.a;
    } else if constexpr (kind == Op::push_var) {
        return read_cell(variable_cell(entry(s.a)));
    } else if constexpr (kind == Op::push_string) {
        return s.a;  // a string's Cell is its address, not an lvalue
    } else if constexpr (kind == Op::field_const) {
        return static_cast<word>(field_text(s.a));
    } else if constexpr (kind == Op::push_nf) {
        return NF;
    } else if constexpr (kind == Op::push_nr) {
        return NR;
    } else if constexpr (kind == Op::deref_var) {
        return read_cell(deref_variable_cell(s.a));
    } else if constexpr (kind == Op::deref_var_bin_const) {
        return apply_binary(s.x, read_cell(deref_variable_cell(s.a)), s.b);
    } else if constexpr (kind == Op::var_bin_const) {
        return apply_binary(s.x, read_cell(variable_cell(entry(s.a))), s.b);
    } else if constexpr (kind == Op::var_bin_var) {
        const word left = read_cell(variable_cell(entry(s.a)));
        return apply_binary(s.x, left, read_cell(variable_cell(entry(s.b))));
    } else if constexpr (kind == Op::var_bin_nf) {
        return apply_binary(s.x, read_cell(variable_cell(entry(s.a))), NF);
    } else {
        static_assert(kind == Op::var_bin_nr);
        return apply_binary(s.x, read_cell(variable_cell(entry(s.a))), NR);
    }
}

// A fused step that pushes its result: the room test of its first push,
// then the value.
template <Op kind>
[[gnu::always_inline]] inline void push_fused(const Step& s) {
    check_push_room();
    push_value(value_of<kind>(s));
}

// An argument kept in its slot: the value's push and its pop in one.
template <Op kind>
[[gnu::always_inline]] inline void keep_argument(const Step& s) {
    check_push_room();
    pending[pending_count++] = value_of<kind>(s);
}

// The fused conditions, and the fused statements below, run only where a
// statement starts, and there the stack holds no Cell: decoded_start runs
// a form only on an empty stack, and every statement leaves the stack as
// it found it. The one or two pushes each stands for can therefore never
// overflow, and they make no room test.
template <Op kind>
[[gnu::always_inline]] inline bool condition_holds(const Step& s) {
    if constexpr (kind == Op::branch_var) {
        return value_of<Op::push_var>(s) != 0;
    } else if constexpr (kind == Op::branch_deref_var) {
        return value_of<Op::deref_var>(s) != 0;
    } else if constexpr (kind == Op::branch_var_bin_const) {
        return value_of<Op::var_bin_const>(s) != 0;
    } else if constexpr (kind == Op::branch_deref_var_bin_const) {
        return value_of<Op::deref_var_bin_const>(s) != 0;
    } else if constexpr (kind == Op::branch_var_eq_const) {
        return value_of<Op::push_var>(s) == s.b;
    } else {
        static_assert(kind == Op::branch_deref_var_eq_const);
        return value_of<Op::deref_var>(s) == s.b;
    }
}

// `v = value;` as a statement, the target variable in `target`: the
// target's Cell is taken first, the value is worked out before the target
// is tested, and the assignment's value is dropped.
template <Op kind>
[[gnu::always_inline]] inline void assign_variable(const Step& s) {
    const Cell target = variable_cell(entry(static_cast<word>(s.target)));
    store_through(target, value_of<kind>(s));
}

// `v = v op operand;` as a statement: the walker takes v's Cell twice, as
// the target and as the left operand, with nothing between that could
// change v's shape, so one reading serves both. The value is worked out
// (and a division by zero reported) before the target is tested.
template <Op kind>
[[gnu::always_inline]] inline void update_variable(const Step& s) {
    const Cell target = variable_cell(entry(s.a));
    const word left = read_cell(target);
    word right;
    if constexpr (kind == Op::update_var_const) {
        right = s.b;
    } else if constexpr (kind == Op::update_var_var) {
        right = read_cell(variable_cell(entry(s.b)));
    } else if constexpr (kind == Op::update_var_nf) {
        right = NF;
    } else {
        static_assert(kind == Op::update_var_nr);
        right = NR;
    }
    // A sum, the commonest, without the operator's dispatch.
    const word value = s.x == '+' ? arithmetic::to_word(left + right) : apply_binary(s.x, left, right);
    store_through(target, value);
}

// The value of one argument of a call_statement.
[[gnu::noinline]] word argument_value(const Step& s) {
    switch (s.op) {
    case Op::push_var: return value_of<Op::push_var>(s);
    case Op::push_nf: return value_of<Op::push_nf>(s);
    case Op::push_nr: return value_of<Op::push_nr>(s);
    case Op::field_const: return value_of<Op::field_const>(s);
    case Op::deref_var: return value_of<Op::deref_var>(s);
    case Op::deref_var_bin_const: return value_of<Op::deref_var_bin_const>(s);
    case Op::var_bin_const: return value_of<Op::var_bin_const>(s);
    case Op::var_bin_var: return value_of<Op::var_bin_var>(s);
    case Op::var_bin_nf: return value_of<Op::var_bin_nf>(s);
    case Op::var_bin_nr: return value_of<Op::var_bin_nr>(s);
    default: return s.a;  // push_const, push_string
    }
}

// A call as a statement: its kept arguments worked out in order straight
// into the slots, the built-in, and the drop of its value. A statement
// starts on an empty stack (see condition_holds), so the arguments' pushes
// could not overflow and make no room test.
// The x kept arguments of a call statement, from its `target` in
// call_arguments on, worked out in order.
[[gnu::always_inline]] inline void argument_values(const Step& s, word* into) {
    const Step* argument = call_arguments.data() + s.target;
    for (std::size_t i = 0; i < s.x; ++i) {
        // A field, the commonest argument of printf, without the dispatch.
        const Step& a = argument[i];
        into[i] = a.op == Op::field_const ? value_of<Op::field_const>(a) : argument_value(a);
    }
}

[[gnu::noinline]] void call_as_statement(const Step& s) {
    BuiltinSlots slots{};
    argument_values(s, slots.data());
    run_builtin(s.a, slots);
    pop_value();
}

// printf as a statement with a constant format: the arguments after the
// format worked out in order, then the format's own plan. Its value, which
// the statement drops, is never pushed: on the empty stack of a statement
// the push and the pop could not fail.
[[gnu::noinline]] void printf_as_statement(const Step& s) {
    std::array<word, builtin_slot_count - 1> words;
    if (s.op == Op::printf_fields_statement) {
        // Fields alone: NF cannot change between them.
        const Step* argument = call_arguments.data() + s.target;
        const int count = field_count();
        for (std::size_t i = 0; i < s.x; ++i) words[i] = static_cast<word>(numbered_field(argument[i].a, count));
    } else {
        argument_values(s, words.data());
    }
    builtin_printf(static_cast<addr>(s.a), std::span<const word>(words.data(), s.x), s.b);
}

// `next` is where the run goes on when the branch does not jump.
template <Op kind>
[[gnu::always_inline]] inline void branch_on(const Step& s, const Step*& next) {
    if (condition_holds<kind>(s) == s.when) next = s.jump;
}

// `++v;` or `v++;` as a statement: the variable's Cell, pushed and stepped,
// then dropped. Both forms store the same; only the message for a Cell
// that is no lvalue tells them apart (b is 1 for the prefix form).
[[gnu::always_inline]] inline void step_variable(const Step& s) {
    const Cell c = variable_cell(entry(s.a));
    if (!c.lvalue) [[unlikely]] fail(s.b != 0 ? Msg::pre_step_needs_lvalue : Msg::post_step_needs_lvalue);
    step_storage(c, step_of(s.x));
}

// A step statement, then the branch that follows it, which the run passes
// over when it does not jump.
template <Op kind>
[[gnu::always_inline]] inline void step_then_branch(const Step& s, const Step*& at) {
    step_variable(s);
    const Step& condition = *at++;
    branch_on<kind>(condition, at);
}

// The statement steps that run_single runs; an action that is one of them
// and its end runs it without entering the step loop.
bool runs_alone(Op op) {
    switch (op) {
    case Op::update_var_const:
    case Op::update_var_var:
    case Op::update_var_nf:
    case Op::update_var_nr:
    case Op::call_statement:
    case Op::printf_statement:
    case Op::printf_fields_statement: return true;
    default: return false;
    }
}

bool is_printf_statement(Op op) {
    static_assert(static_cast<int>(Op::printf_fields_statement) == static_cast<int>(Op::printf_statement) + 1);
    return static_cast<unsigned>(op) - static_cast<unsigned>(Op::printf_statement) <= 1;
}

// A statement step kept out of the step loop: its set-up costs more than
// such a step, and the loop's own code stays as compact as without it.
[[gnu::noinline]] void run_single(const Step& s) {
    switch (s.op) {
    case Op::update_var_const: update_variable<Op::update_var_const>(s); break;
    case Op::update_var_var: update_variable<Op::update_var_var>(s); break;
    case Op::update_var_nf: update_variable<Op::update_var_nf>(s); break;
    case Op::update_var_nr: update_variable<Op::update_var_nr>(s); break;
    default:
        if (is_printf_statement(s.op)) {
            printf_as_statement(s);
        } else {
            call_as_statement(s);
        }
        break;
    }
}

// Runs decoded steps from `first` to the form's end. A fused step that reads
// its operands without pushing them makes the room test of the first push
// it stands for; the walker's later pushes in it follow a pop, so they
// cannot fail.
word run_steps(std::int32_t first) {
    const Step* const program = steps.data();
    const Step* at = program + first;
    for (;;) {
        const Step& s = *at++;
        switch (s.op) {
        case Op::push_const: push_value(s.a); break;
        case Op::push_var: push_variable(entry(s.a)); break;
        case Op::push_string: push_ref(1, 0, 1, s.a); break;
        case Op::push_nf: push_value(NF); break;
        case Op::push_nr: push_value(NR); break;
        case Op::push_separator: push_separator(static_cast<addr>(s.a)); break;
        case Op::push_filename: push_ref(1, 0, 1, static_cast<word>(input_name)); break;
        case Op::push_regex: push_regex(static_cast<addr>(s.a)); break;
        case Op::field: apply_field(); break;
        case Op::unary: apply_unary(s.x); break;
        case Op::deref: apply_deref(); break;
        case Op::address: apply_address(); break;
        case Op::subscript_check: check_subscriptable(); break;
        case Op::subscript_apply: apply_subscript(); break;
        case Op::pre_step: apply_pre_step(step_of(s.x)); break;
        case Op::post_step: apply_post_step(step_of(s.x)); break;
        case Op::bin_left: pending[pending_count++] = pop_value(); break;
        case Op::bin_apply: {
            const word right = pop_value();
            const word left = pending[--pending_count];
            push_value(apply_binary(s.x, left, right));
            break;
        }
        case Op::bin_const: {
            const word left = pop_value();
            push_value(apply_binary(s.x, left, s.a));
            break;
        }
        case Op::assign: assign(); break;
        case Op::pop: pop_value(); break;
        case Op::arg_keep: pending[pending_count++] = pop_value(); break;
        case Op::arg_drop: pop_value(); break;
        case Op::call: {
            BuiltinSlots slots{};
            for (int i = s.x; i > 0; --i) slots[static_cast<std::size_t>(i - 1)] = pending[--pending_count];
            run_builtin(s.a, slots);
            break;
        }
        case Op::declare: {
            const word count = s.b != 0 ? pop_value() : word{0};
            shape_variable(entry(s.a), s.x, s.b != 0, count);
            break;
        }
        case Op::declare_star: add_pointer_level(entry(s.a)); break;
        case Op::jump: at = s.jump; break;
        case Op::branch:
            if ((pop_value() != 0) == s.when) at = s.jump;
            break;
        case Op::result: return pop_value();
        case Op::end: return 0;
        case Op::deref_var: push_cell(deref_variable_cell(s.a)); break;
        case Op::deref_var_bin_const: push_fused<Op::deref_var_bin_const>(s); break;
        case Op::var_bin_const: push_fused<Op::var_bin_const>(s); break;
        case Op::var_bin_var: push_fused<Op::var_bin_var>(s); break;
        case Op::var_bin_nf: push_fused<Op::var_bin_nf>(s); break;
        case Op::var_bin_nr: push_fused<Op::var_bin_nr>(s); break;
        case Op::field_const:  // the field's Cell, a char pointer
            check_push_room();
            push_ref(1, 0, 1, value_of<Op::field_const>(s));
            break;
        case Op::assign_var_const: assign_variable<Op::push_const>(s); break;
        case Op::assign_var_var: assign_variable<Op::push_var>(s); break;
        case Op::assign_var_string: assign_variable<Op::push_string>(s); break;
        case Op::assign_var_nf: assign_variable<Op::push_nf>(s); break;
        case Op::assign_var_nr: assign_variable<Op::push_nr>(s); break;
        case Op::assign_var_field_const: assign_variable<Op::field_const>(s); break;
        case Op::assign_var_deref_var: assign_variable<Op::deref_var>(s); break;
        case Op::assign_var_deref_var_bin_const: assign_variable<Op::deref_var_bin_const>(s); break;
        case Op::assign_var_var_bin_const: assign_variable<Op::var_bin_const>(s); break;
        case Op::assign_var_var_bin_var: assign_variable<Op::var_bin_var>(s); break;
        case Op::assign_var_var_bin_nf: assign_variable<Op::var_bin_nf>(s); break;
        case Op::assign_var_var_bin_nr: assign_variable<Op::var_bin_nr>(s); break;
        case Op::update_var_const:
        case Op::update_var_var:
        case Op::update_var_nf:
        case Op::update_var_nr:
        case Op::call_statement:
        case Op::printf_statement:
        case Op::printf_fields_statement: run_single(s); break;
        case Op::arg_const: keep_argument<Op::push_const>(s); break;
        case Op::arg_var: keep_argument<Op::push_var>(s); break;
        case Op::arg_string: keep_argument<Op::push_string>(s); break;
        case Op::arg_nf: keep_argument<Op::push_nf>(s); break;
        case Op::arg_nr: keep_argument<Op::push_nr>(s); break;
        case Op::arg_field_const: keep_argument<Op::field_const>(s); break;
        case Op::arg_deref_var: keep_argument<Op::deref_var>(s); break;
        case Op::arg_deref_var_bin_const: keep_argument<Op::deref_var_bin_const>(s); break;
        case Op::arg_var_bin_const: keep_argument<Op::var_bin_const>(s); break;
        case Op::arg_var_bin_var: keep_argument<Op::var_bin_var>(s); break;
        case Op::arg_var_bin_nf: keep_argument<Op::var_bin_nf>(s); break;
        case Op::arg_var_bin_nr: keep_argument<Op::var_bin_nr>(s); break;
        case Op::branch_var: branch_on<Op::branch_var>(s, at); break;
        case Op::branch_deref_var: branch_on<Op::branch_deref_var>(s, at); break;
        case Op::branch_var_bin_const: branch_on<Op::branch_var_bin_const>(s, at); break;
        case Op::branch_deref_var_bin_const: branch_on<Op::branch_deref_var_bin_const>(s, at); break;
        case Op::branch_var_eq_const: branch_on<Op::branch_var_eq_const>(s, at); break;
        case Op::branch_deref_var_eq_const: branch_on<Op::branch_deref_var_eq_const>(s, at); break;
        case Op::step_then_branch_var: step_then_branch<Op::branch_var>(s, at); break;
        case Op::step_then_branch_deref_var: step_then_branch<Op::branch_deref_var>(s, at); break;
        case Op::step_then_branch_var_bin_const: step_then_branch<Op::branch_var_bin_const>(s, at); break;
        case Op::step_then_branch_deref_var_bin_const: step_then_branch<Op::branch_deref_var_bin_const>(s, at); break;
        case Op::step_then_branch_var_eq_const: step_then_branch<Op::branch_var_eq_const>(s, at); break;
        case Op::step_then_branch_deref_var_eq_const: step_then_branch<Op::branch_deref_var_eq_const>(s, at); break;
        case Op::assign_pop:
            assign();
            pop_value();
            break;
        case Op::pre_step_var:
        case Op::post_step_var: step_variable(s); break;
        }
    }
}

// ---------------------------------------------------------------------------
// Decoding. The decoder walks each form as the walker's procedures would
// and emits what each of them does; where the walker would only pass over
// tokens (a skipped statement, the brackets of a loop's exit), it passes
// over them here, once.

// The decoder's own current-token state, moved as next_token moves the
// walker's, without traces. `start` is where the current token lies (for
// the end token, also where the next fetch reads).
struct Cursor {
    addr start = null_addr;
    addr next = null_addr;
    std::uint8_t code = 0;
    word value = 0;
};

void advance(Cursor& c) {
    const FormToken t = token_at(c.next);
    c.start = c.next;
    c.code = t.code;
    c.value = t.value;
    c.next = t.next;
}

// The constructs a statement can lie in, innermost last: what each does
// with the current token once a break inside it has set the flag.
enum class Frame : std::uint8_t { statement, block, if_then, if_else, while_body };

Cursor cur;
bool rejected = false;       // this form is not decoded
bool stores_anywhere = false;  // some form may store into a form
std::vector<Frame> frames;
std::vector<std::vector<std::int32_t>> break_jumps;  // per enclosing while
std::size_t pending_depth = 0;
// Per symbol-table entry: declared as a plain scalar, as a pointer or array.
std::array<bool, var::capacity> declared_scalar{};
std::array<bool, var::capacity> declared_pointer{};

void reject() { rejected = true; }

std::int32_t here() { return static_cast<std::int32_t>(steps.size()); }

void emit(Op op, std::uint8_t x = 0, word a = 0, word b = 0) { steps.push_back(Step{op, x, false, a, b, 0, nullptr}); }

Step& last_step() { return steps.back(); }

// The symbol-table entry of a 'V' operand; an operand that names no entry
// is not decoded.
int variable_entry(word v) {
    const int offset = static_cast<addr>(v) - layout::symbol_table;
    if (offset < 0 || offset % var::size != 0 || offset / var::size >= var::capacity) {
        reject();
        return 0;
    }
    return offset / var::size;
}

void grow_pending() {
    if (++pending_depth > pending_capacity) reject();
}

// What a Cell left by an expression may designate, for the stores made
// through it.
enum class Target : std::uint8_t { value, variable, separator, computed };

void note_store_through(Target t) {
    if (t == Target::computed) stores_anywhere = true;
}

// Passing over a statement and over brackets, as skip_statement and
// skip_balanced do; false where they would report an error.
bool skip_balanced_at(Cursor& c, std::uint8_t open, std::uint8_t close) {
    int depth = 1;
    for (;;) {
        advance(c);
        if (c.code == tok::end) return false;
        if (c.code == open) {
            ++depth;
        } else if (c.code == close && --depth == 0) {
            advance(c);
            return true;
        }
    }
}

bool skip_statement_at(Cursor& c) {
    switch (c.code) {
    case tok::kw_while:
        advance(c);
        return skip_balanced_at(c, '(', ')') && skip_statement_at(c);
    case tok::kw_if:
        advance(c);
        if (!skip_balanced_at(c, '(', ')') || !skip_statement_at(c)) return false;
        if (c.code != tok::kw_else) return true;
        advance(c);
        return skip_statement_at(c);
    case '{':
        return skip_balanced_at(c, '{', '}');
    default:
        while (c.code != ';' && c.code != '}' && c.code != tok::end) advance(c);
        if (c.code == tok::end) return false;
        if (c.code == ';') advance(c);
        return true;
    }
}

// The steps that push one value and do nothing else, with the fused steps
// that assign that value to a variable or keep it as an argument.
// `update` is the assignment's step where the value's variable is also the
// target (the same as `assign` where there is none).
struct ValueStep {
    Op value;
    Op assign;
    Op argument;
    Op update;
};

constexpr std::array<ValueStep, 12> value_steps = {{
    {Op::push_const, Op::assign_var_const, Op::arg_const, Op::assign_var_const},
    {Op::push_var, Op::assign_var_var, Op::arg_var, Op::assign_var_var},
    {Op::push_string, Op::assign_var_string, Op::arg_string, Op::assign_var_string},
    {Op::push_nf, Op::assign_var_nf, Op::arg_nf, Op::assign_var_nf},
    {Op::push_nr, Op::assign_var_nr, Op::arg_nr, Op::assign_var_nr},
    {Op::field_const, Op::assign_var_field_const, Op::arg_field_const, Op::assign_var_field_const},
    {Op::deref_var, Op::assign_var_deref_var, Op::arg_deref_var, Op::assign_var_deref_var},
    {Op::deref_var_bin_const, Op::assign_var_deref_var_bin_const, Op::arg_deref_var_bin_const,
     Op::assign_var_deref_var_bin_const},
    {Op::var_bin_const, Op::assign_var_var_bin_const, Op::arg_var_bin_const, Op::update_var_const},
    {Op::var_bin_var, Op::assign_var_var_bin_var, Op::arg_var_bin_var, Op::update_var_var},
    {Op::var_bin_nf, Op::assign_var_var_bin_nf, Op::arg_var_bin_nf, Op::update_var_nf},
    {Op::var_bin_nr, Op::assign_var_var_bin_nr, Op::arg_var_bin_nr, Op::update_var_nr},
}};

const ValueStep* value_step(Op op) {
    for (const ValueStep& v : value_steps) {
        if (v.value == op) return &v;
    }
    return nullptr;
}

const ValueStep* argument_step(Op op) {
    for (const ValueStep& v : value_steps) {
        if (v.argument == op) return &v;
    }
    return nullptr;
}

// A call whose steps, from `start` on, are its kept arguments, each one
// fused argument step, and the call: one call_statement with the value
// steps in call_arguments.
bool fuse_call_statement(std::size_t start) {
    if (steps.size() <= start) return false;
    const Step call = last_step();
    if (call.op != Op::call || steps.size() != start + call.x + 1) return false;
    for (std::size_t i = start; i + 1 < steps.size(); ++i) {
        if (argument_step(steps[i].op) == nullptr) return false;
    }
    // printf with a constant string for its format reads that format once,
    // here, and keeps only the other arguments.
    const bool planned = call.a == builtin_printf_number && call.x >= 1 && steps[start].op == Op::arg_string;
    const std::size_t first_kept = planned ? start + 1 : start;
    const auto first_argument = static_cast<std::int32_t>(call_arguments.size());
    for (std::size_t i = first_kept; i + 1 < steps.size(); ++i) {
        Step value = steps[i];
        value.op = argument_step(value.op)->value;
        call_arguments.push_back(value);
    }
    const word format = steps[start].a;
    steps.resize(start);
    if (planned) {
        const auto kept = static_cast<std::uint8_t>(call.x - 1);
        const auto plan = static_cast<word>(plan_format(static_cast<addr>(format)));
        bool fields = true;
        for (std::size_t i = static_cast<std::size_t>(first_argument); i < call_arguments.size(); ++i) {
            fields = fields && call_arguments[i].op == Op::field_const && call_arguments[i].a != 0;
        }
        const Op op = fields ? Op::printf_fields_statement : Op::printf_statement;
        steps.push_back(Step{op, kept, false, format, plan, first_argument, nullptr});
    } else {
        steps.push_back(Step{Op::call_statement, call.x, false, call.a, 0, first_argument, nullptr});
    }
    return true;
}

Target decode_expr();
Target decode_unary();
void decode_statement();

// The binary step for `op` whose left operand starts at `start` and whose
// bin_left lies at `left_at`, with the right operand after it: simple
// operands on either side are fused into the operator's step.
void emit_binary(std::uint8_t op, std::size_t start, std::size_t left_at) {
    const bool left_alone = left_at == start + 1;
    const bool right_alone = steps.size() == left_at + 2;
    if (right_alone) {
        const Step right = steps[left_at + 1];
        const Op left = steps[start].op;
        if (right.op == Op::push_const) {
            steps.resize(left_at);
            if (left_alone && left == Op::push_var) {
                last_step() = Step{Op::var_bin_const, op, false, steps[start].a, right.a, 0, nullptr};
            } else if (left_alone && left == Op::deref_var) {
                last_step() = Step{Op::deref_var_bin_const, op, false, steps[start].a, right.a, 0, nullptr};
            } else {
                emit(Op::bin_const, op, right.a);
            }
            return;
        }
        if (left_alone && left == Op::push_var &&
            (right.op == Op::push_var || right.op == Op::push_nf || right.op == Op::push_nr)) {
            const Op fused = right.op == Op::push_var  ? Op::var_bin_var
                             : right.op == Op::push_nf ? Op::var_bin_nf
                                                       : Op::var_bin_nr;
            steps.resize(start + 1);
            last_step() = Step{fused, op, false, steps[start].a, right.a, 0, nullptr};
            return;
        }
    }
    emit(Op::bin_apply, op);
}

// One operand and the binary operators of level `lowest` or tighter after
// it (eval_binary with apply_operators; the walker's shortcut for a
// constant right operand makes the same pushes and pops as this).
Target decode_binary(int lowest) {
    const std::size_t start = steps.size();
    Target t = decode_unary();
    while (!rejected) {
        const int level = binary_levels[cur.code];
        if (level < lowest) break;
        const std::uint8_t op = cur.code;
        advance(cur);
        const std::size_t left_at = steps.size();
        emit(Op::bin_left);
        grow_pending();
        decode_binary(level + 1);
        --pending_depth;
        emit_binary(op, start, left_at);
        t = Target::value;
    }
    return t;
}

Target decode_expr() {
    const Target t = decode_binary(or_level);
    if (rejected || cur.code != '=') return t;
    advance(cur);
    decode_expr();
    note_store_through(t);
    emit(Op::assign);
    return Target::value;
}

// At most one subscript, then at most one post-increment or -decrement.
Target decode_postfix(Target t) {
    if (cur.code == '[') {
        advance(cur);
        emit(Op::subscript_check);
        decode_expr();
        if (cur.code != ']') reject();
        advance(cur);
        emit(Op::subscript_apply);
        t = Target::computed;
    }
    if (cur.code == tok::incr || cur.code == tok::decr) {
        const int step = cur.code == tok::incr ? 1 : -1;
        advance(cur);
        note_store_through(t);
        emit(Op::post_step, sign_of(step));
        t = Target::value;
    }
    return t;
}

// The argument list of a call, as read_arguments reads it.
void decode_call(word number) {
    const bool parenthesised = cur.code == '(';
    if (parenthesised) advance(cur);
    int count = 0;
    int kept = 0;
    if (cur.code != ')' && cur.code != tok::end) {
        while (!rejected) {
            const std::size_t argument = steps.size();
            decode_expr();
            if (count < builtin_slot_count) {
                const ValueStep* fusable = steps.size() == argument + 1 ? value_step(last_step().op) : nullptr;
                if (fusable != nullptr) {
                    last_step().op = fusable->argument;
                } else {
                    emit(Op::arg_keep);
                }
                grow_pending();
                ++kept;
            } else {
                emit(Op::arg_drop);
            }
            ++count;
            if (cur.code != ',') break;
            advance(cur);
        }
    }
    if (parenthesised && cur.code != ')') reject();
    if (cur.code == ')') advance(cur);
    emit(Op::call, static_cast<std::uint8_t>(kept), number);
    pending_depth -= static_cast<std::size_t>(kept);
}

void emit_push_then_next(Op op, word a = 0) {
    emit(op, 0, a);
    advance(cur);
}

// eval_unary: the operand forms, each followed by the postfix step.
Target decode_unary() {
    if (rejected) return Target::value;
    switch (cur.code) {
    case tok::constant:
        emit_push_then_next(Op::push_const, cur.value);
        return decode_postfix(Target::value);
    case tok::variable:
        variable_entry(cur.value);
        emit_push_then_next(Op::push_var, cur.value);
        return decode_postfix(Target::variable);
    case tok::string:
        emit_push_then_next(Op::push_string, cur.value);
        return decode_postfix(Target::value);
    case tok::builtin: {
        const word number = cur.value;
        if (builtin_writes_through_address(number)) stores_anywhere = true;
        advance(cur);
        decode_call(number);
        return decode_postfix(Target::value);
    }
    case '$': {
        advance(cur);
        const std::size_t operand = steps.size();
        decode_unary();
        if (steps.size() == operand + 1 && last_step().op == Op::push_const) {
            last_step().op = Op::field_const;
        } else {
            emit(Op::field);
        }
        return decode_postfix(Target::value);
    }
    case tok::nf:
        emit_push_then_next(Op::push_nf);
        return decode_postfix(Target::value);
    case tok::nr:
        emit_push_then_next(Op::push_nr);
        return decode_postfix(Target::value);
    case tok::fs:
        emit_push_then_next(Op::push_separator, static_cast<word>(layout::fs_buffer));
        return decode_postfix(Target::separator);
    case tok::rs:
        emit_push_then_next(Op::push_separator, static_cast<word>(layout::rs_buffer));
        return decode_postfix(Target::separator);
    case tok::filename:
        emit_push_then_next(Op::push_filename);
        return decode_postfix(Target::value);
    case tok::regex:
        emit_push_then_next(Op::push_regex, cur.value);
        return decode_postfix(Target::value);
    case '(': {
        advance(cur);
        const Target t = decode_expr();
        if (cur.code != ')') reject();
        advance(cur);
        return decode_postfix(t);
    }
    case '!':
    case '~':
    case '-': {
        const std::uint8_t op = cur.code;
        advance(cur);
        decode_unary();
        emit(Op::unary, op);
        return decode_postfix(Target::value);
    }
    case '+':
        advance(cur);
        return decode_postfix(decode_unary());
    case tok::incr:
    case tok::decr: {
        const int step = cur.code == tok::incr ? 1 : -1;
        advance(cur);
        const Target t = decode_unary();
        note_store_through(t);
        emit(Op::pre_step, sign_of(step));
        return decode_postfix(t);
    }
    case '*': {
        advance(cur);
        if (cur.code == tok::variable) {
            // deref_variable: the variable with its own postfix step.
            variable_entry(cur.value);
            emit_push_then_next(Op::push_var, cur.value);
            const bool plain = cur.code != '[' && cur.code != tok::incr && cur.code != tok::decr;
            decode_postfix(Target::variable);
            if (plain) {
                last_step().op = Op::deref_var;
            } else {
                emit(Op::deref);
            }
        } else {
            decode_unary();
            emit(Op::deref);
        }
        return decode_postfix(Target::computed);
    }
    case '&':
        advance(cur);
        decode_unary();
        emit(Op::address);
        return decode_postfix(Target::value);
    default:  // the end token, or a token that starts no operand
        reject();
        return Target::value;
    }
}

// A condition's value tested by a jump taken when it is `when`; a simple
// condition is fused with the jump.
std::int32_t emit_branch(std::size_t start, bool when) {
    Op fused = Op::branch;
    if (steps.size() == start + 1) {
        switch (last_step().op) {
        case Op::push_var: fused = Op::branch_var; break;
        case Op::deref_var: fused = Op::branch_deref_var; break;
        case Op::var_bin_const: fused = Op::branch_var_bin_const; break;
        case Op::deref_var_bin_const: fused = Op::branch_deref_var_bin_const; break;
        default: break;
        }
    }
    if (fused == Op::branch) emit(Op::branch);
    Step& s = last_step();
    s.op = fused;
    s.when = when;
    // A test for equality or inequality against a constant needs no
    // operator: inequality is equality with the jump's sense reversed.
    if ((fused == Op::branch_var_bin_const || fused == Op::branch_deref_var_bin_const) &&
        (s.x == tok::eq || s.x == tok::ne)) {
        s.op = fused == Op::branch_var_bin_const ? Op::branch_var_eq_const : Op::branch_deref_var_eq_const;
        if (s.x == tok::ne) s.when = !when;
    }
    return here() - 1;
}

void patch(std::int32_t jump_at) { steps[static_cast<std::size_t>(jump_at)].target = here(); }

// "( expression )" with the ')' left current, as condition() reads it.
std::size_t decode_condition() {
    advance(cur);
    if (cur.code != '(') reject();
    advance(cur);
    const std::size_t start = steps.size();
    decode_expr();
    if (cur.code != ')') reject();
    return start;
}

// Both ways through an if must leave the same token current, or the
// statements after it would be read from two places.
void decode_if() {
    const std::size_t start = decode_condition();
    advance(cur);
    const std::int32_t to_else = emit_branch(start, false);
    const Cursor then_start = cur;
    frames.push_back(Frame::if_then);
    decode_statement();
    frames.pop_back();
    if (cur.code == tok::kw_else) {
        advance(cur);
        if (!skip_statement_at(cur)) reject();
    }
    const Cursor after_then = cur;
    const std::int32_t to_end = here();
    emit(Op::jump);
    patch(to_else);
    cur = then_start;
    if (!skip_statement_at(cur)) reject();
    if (cur.code == tok::kw_else) {
        advance(cur);
        frames.push_back(Frame::if_else);
        decode_statement();
        frames.pop_back();
    }
    if (cur.start != after_then.start) reject();
    patch(to_end);
}

// A loop whose body ends with a step of a variable (p++, i++) and whose
// condition is one fused branch takes both in one step; the branch stays
// in its place for the jumps that enter the loop at its condition.
void fuse_step_with_condition(std::size_t body, std::size_t condition_at) {
    if (condition_at == body || steps.size() != condition_at + 1) return;
    Step& step = steps[condition_at - 1];
    if (step.op != Op::pre_step_var && step.op != Op::post_step_var) return;
    switch (steps[condition_at].op) {
    case Op::branch_var: step.op = Op::step_then_branch_var; break;
    case Op::branch_deref_var: step.op = Op::step_then_branch_deref_var; break;
    case Op::branch_var_bin_const: step.op = Op::step_then_branch_var_bin_const; break;
    case Op::branch_deref_var_bin_const: step.op = Op::step_then_branch_deref_var_bin_const; break;
    case Op::branch_var_eq_const: step.op = Op::step_then_branch_var_eq_const; break;
    case Op::branch_deref_var_eq_const: step.op = Op::step_then_branch_deref_var_eq_const; break;
    default: break;
    }
}

// The condition's steps are placed after the body's, so that each pass
// takes one jump, back to the body while the condition holds. The loop's
// exit passes over the body from its first token, after a false condition
// and after a break alike.
void decode_while() {
    const std::size_t start = decode_condition();
    const std::vector<Step> condition(steps.begin() + static_cast<std::ptrdiff_t>(start), steps.end());
    steps.resize(start);
    const std::int32_t to_condition = here();
    emit(Op::jump);
    const std::int32_t body = here();
    const Cursor body_start = cur;
    advance(cur);
    frames.push_back(Frame::while_body);
    break_jumps.emplace_back();
    decode_statement();
    frames.pop_back();
    patch(to_condition);
    const std::size_t condition_at = steps.size();
    steps.insert(steps.end(), condition.begin(), condition.end());
    const std::int32_t branch = emit_branch(condition_at, true);
    steps[static_cast<std::size_t>(branch)].target = body;
    fuse_step_with_condition(static_cast<std::size_t>(body), condition_at);
    for (const std::int32_t at : break_jumps.back()) patch(at);
    break_jumps.pop_back();
    cur = body_start;
    advance(cur);
    if (!skip_statement_at(cur)) reject();
}

// A break jumps to its loop's exit. On the way out the walker's statements,
// blocks and ifs look at the current token (taking a ';', a '}', or an
// else with its branch skipped) with the break flag set; none of that is
// seen once the loop has restored its position, unless a skip would fail.
void decode_break() {
    Cursor at = cur;
    if (at.code == ';') advance(at);  // the break statement's own
    for (std::size_t i = frames.size() - 1; i-- > 0;) {
        switch (frames[i]) {
        case Frame::statement:
            if (at.code == ';') advance(at);
            break;
        case Frame::block:
            if (at.code == '}') advance(at);
            break;
        case Frame::if_then:
            if (at.code == tok::kw_else) {
                advance(at);
                if (!skip_statement_at(at)) reject();
            }
            break;
        case Frame::if_else:
            break;
        case Frame::while_body:
            break_jumps.back().push_back(here());
            emit(Op::jump);
            return;
        }
    }
    reject();  // not inside a loop: the flag outlives the statement
}

void decode_block() {
    advance(cur);
    frames.push_back(Frame::block);
    while (!rejected && cur.code != '}') {
        if (cur.code == tok::end) {
            reject();
            break;
        }
        decode_statement();
    }
    if (cur.code == '}') advance(cur);
    frames.pop_back();
}

// declare_variable: the stars are applied after the name has been shaped.
word decode_declarator(std::uint8_t kind, int stars) {
    if (cur.code == '*') {
        advance(cur);
        const word v = decode_declarator(kind, stars + 1);
        emit(Op::declare_star, 0, v);
        return v;
    }
    if (cur.code != tok::variable) {
        reject();
        return 0;
    }
    const word v = cur.value;
    const int entry = variable_entry(v);
    advance(cur);
    bool array = false;
    if (cur.code == '[') {
        advance(cur);
        decode_expr();
        if (cur.code != ']') reject();
        advance(cur);
        array = true;
    }
    emit(Op::declare, kind, v, array ? 1 : 0);
    if (stars == 0 && !array) {
        declared_scalar[static_cast<std::size_t>(entry)] = true;
    } else {
        declared_pointer[static_cast<std::size_t>(entry)] = true;
    }
    return v;
}

void decode_declaration() {
    const std::uint8_t kind = cur.code;
    advance(cur);
    decode_declarator(kind, 0);
    while (!rejected && cur.code == ',') {
        advance(cur);
        decode_declarator(kind, 0);
    }
    if (cur.code == ';') advance(cur);
}

// An expression statement drops its value; a step or an assignment of a
// variable is fused with the drop.
void decode_expression_statement() {
    const std::size_t start = steps.size();
    decode_expr();
    if (steps.size() == start + 2 && steps[start].op == Op::push_var &&
        (steps[start + 1].op == Op::post_step || steps[start + 1].op == Op::pre_step)) {
        const Op fused = steps[start + 1].op == Op::post_step ? Op::post_step_var : Op::pre_step_var;
        const std::uint8_t sign = steps[start + 1].x;
        steps.resize(start + 1);
        last_step() = Step{fused, sign, false, steps[start].a, fused == Op::pre_step_var ? word{1} : word{0}, 0, nullptr};
        return;
    }
    if (steps.size() == start + 3 && steps[start].op == Op::push_var && last_step().op == Op::assign) {
        if (const ValueStep* fusable = value_step(steps[start + 1].op)) {
            Step value = steps[start + 1];
            value.op = value.a == steps[start].a ? fusable->update : fusable->assign;
            value.target = static_cast<addr>(steps[start].a);
            steps.resize(start);
            steps.push_back(value);
            return;
        }
    }
    if (steps.size() > start && last_step().op == Op::assign) {
        last_step().op = Op::assign_pop;
        return;
    }
    if (fuse_call_statement(start)) return;
    emit(Op::pop);
}

void decode_statement() {
    if (rejected) return;
    frames.push_back(Frame::statement);
    switch (cur.code) {
    case ';':
        break;
    case tok::end:
        frames.pop_back();
        return;
    case tok::kw_break:
        advance(cur);
        decode_break();
        break;
    case tok::kw_char:
    case tok::kw_int:
        decode_declaration();
        break;
    case tok::kw_if:
        decode_if();
        break;
    case tok::kw_while:
        decode_while();
        break;
    case '{':
        decode_block();
        break;
    default:
        decode_expression_statement();
        break;
    }
    if (cur.code == ';') advance(cur);
    frames.pop_back();
}

// Decodes one form; its first step, or -1 when it is not decoded.
std::int32_t decode_form(addr form, char mode) {
    rejected = false;
    frames.clear();
    break_jumps.clear();
    pending_depth = 0;
    const std::int32_t first = here();
    cur = Cursor{};
    cur.next = form;
    advance(cur);
    if (mode == 'P') {
        decode_expr();
        emit(Op::result);
    } else {
        while (!rejected && cur.code != tok::end) decode_statement();
        emit(Op::end);
    }
    return rejected ? -1 : first;
}

// A decoded form: where its steps start; for a pattern, its lone-regex
// test, made once at its decoding (the bytes it reads stay as they are in a
// program that runs decoded); for an action, whether it is one statement
// step that runs without entering the step loop: a printf statement, or
// another that run_single runs.
struct DecodedForm {
    addr form;
    std::int32_t first;
    bool lone;
    addr lone_end;
    bool single;
    bool single_printf;
};

enum class State : std::uint8_t { not_decoded, decoded, walked };
State state = State::not_decoded;
std::vector<DecodedForm> decoded;

bool add_form(addr form, char mode) {
    if (form == null_addr) return true;
    const std::int32_t first = decode_form(form, mode);
    if (first < 0) return false;
    addr end = null_addr;
    const bool lone = mode == 'P' && is_lone_regex(form, end);
    const auto at = static_cast<std::size_t>(first);
    const bool single = mode == 'A' && steps.size() == at + 2 && runs_alone(steps[at].op);
    const bool single_printf = single && is_printf_statement(steps[at].op);
    decoded.push_back(DecodedForm{form, first, lone, end, single && !single_printf, single_printf});
    return true;
}

bool jumps(Op op) {
    switch (op) {
    case Op::jump:
    case Op::branch:
    case Op::branch_var:
    case Op::branch_deref_var:
    case Op::branch_var_bin_const:
    case Op::branch_deref_var_bin_const:
    case Op::branch_var_eq_const:
    case Op::branch_deref_var_eq_const: return true;
    default: return false;
    }
}

// What a decoding leaves behind, for a decoding afresh or a new program.
void forget_decoded_steps() {
    known_lone_form = null_addr;
    steps.clear();
    call_arguments.clear();
    decoded.clear();
    forget_planned_formats();
}

// Every form of the program, before the first one runs: each Rule's
// patterns and action, and the BEGIN and END actions. The Rule list is
// walked as the driver walks it, never following more links than can exist.
void decode_program() {
    state = State::walked;
    forget_decoded_steps();
    stores_anywhere = false;
    declared_scalar.fill(false);
    declared_pointer.fill(false);
    // The Rules' forms come first in the list: they are looked up for every
    // record, BEGIN and END once.
    bool all = true;
    constexpr unsigned rule_bound = data_space_size / rule::size + 1;
    unsigned visited = 0;
    for (addr r = first_rule; all && r != null_addr && visited < rule_bound; ++visited) {
        all = add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::start_pattern))), 'P') &&
              add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::stop_pattern))), 'P') &&
              add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::action))), 'A');
        r = static_cast<addr>(get_word(static_cast<addr>(r + rule::next)));
    }
    all = all && add_form(begin_action, 'A') && add_form(end_action, 'A');
    for (int i = 0; i < var::capacity; ++i) {
        if (declared_scalar[static_cast<std::size_t>(i)] && declared_pointer[static_cast<std::size_t>(i)]) {
            stores_anywhere = true;
        }
    }
    // With --warn every form is walked: the walker makes the checks.
    if (all && !stores_anywhere && !warn_mode) {
        // The steps stay where they are from now on, so jumps can hold
        // their targets' addresses.
        for (Step& step : steps) {
            if (jumps(step.op)) step.jump = steps.data() + step.target;
        }
        state = State::decoded;
    }
}

// The decoded form to run for this entry, or none for the walker.
const DecodedForm* decoded_start(addr form) {
    if (debug_level >= 2 || break_flag || detail::cell_count != 0) return nullptr;
    if (state != State::decoded) [[unlikely]] {
        if (state == State::not_decoded) decode_program();
        if (state != State::decoded) return nullptr;
    }
    for (const DecodedForm& d : decoded) {
        if (d.form == form) return &d;
    }
    return nullptr;
}

}  // namespace

bool run_decoded_pattern(addr form, word& result) {
    const DecodedForm* d = decoded_start(form);
    if (d == nullptr) return false;
    result = run_steps(d->first);
    return true;
}

namespace {

// The decoded form's answer, when there is one.
const DecodedForm* decoded_form(addr form) {
    for (const DecodedForm& d : decoded) {
        if (d.form == form) return &d;
    }
    return nullptr;
}

// Before the decoding, or for a program that runs walked.
[[gnu::noinline]] LoneRegex lone_regex_undecoded(addr form) {
    if (state == State::not_decoded) decode_program();
    if (state == State::decoded) {
        if (const DecodedForm* d = decoded_form(form)) return {d->lone, d->lone_end};
    }
    LoneRegex answer{false, null_addr};
    answer.lone = is_lone_regex(form, answer.end);
    return answer;
}

}  // namespace

LoneRegex lone_regex(addr form) {
    if (state == State::decoded) {
        if (const DecodedForm* d = decoded_form(form)) {
            if (d->lone) {
                known_lone_form = form;
                known_lone_end = d->lone_end;
            }
            return {d->lone, d->lone_end};
        }
    }
    return lone_regex_undecoded(form);
}

bool run_decoded_action(addr form) {
    const DecodedForm* d = decoded_start(form);
    if (d == nullptr) return false;
    if (d->single) {
        run_single(steps[static_cast<std::size_t>(d->first)]);
    } else if (d->single_printf) {
        // Straight to the printf, which needs none of run_single's frame.
        printf_as_statement(steps[static_cast<std::size_t>(d->first)]);
    } else {
        run_steps(d->first);
    }
    return true;
}

void reset_decoded_forms() {
    state = State::not_decoded;
    forget_decoded_steps();
    pending_count = 0;
}

}  // namespace qorn
