// Decoded forms: every pattern and action form decoded once, before the
// first one runs, into a list of stack-machine steps that make the same
// pushes and pops of the value stack, in the same order, as the token
// walker's procedures do, with the commonest shapes fused into one step.
// The steps call the same operations as the walker (interp_internal.h), so
// each rule of the language lives in one place; what the decoding saves is
// the fetching of tokens and the dispatch on them, for every record again.
//
// When the decoded steps may run (decoded_start, the one procedure that
// chooses between them and the walker for each entry):
// - below debug level 2 only: from level 2 on every fetch prints a trace
//   line, so the walker runs; the level is tested on every entry, since -d
//   between input files raises it mid-run;
// - only while no break is pending from a walked form and the value stack
//   is empty (the decoded steps assume both on entry);
// - only for a form that the loader stored (decoded from its own block, and
//   not decoded when a token would reach outside it) and whose decoding
//   meets nothing the decoded steps do not mirror (a syntax error or a
//   missing bracket found while running, a missing operand at the end of a
//   pattern, a break outside a loop, an untaken branch whose skipping would
//   fail or end elsewhere than its running); the walker runs any other form,
//   and reports all of it exactly as before. Each form is decoded or walked
//   on its own.
//
// Stores into forms. Forms are bytes of the data space, and decoded steps
// stay exact only while those bytes stay as they were decoded. A store can
// reach them only through an address other than a variable's own (a
// dereference, a subscript, strcpy), or through a variable declared both as
// a scalar and as a pointer or an array (a pointer's value left in the
// storage field of what a later declaration makes a scalar again); a
// program with neither runs steps that test nothing (decode_program). In
// any other, every store the interpreter makes tests the store map
// (interp_internal.h), which holds for each byte the number of the decoded
// form it lies in:
// - a store that lands in no form costs the test and nothing else;
// - one that lands in a form makes the whole program stale: it is decoded
//   afresh, from the bytes as they are then, before the next form runs;
// - one that lands in the action being run hands the rest of that action
//   to the walker. The design is that of an emulator that ends its
//   translated block after a write into its own code and goes on from the
//   next instruction: the hand-over comes only at a statement's end, right
//   after the statement's last store (hand_over), where the walker's whole
//   state is known from the decoding: the current token (fetched, as the
//   walker always does, before the operation that stores), the frames it is
//   in and their saved loop positions, its nesting (one level per statement
//   frame), and an empty value stack. Until that store every byte was as
//   decoded, so these are exactly what the walker would hold there; from
//   there on it reads the bytes as they now are, as it would have. Any
//   other store of a statement must therefore land outside every form: a
//   store through a variable's Cell is tested by a guard before the
//   statement (or before each test of a loop's condition) runs, which sends
//   the statement, or the loop from its condition on, to the walker when
//   the variable's target lies in a form (or, for a scalar, in the symbol
//   table, where it could move another variable's target); any other store
//   that is not a statement's last makes the walker run that statement
//   (walk_statement), after which the decoded steps go on when no store
//   landed in the action meanwhile. A pattern's stores are guarded the same
//   way, or the walker tests it.
// Compiled patterns and printf plans lie in the forms' bytes (a regular
// expression's or a string's text), and both check those bytes again at
// each use, so they need nothing more.
//
// Everything else the decoded steps read afresh at each use, as the walker
// does: the shape of each Variable from the symbol table, NF, NR, FILENAME,
// the fields and the record. The steps push and pop the one value stack,
// so its limit and its diagnostics come at the same points; a fused step
// inside an expression that does not push makes the push's own room test
// where the first push would have come (a fused statement or condition
// needs none, see condition_holds). A nesting overflow cannot happen in a
// decoded form (each level of the walker starts at a later token of a form
// that lies in its block of at most token_buffer_size bytes), so the
// decoded steps need no count.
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
    step_then_branch_element_vars,
    // The hand-over points (see hand_over): a statement that the walker
    // runs (resume: its start); a guard before a statement or a condition
    // whose stores through variables (x of them, from a in guard_variables
    // on) must land outside every form, else the walker runs the statement
    // (guard_statement, which jumps past the statement's steps after it) or
    // the loop from its condition on (guard_loop); the drop of a statement's
    // value after its last store.
    // Values: *$n for a constant n (a: n); toupper or tolower (x: 6 or 7)
    // of *v or of v (a: v).
    deref_field_const,
    deref_field_const_bin_const,  // that, then bin_const x b
    // push_var a, unary x
    var_unary,
    // v[w] for variables v and w (a: v, b: w): push_var a, subscript_check,
    // push_var b, subscript_apply; toupper or tolower of it (x: 6 or 7);
    // and a branch on it
    element_vars,
    case_element_vars,
    branch_element_vars,
    case_deref_var,
    case_var,
    // Store statements, the value's step in call_arguments at `target`:
    // `*v = value;` (a: v), `v[w] = value;` (a: v, b: w); and steps of an
    // element (x: 1 or -1): `v[w]++;` (a: v, b: w), and subscript_apply,
    // a step and the drop of the element's Cell in one.
    store_deref_var,
    store_element_var,
    step_element_var,
    step_element_value,  // v[value]++; (a: v), the index's step at `target`
    element_step,
    walk_statement,
    guard_statement,
    guard_loop,
    pop_checked,
};

struct Step {
    Op op;
    std::uint8_t x;     // an operator, a kind, a step (+1 or -1), an argument count
    bool when;          // a branch's sense: jump on a true or a false condition
    word a;
    word b;
    std::int32_t target;  // a jump's step while decoding; the variable of assign_var_...
    std::int32_t resume = -1;   // where the walker takes over (resume_points), if it may
    const Step* jump = nullptr;  // a jump's step once every form is decoded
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

// v[w] for variables v and w, as push_var v, subscript_check, push_var w
// and subscript_apply make it.
[[gnu::always_inline]] inline Cell element_of_variables(word v, word w) {
    const Cell base = variable_cell(entry(v));
    if (base.pointer_depth == 0) [[unlikely]] fail(Msg::subscript_needs_pointer);
    return subscripted(base, read_cell(variable_cell(entry(w))));
}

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
    } else if constexpr (kind == Op::deref_field_const) {
        return get_char(field_text(s.a));
    } else if constexpr (kind == Op::deref_field_const_bin_const) {
        return apply_binary(s.x, get_char(field_text(s.a)), s.b);
    } else if constexpr (kind == Op::var_unary) {
        const word v = read_cell(variable_cell(entry(s.a)));
        return s.x == '!' ? word{v == 0} : s.x == '~' ? static_cast<word>(~v) : static_cast<word>(-v);
    } else if constexpr (kind == Op::element_vars) {
        return read_cell(element_of_variables(s.a, s.b));
    } else if constexpr (kind == Op::case_element_vars) {
        return changed_case(s.x, read_cell(element_of_variables(s.a, s.b)));
    } else if constexpr (kind == Op::case_deref_var) {
        return changed_case(s.x, read_cell(deref_variable_cell(s.a)));
    } else if constexpr (kind == Op::case_var) {
        return changed_case(s.x, read_cell(variable_cell(entry(s.a))));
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
    } else if constexpr (kind == Op::branch_element_vars) {
        return value_of<Op::element_vars>(s) != 0;
    } else {
        static_assert(kind == Op::branch_deref_var_eq_const);
        return value_of<Op::deref_var>(s) == s.b;
    }
}

// `v = value;` as a statement, the target variable in `target`: the
// target's Cell is taken first, the value is worked out before the target
// is tested, and the assignment's value is dropped.
template <Op kind, bool tested>
[[gnu::always_inline]] inline void assign_variable(const Step& s) {
    const Cell target = variable_cell(entry(static_cast<word>(s.target)));
    store_through<tested>(target, value_of<kind>(s));
}

// `v = v op operand;` as a statement: the walker takes v's Cell twice, as
// the target and as the left operand, with nothing between that could
// change v's shape, so one reading serves both. The value is worked out
// (and a division by zero reported) before the target is tested.
template <Op kind, bool tested>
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
    store_through<tested>(target, value);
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

// The rarer values of a store statement.
[[gnu::noinline]] word other_stored_value(const Step& v) {
    switch (v.op) {
    case Op::deref_field_const: return value_of<Op::deref_field_const>(v);
    case Op::deref_field_const_bin_const: return value_of<Op::deref_field_const_bin_const>(v);
    case Op::case_var: return value_of<Op::case_var>(v);
    case Op::element_vars: return value_of<Op::element_vars>(v);
    default: return argument_value(v);
    }
}

// The value of a store statement, the commonest kinds without the call;
// `alone` for a statement that is the whole action, run outside the step
// loop, where the value of a field's first character under an operator
// (a table indexed by it) is common too.
template <bool alone = false>
[[gnu::always_inline]] inline word stored_value(const Step& v) {
    if constexpr (alone) {
        if (v.op == Op::deref_field_const_bin_const) return value_of<Op::deref_field_const_bin_const>(v);
    }
    switch (v.op) {
    case Op::push_const: return v.a;
    case Op::push_var: return value_of<Op::push_var>(v);
    case Op::deref_var: return value_of<Op::deref_var>(v);
    case Op::case_deref_var: return value_of<Op::case_deref_var>(v);
    case Op::case_element_vars: return value_of<Op::case_element_vars>(v);
    default: return other_stored_value(v);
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
// A pointer variable's Cell is its own storage field, in the symbol table,
// where no form lies: its step needs no test of the store map.
template <bool tested>
[[gnu::always_inline]] inline void step_variable(const Step& s) {
    const Cell c = variable_cell(entry(s.a));
    if (!c.lvalue) [[unlikely]] fail(s.b != 0 ? Msg::pre_step_needs_lvalue : Msg::post_step_needs_lvalue);
    if (c.pointer_depth != 0) {
        const auto at = static_cast<addr>(c.value);
        note_store(at);
        put_word(at, static_cast<word>(get_word(at) + step_of(s.x) * c.element_size));
        return;
    }
    step_storage<tested>(c, step_of(s.x));
}



// The store statements, in one step each.
template <Op kind, bool tested, bool alone = false>
[[gnu::always_inline]] inline void store_statement(const Step& s) {
    const Step& value = call_arguments[static_cast<std::size_t>(s.target)];
    if constexpr (kind == Op::store_deref_var) {
        const Cell target = deref_variable_cell(s.a);
        store_through<tested>(target, stored_value<alone>(value));
    } else if constexpr (kind == Op::store_element_var) {
        const Cell target = element_of_variables(s.a, s.b);
        store_through<tested>(target, stored_value<alone>(value));
    } else if constexpr (kind == Op::step_element_var) {
        step_storage<tested>(element_of_variables(s.a, s.b), step_of(s.x));
    } else {
        static_assert(kind == Op::step_element_value);
        const Cell base = variable_cell(entry(s.a));
        if (base.pointer_depth == 0) [[unlikely]] fail(Msg::subscript_needs_pointer);
        step_storage<tested>(subscripted(base, stored_value<alone>(value)), step_of(s.x));
    }
}

// A store statement that is a whole action, apart from run_single, whose
// frame stays as small as the commoner statements there need.
template <bool tested>
[[gnu::noinline]] void run_single_store(const Step& s) {
    switch (s.op) {
    case Op::store_deref_var: store_statement<Op::store_deref_var, tested, true>(s); break;
    case Op::store_element_var: store_statement<Op::store_element_var, tested, true>(s); break;
    case Op::step_element_var: store_statement<Op::step_element_var, tested, true>(s); break;
    default: store_statement<Op::step_element_value, tested, true>(s); break;
    }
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
    case Op::printf_fields_statement:
    case Op::store_deref_var:
    case Op::store_element_var:
    case Op::step_element_var:
    case Op::step_element_value: return true;
    default: return false;
    }
}

bool is_store_statement(Op op) {
    switch (op) {
    case Op::store_deref_var:
    case Op::store_element_var:
    case Op::step_element_var:
    case Op::step_element_value: return true;
    default: return false;
    }
}

bool is_printf_statement(Op op) {
    static_assert(static_cast<int>(Op::printf_fields_statement) == static_cast<int>(Op::printf_statement) + 1);
    return static_cast<unsigned>(op) - static_cast<unsigned>(Op::printf_statement) <= 1;
}

// A statement step kept out of the step loop: its set-up costs more than
// such a step, and the loop's own code stays as compact as without it.
template <bool tested>
[[gnu::noinline]] void run_single(const Step& s) {
    // Only a program that tests the store map has store statements.
    if constexpr (tested) {
        if (is_store_statement(s.op)) {
            run_single_store<tested>(s);
            return;
        }
    }
    switch (s.op) {
    case Op::update_var_const: update_variable<Op::update_var_const, tested>(s); break;
    case Op::update_var_var: update_variable<Op::update_var_var, tested>(s); break;
    case Op::update_var_nf: update_variable<Op::update_var_nf, tested>(s); break;
    case Op::update_var_nr: update_variable<Op::update_var_nr, tested>(s); break;
    default:
        if (is_printf_statement(s.op)) {
            printf_as_statement(s);
        } else {
            call_as_statement(s);
        }
        break;
    }
}

// ---------------------------------------------------------------------------
// Handing over to the walker.

// A point where the walker can take over an action: the current-token
// state the walker has there, and the frames it is in (in resume_frames,
// outermost first); `depth` is the walker's nesting there, one level per
// statement frame.
struct ResumePoint {
    std::uint8_t code;
    word value;
    addr next;
    std::uint32_t first_frame;
    std::uint32_t frame_count;
    int depth;
};
std::vector<ResumePoint> resume_points;
std::vector<WalkFrame> resume_frames;
// The variables that guards test, each guard's run of them.
std::vector<word> guard_variables;

// The number in the store map of the action whose decoded steps are
// running (0 when none are), and whether a store has landed in its bytes.
std::uint8_t running_form = 0;
bool handover_due = false;
// Whether the program is to be decoded before a form runs: at its start,
// and after a store has landed in some decoded form.
bool stale = true;
// Whether the decoded steps test the store map and hand over to the walker
// (see decode_program): once they do, for the rest of the run.
bool tests_stores = false;

void take_token_state(const ResumePoint& r) {
    current_token = r.code;
    token_value = r.value;
    read_position = r.next;
    nesting_depth = r.depth;
}

void walk_on(const ResumePoint& r, bool at_loop_condition) {
    running_form = 0;
    handover_due = false;
    continue_walk(std::span<const WalkFrame>(resume_frames.data() + r.first_frame, r.frame_count), at_loop_condition);
}

// A store has landed in the bytes of the action being run, at the last
// store of a statement: the walker runs the rest of the action from that
// statement's end. Until that store every byte of the form was as it was
// decoded, so every token the walker has fetched so far, the one current
// at the store included (the walker fetches the token after an operation's
// operands before it applies the operation), and every position a loop of
// it has saved, are the decoder's; the value stack and the pending operands
// are empty at a statement's end. So the walker's state there is known in
// full, and from there on it reads the form's bytes as they now are.
[[gnu::noinline, gnu::cold]] word hand_over(const Step& s) {
    const ResumePoint& r = resume_points[static_cast<std::size_t>(s.resume)];
    take_token_state(r);
    walk_on(r, false);
    return 0;
}

template <bool tested>
[[gnu::always_inline]] inline bool handed_over(const Step& s) {
    if constexpr (!tested) return false;
    if (!handover_due) [[likely]] return false;
    hand_over(s);
    return true;
}

// A step statement, then the branch that follows it, which the run passes
// over when it does not jump; true when the walker has run the rest of the
// action instead.
template <Op kind, bool tested>
[[gnu::always_inline]] inline bool step_then_branch(const Step& s, const Step*& at) {
    step_variable<tested>(s);
    if (handed_over<tested>(s)) return true;
    const Step& condition = *at++;
    branch_on<kind>(condition, at);
    return false;
}

// A statement that the walker runs from its first token. When no store
// has landed in the action's bytes meanwhile and no break is pending, the
// walker has ended where the statement's decoded steps end, and they go on
// (true); else the walker runs the rest of the action (false).
[[gnu::noinline]] bool walk_statement(const Step& s) {
    const ResumePoint& r = resume_points[static_cast<std::size_t>(s.resume)];
    take_token_state(r);
    exec_statement();
    if (!handover_due && !break_flag) {
        nesting_depth = 0;
        return true;
    }
    walk_on(r, false);
    return false;
}

constexpr addr symbol_table_end = layout::symbol_table + var::capacity * var::size;

// Whether a store through variable v's Cell lands outside every decoded
// form, and, for a scalar, outside the symbol table too, where it could
// reshape a variable: then none of the stores a guard covers can change a
// form or the place another of them stores to.
bool store_stays_clear(word v) {
    const addr e = entry(v);
    const VariableShape shape = read_shape(e);
    if (shape.array) return true;  // no lvalue: the store fails before it is made
    const auto at = shape.depth != 0 ? static_cast<addr>(e + var::storage) : static_cast<addr>(shape.storage);
    const auto high = static_cast<addr>(at + 1);
    if (lands_in_form(at) || lands_in_form(high)) return false;
    return shape.depth != 0 || high < layout::symbol_table || at >= symbol_table_end;
}

[[gnu::noinline]] bool guard_holds(const Step& s) {
    const word* v = guard_variables.data() + static_cast<std::size_t>(static_cast<std::uint16_t>(s.a));
    for (std::size_t i = 0; i < s.x; ++i) {
        if (!store_stays_clear(v[i])) return false;
    }
    return true;
}

// Runs decoded steps from `first` to the form's end. A fused step that reads
// its operands without pushing them makes the room test of the first push
// it stands for; the walker's later pushes in it follow a pop, so they
// cannot fail.
template <bool tested>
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
        case Op::assign: assign_top<tested>(); break;
        case Op::pop: pop_value(); break;
        case Op::deref_field_const:
            check_push_room();
            push_ref(0, 1, 1, static_cast<word>(field_text(s.a)));
            break;
        case Op::case_deref_var: push_fused<Op::case_deref_var>(s); break;
        case Op::case_element_vars: push_fused<Op::case_element_vars>(s); break;
        case Op::var_unary: push_fused<Op::var_unary>(s); break;
        case Op::element_vars: {
            // The pushes of v and of w, each with its room test.
            check_push_room();
            const Cell base = variable_cell(entry(s.a));
            if (base.pointer_depth == 0) [[unlikely]] fail(Msg::subscript_needs_pointer);
            if (detail::cell_count + 1 >= detail::cells.size()) [[unlikely]] stack_overflow();
            push_cell(subscripted(base, read_cell(variable_cell(entry(s.b)))));
            break;
        }
        case Op::branch_element_vars: branch_on<Op::branch_element_vars>(s, at); break;
        case Op::deref_field_const_bin_const: push_fused<Op::deref_field_const_bin_const>(s); break;
        case Op::case_var: push_fused<Op::case_var>(s); break;
        case Op::store_deref_var:
            store_statement<Op::store_deref_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::store_element_var:
            store_statement<Op::store_element_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::step_element_var:
            store_statement<Op::step_element_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::step_element_value:
            store_statement<Op::step_element_value, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::element_step: {
            apply_subscript();
            const Cell element = top_cell();
            --detail::cell_count;
            step_storage<tested>(element, step_of(s.x));
            if (handed_over<tested>(s)) return 0;
            break;
        }
        case Op::pop_checked:
            pop_value();
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::walk_statement:
            if (!walk_statement(s)) return 0;
            break;
        case Op::guard_statement:
            if (!guard_holds(s)) {
                if (!walk_statement(s)) return 0;
                at = s.jump;
            }
            break;
        case Op::guard_loop:
            if (!guard_holds(s)) {
                walk_on(resume_points[static_cast<std::size_t>(s.resume)], true);
                return 0;
            }
            break;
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
        case Op::assign_var_const:
            assign_variable<Op::push_const, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_var:
            assign_variable<Op::push_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_string:
            assign_variable<Op::push_string, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_nf:
            assign_variable<Op::push_nf, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_nr:
            assign_variable<Op::push_nr, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_field_const:
            assign_variable<Op::field_const, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_deref_var:
            assign_variable<Op::deref_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_deref_var_bin_const:
            assign_variable<Op::deref_var_bin_const, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_var_bin_const:
            assign_variable<Op::var_bin_const, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_var_bin_var:
            assign_variable<Op::var_bin_var, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_var_bin_nf:
            assign_variable<Op::var_bin_nf, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::assign_var_var_bin_nr:
            assign_variable<Op::var_bin_nr, tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::update_var_const:
        case Op::update_var_var:
        case Op::update_var_nf:
        case Op::update_var_nr:
        case Op::call_statement:
            run_single<tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::printf_statement:
        case Op::printf_fields_statement: printf_as_statement(s); break;  // stores nothing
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
        case Op::step_then_branch_var:
            if (step_then_branch<Op::branch_var, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_deref_var:
            if (step_then_branch<Op::branch_deref_var, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_var_bin_const:
            if (step_then_branch<Op::branch_var_bin_const, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_deref_var_bin_const:
            if (step_then_branch<Op::branch_deref_var_bin_const, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_var_eq_const:
            if (step_then_branch<Op::branch_var_eq_const, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_deref_var_eq_const:
            if (step_then_branch<Op::branch_deref_var_eq_const, tested>(s, at)) return 0;
            break;
        case Op::step_then_branch_element_vars:
            if (step_then_branch<Op::branch_element_vars, tested>(s, at)) return 0;
            break;
        case Op::assign_pop:
            assign_top<tested>();
            pop_value();
            if (handed_over<tested>(s)) return 0;
            break;
        case Op::pre_step_var:
        case Op::post_step_var:
            step_variable<tested>(s);
            if (handed_over<tested>(s)) return 0;
            break;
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

// The form being decoded lies in [extent_start, extent_start +
// extent_length): the block the loader stored it in. A token that would
// reach outside it (the form's end token overwritten, say) is not decoded.
addr extent_start = null_addr;
unsigned extent_length = 0;

void reject();

void advance(Cursor& c) {
    const FormToken t = token_at(c.next);
    const unsigned from = static_cast<addr>(c.next - extent_start);
    const unsigned to = t.code == tok::end ? from + 1 : static_cast<addr>(t.next - extent_start);
    if (from >= extent_length || to > extent_length || to <= from) reject();
    c.start = c.next;
    c.code = t.code;
    c.value = t.value;
    c.next = t.next;
}

// The constructs a statement can lie in, innermost last, as the walker
// holds them: what each does with the current token once a break inside
// it has set the flag, and what the walker does after the statement inside
// it when it takes over. A statement's frame holds where it starts, and
// whether the walker runs it (`walk`).
struct DecodeFrame {
    WalkFrame frame;
    Cursor start;
    bool walk;
};

Cursor cur;
bool rejected = false;       // this form is not decoded
std::vector<DecodeFrame> frames;
std::vector<std::vector<std::int32_t>> break_jumps;  // per enclosing while
std::size_t pending_depth = 0;

void push_frame(WalkFrame::Kind kind, addr loop_start = null_addr, addr body_start = null_addr) {
    frames.push_back(DecodeFrame{WalkFrame{kind, loop_start, body_start}, cur, false});
}

// The stores of the expression being decoded: the step that makes each,
// what it stores through, and for a variable's Cell, the variable.
enum class Target : std::uint8_t { value, variable, separator, computed };
struct StoreSite {
    std::int32_t step;
    Target target;
    word variable;
};
std::vector<StoreSite> sites;
word last_variable = 0;  // of the last operand decoded as a variable
// Whether some store goes through an address other than a variable's
// Cell, and per symbol-table entry, whether it is declared as a plain
// scalar, as a pointer or an array (see decode_program).
bool stores_anywhere = false;
std::array<bool, var::capacity> declared_scalar{};
std::array<bool, var::capacity> declared_pointer{};

void reject() { rejected = true; }

std::int32_t here() { return static_cast<std::int32_t>(steps.size()); }

void emit(Op op, std::uint8_t x = 0, word a = 0, word b = 0) { steps.push_back(Step{op, x, false, a, b, 0}); }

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

// A store through a Cell that a variable left (a scalar's storage, a
// pointer's own storage field) or any other Cell; FS's and RS's buffers
// hold no form, and a Cell that is no lvalue stores nothing.
[[gnu::noinline]] void note_store_through(Target t, word variable) { sites.push_back(StoreSite{here(), t, variable}); }

// How the walker and the decoded steps share a statement's stores. Each
// store but a statement's last one must land outside every form: one that
// goes through a variable is tested by a guard before the statement runs,
// one that goes through any other address makes the walker run the
// statement. The last store of an expression statement may land anywhere:
// the walker takes over right after it if it lands in the form being run.
struct SiteUse {
    bool walk = false;
    bool final_store = false;
    std::vector<word> guard;
};

SiteUse use_of_sites(std::size_t first, bool final_allowed) {
    SiteUse use;
    // A program that stores through no address it works out and makes no
    // pointer stores only into its variables' blocks and FS and RS: never
    // into a form.
    if (!program_facts.stores_through_addresses) {
        sites.resize(first);
        return use;
    }
    if (!tests_stores) {
        // The first such store decides: the program is decoded afresh.
        for (std::size_t i = first; i < sites.size(); ++i) stores_anywhere = stores_anywhere || sites[i].target == Target::computed;
        if (stores_anywhere) reject();
        sites.resize(first);
        return use;
    }
    for (std::size_t i = first; i < sites.size(); ++i) {
        const StoreSite& site = sites[i];
        if (final_allowed && i + 1 == sites.size() && site.step + 1 == here()) {
            use.final_store = true;
        } else if (site.target == Target::computed) {
            use.walk = true;
        } else if (site.target == Target::variable) {
            use.guard.push_back(site.variable);
        }
    }
    sites.resize(first);
    return use;
}

// A point where the walker may take over: at `at`, inside the first
// `count` frames, and inside a loop's body (loop_start not null).
std::int32_t add_resume(const Cursor& at, std::size_t count, addr loop_start = null_addr) {
    ResumePoint r{at.code, at.value, at.next, static_cast<std::uint32_t>(resume_frames.size()), 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        resume_frames.push_back(frames[i].frame);
        if (frames[i].frame.kind == WalkFrame::statement) ++r.depth;
    }
    if (loop_start != null_addr) resume_frames.push_back(WalkFrame{WalkFrame::while_body, loop_start, null_addr});
    r.frame_count = static_cast<std::uint32_t>(resume_frames.size() - r.first_frame);
    resume_points.push_back(r);
    return static_cast<std::int32_t>(resume_points.size() - 1);
}

// The walker runs the statement that the innermost frame holds, from its
// first token.
std::int32_t resume_at_statement() { return add_resume(frames.back().start, frames.size() - 1); }

// A guard of `op` at step `at`, testing the variables of `use`; its resume
// point is the caller's.
bool insert_guard(std::size_t at, Op op, const SiteUse& use, std::int32_t resume) {
    if (use.guard.size() > 255 || guard_variables.size() > 0x7FFF) return false;
    Step guard{op, static_cast<std::uint8_t>(use.guard.size()), false, static_cast<word>(guard_variables.size()), 0, 0};
    guard.resume = resume;
    guard_variables.insert(guard_variables.end(), use.guard.begin(), use.guard.end());
    steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(at), guard);
    return true;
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
        steps.push_back(Step{op, kept, false, format, plan, first_argument});
    } else {
        steps.push_back(Step{Op::call_statement, call.x, false, call.a, 0, first_argument});
    }
    return true;
}

Target decode_expr();
Target decode_unary();
void decode_statement();

// The binary step for `op` whose left operand starts at `start` and whose
// bin_left lies at `left_at`, with the right operand after it: simple
// operands on either side are fused into the operator's step.
[[gnu::noinline]] void emit_binary(std::uint8_t op, std::size_t start, std::size_t left_at) {
    const bool left_alone = left_at == start + 1;
    const bool right_alone = steps.size() == left_at + 2;
    if (right_alone) {
        const Step right = steps[left_at + 1];
        const Op left = steps[start].op;
        if (right.op == Op::push_const) {
            steps.resize(left_at);
            if (left_alone && left == Op::push_var) {
                last_step() = Step{Op::var_bin_const, op, false, steps[start].a, right.a, 0};
            } else if (left_alone && left == Op::deref_var) {
                last_step() = Step{Op::deref_var_bin_const, op, false, steps[start].a, right.a, 0};
            } else if (left_alone && left == Op::deref_field_const) {
                last_step() = Step{Op::deref_field_const_bin_const, op, false, steps[start].a, right.a, 0};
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
            last_step() = Step{fused, op, false, steps[start].a, right.a, 0};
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
    const word variable = last_variable;
    advance(cur);
    decode_expr();
    note_store_through(t, variable);
    emit(Op::assign);
    return Target::value;
}

// push_var v, subscript_check, push_var w, subscript_apply: one step.
[[gnu::noinline]] void fuse_element_of_variables() {
    const std::size_t n = steps.size();
    if (n < 4 || steps[n - 4].op != Op::push_var || steps[n - 3].op != Op::subscript_check ||
        steps[n - 2].op != Op::push_var) {
        return;
    }
    const Step element{Op::element_vars, 0, false, steps[n - 4].a, steps[n - 2].a, 0};
    steps.resize(n - 4);
    steps.push_back(element);
}

// At most one subscript, then at most one post-increment or -decrement.
[[gnu::noinline]] Target decode_postfix(Target t) {
    if (cur.code == '[') {
        advance(cur);
        emit(Op::subscript_check);
        decode_expr();
        if (cur.code != ']') reject();
        advance(cur);
        emit(Op::subscript_apply);
        fuse_element_of_variables();
        t = Target::computed;
    }
    if (cur.code == tok::incr || cur.code == tok::decr) {
        const int step = cur.code == tok::incr ? 1 : -1;
        advance(cur);
        note_store_through(t, last_variable);
        emit(Op::post_step, sign_of(step));
        t = Target::value;
    }
    return t;
}

// toupper or tolower of *v or of v: one value step.
[[gnu::noinline]] void fuse_case_call(std::size_t start) {
    if (steps.size() == start + 3 && steps[start].op == Op::element_vars && steps[start + 1].op == Op::arg_keep) {
        const Step call = last_step();
        if (call.op != Op::call || call.x != 1 || (call.a != 6 && call.a != 7)) return;
        const Step element = steps[start];
        steps.resize(start);
        steps.push_back(Step{Op::case_element_vars, static_cast<std::uint8_t>(call.a), false, element.a, element.b, 0});
        return;
    }
    if (steps.size() != start + 2) return;
    const Step call = last_step();
    const Step argument = steps[start];
    if (call.op != Op::call || call.x != 1 || (call.a != 6 && call.a != 7)) return;
    if (argument.op != Op::arg_deref_var && argument.op != Op::arg_var) return;
    const Op fused = argument.op == Op::arg_deref_var ? Op::case_deref_var : Op::case_var;
    steps.resize(start);
    steps.push_back(Step{fused, static_cast<std::uint8_t>(call.a), false, argument.a, 0, 0});
}

// The argument list of a call, as read_arguments reads it.
[[gnu::noinline]] void decode_call(word number) {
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

// eval_unary: the operand forms, each followed by the postfix step. A
// parenthesised expression is read here, in a small frame, and the other
// forms in decode_operand: parentheses nest as deep as an action's tokens
// allow, and each level keeps this frame, decode_expr's and decode_binary's
// on the stack (a page's engine has far less stack than the native thread).
Target decode_operand();

Target decode_unary() {
    if (rejected || cur.code != '(') return decode_operand();
    advance(cur);
    const Target t = decode_expr();
    if (cur.code != ')') reject();
    advance(cur);
    return decode_postfix(t);
}

[[gnu::noinline]] Target decode_operand() {
    if (rejected) return Target::value;
    switch (cur.code) {
    case tok::constant:
        emit_push_then_next(Op::push_const, cur.value);
        return decode_postfix(Target::value);
    case tok::variable:
        variable_entry(cur.value);
        last_variable = cur.value;
        emit_push_then_next(Op::push_var, cur.value);
        return decode_postfix(Target::variable);
    case tok::string:
        emit_push_then_next(Op::push_string, cur.value);
        return decode_postfix(Target::value);
    case tok::builtin: {
        const word number = cur.value;
        advance(cur);
        const std::size_t call_start = steps.size();
        decode_call(number);
        if (builtin_writes_through_address(number)) sites.push_back(StoreSite{here() - 1, Target::computed, 0});
        fuse_case_call(call_start);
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
    case '!':
    case '~':
    case '-': {
        const std::uint8_t op = cur.code;
        advance(cur);
        const std::size_t operand = steps.size();
        decode_unary();
        if (steps.size() == operand + 1 && last_step().op == Op::push_var) {
            last_step().op = Op::var_unary;
            last_step().x = op;
        } else {
            emit(Op::unary, op);
        }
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
        note_store_through(t, last_variable);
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
            const std::size_t operand = steps.size();
            decode_unary();
            if (steps.size() == operand + 1 && last_step().op == Op::field_const) {
                last_step().op = Op::deref_field_const;
            } else {
                emit(Op::deref);
            }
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
        case Op::element_vars: fused = Op::branch_element_vars; break;
        case Op::var_unary:
            // !v holds when v does not.
            if (last_step().x == '!') {
                fused = Op::branch_var;
                when = !when;
            }
            break;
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
// statements after it would be read from two places. Stores in the
// condition are guarded, or the walker runs the whole if.
void decode_if() {
    const std::size_t first_site = sites.size();
    const std::size_t start = decode_condition();
    const SiteUse use = use_of_sites(first_site, false);
    std::int32_t guard_at = -1;
    if (use.walk) {
        frames.back().walk = true;
    } else if (!use.guard.empty()) {
        if (insert_guard(start, Op::guard_statement, use, resume_at_statement())) {
            guard_at = static_cast<std::int32_t>(start);
        } else {
            frames.back().walk = true;
        }
    }
    advance(cur);
    const std::int32_t to_else = emit_branch(start, false);
    const Cursor then_start = cur;
    push_frame(WalkFrame::if_then);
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
        push_frame(WalkFrame::if_else);
        decode_statement();
        frames.pop_back();
    }
    if (cur.start != after_then.start) reject();
    patch(to_end);
    if (guard_at >= 0) patch(guard_at);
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
    case Op::branch_element_vars: step.op = Op::step_then_branch_element_vars; break;
    default: break;
    }
}

// The condition's steps are placed after the body's, so that each pass
// takes one jump, back to the body while the condition holds. The loop's
// exit passes over the body from its first token, after a false condition
// and after a break alike. Stores in the condition are guarded at each
// test, or the walker runs the whole loop.
void decode_while() {
    const addr loop_start = cur.next;
    const std::size_t first_site = sites.size();
    const std::size_t start = decode_condition();
    const SiteUse use = use_of_sites(first_site, false);
    if (use.walk) {
        frames.back().walk = true;
    } else if (!use.guard.empty() &&
               !insert_guard(start, Op::guard_loop, use, add_resume(cur, frames.size(), loop_start))) {
        frames.back().walk = true;
    }
    const std::vector<Step> condition(steps.begin() + static_cast<std::ptrdiff_t>(start), steps.end());
    steps.resize(start);
    const std::int32_t to_condition = here();
    emit(Op::jump);
    const std::int32_t body = here();
    const Cursor body_start = cur;
    advance(cur);
    push_frame(WalkFrame::while_body, loop_start, body_start.next);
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
        switch (frames[i].frame.kind) {
        case WalkFrame::statement:
            if (at.code == ';') advance(at);
            break;
        case WalkFrame::block:
            if (at.code == '}') advance(at);
            break;
        case WalkFrame::if_then:
            if (at.code == tok::kw_else) {
                advance(at);
                if (!skip_statement_at(at)) reject();
            }
            break;
        case WalkFrame::if_else:
            break;
        case WalkFrame::while_body:
            break_jumps.back().push_back(here());
            emit(Op::jump);
            return;
        }
    }
    reject();  // not inside a loop: the flag outlives the statement
}

void decode_block() {
    advance(cur);
    push_frame(WalkFrame::block);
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
    const auto index = static_cast<std::size_t>(variable_entry(v));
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
    (stars == 0 && !array ? declared_scalar : declared_pointer)[index] = true;
    return v;
}

// A store in a count is rare: the walker runs such a declaration.
void decode_declaration() {
    const std::size_t first_site = sites.size();
    const std::uint8_t kind = cur.code;
    advance(cur);
    decode_declarator(kind, 0);
    while (!rejected && cur.code == ',') {
        advance(cur);
        decode_declarator(kind, 0);
    }
    if (sites.size() != first_site) frames.back().walk = true;
    sites.resize(first_site);
    if (cur.code == ';') advance(cur);
}

// The steps that push one value for a store statement to take.
bool stores_value(Op op) {
    return value_step(op) != nullptr || op == Op::deref_field_const || op == Op::deref_field_const_bin_const ||
           op == Op::case_deref_var || op == Op::case_var || op == Op::element_vars || op == Op::case_element_vars;
}

// A store statement of `op` through the first of its two steps, whose
// second is the value's, the statement's steps from `start` on.
void fuse_store(std::size_t start, Op op) {
    const Step target = steps[start];
    call_arguments.push_back(steps[start + 1]);
    steps.resize(start);
    steps.push_back(Step{op, 0, false, target.a, target.b, static_cast<std::int32_t>(call_arguments.size() - 1)});
}

bool is_step(Op op) { return op == Op::post_step || op == Op::pre_step; }

// `*v = value;`, `v[w] = value;`, `v[w]++;` and a step of any other
// element, each in one step.
bool fuse_store_statement(std::size_t start) {
    const std::size_t n = steps.size() - start;
    if (n == 3 && steps[start].op == Op::deref_var && last_step().op == Op::assign && stores_value(steps[start + 1].op)) {
        fuse_store(start, Op::store_deref_var);
        return true;
    }
    if (n == 3 && steps[start].op == Op::element_vars && last_step().op == Op::assign && stores_value(steps[start + 1].op)) {
        fuse_store(start, Op::store_element_var);
        return true;
    }
    if (n == 2 && steps[start].op == Op::element_vars && is_step(last_step().op)) {
        const Step element = steps[start];
        const std::uint8_t sign = last_step().x;
        steps.resize(start);
        steps.push_back(Step{Op::step_element_var, sign, false, element.a, element.b, 0});
        return true;
    }
    if (n == 5 && steps[start].op == Op::push_var && steps[start + 1].op == Op::subscript_check &&
        stores_value(steps[start + 2].op) && steps[start + 3].op == Op::subscript_apply && is_step(last_step().op)) {
        const Step first = steps[start];
        const std::uint8_t sign = last_step().x;
        call_arguments.push_back(steps[start + 2]);
        steps.resize(start);
        steps.push_back(Step{Op::step_element_value, sign, false, first.a, 0,
                             static_cast<std::int32_t>(call_arguments.size() - 1)});
        return true;
    }
    if (n >= 2 && steps[steps.size() - 2].op == Op::subscript_apply && is_step(last_step().op)) {
        const std::uint8_t sign = last_step().x;
        steps.pop_back();
        last_step() = Step{Op::element_step, sign, false, 0, 0, 0};
        return true;
    }
    return false;
}

// An expression statement drops its value; a step or an assignment of a
// variable is fused with the drop.
void fuse_expression_statement(std::size_t start) {
    if (fuse_store_statement(start)) return;
    if (steps.size() == start + 2 && steps[start].op == Op::push_var &&
        (steps[start + 1].op == Op::post_step || steps[start + 1].op == Op::pre_step)) {
        const Op fused = steps[start + 1].op == Op::post_step ? Op::post_step_var : Op::pre_step_var;
        const std::uint8_t sign = steps[start + 1].x;
        steps.resize(start + 1);
        last_step() = Step{fused, sign, false, steps[start].a, fused == Op::pre_step_var ? word{1} : word{0}, 0};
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

// The statement's last store may hand over to the walker at the
// statement's end (the token after the expression current); its other
// stores are guarded, or the walker runs the statement.
void decode_expression_statement() {
    const std::size_t start = steps.size();
    const std::size_t first_site = sites.size();
    decode_expr();
    const SiteUse use = use_of_sites(first_site, true);
    if (use.walk) {
        frames.back().walk = true;
        return;
    }
    fuse_expression_statement(start);
    if (use.final_store) {
        if (last_step().op == Op::pop) last_step().op = Op::pop_checked;
        last_step().resume = add_resume(cur, frames.size());
    }
    if (!use.guard.empty()) {
        if (insert_guard(start, Op::guard_statement, use, resume_at_statement())) {
            patch(static_cast<std::int32_t>(start));
        } else {
            frames.back().walk = true;
        }
    }
}

// What the walker runs instead of a statement's steps, from `start` on.
void walk_instead(std::size_t start) {
    steps.resize(start);
    for (std::vector<std::int32_t>& jumps : break_jumps) {
        std::erase_if(jumps, [start](std::int32_t at) { return at >= static_cast<std::int32_t>(start); });
    }
    emit(Op::walk_statement);
    last_step().resume = resume_at_statement();
}

void decode_statement() {
    if (rejected) return;
    const std::size_t start = steps.size();
    push_frame(WalkFrame::statement);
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
    if (frames.back().walk) walk_instead(start);
    frames.pop_back();
}

// Decodes one form, lying in `extent`; its first step, or -1 when it is
// not decoded. A pattern's stores are all inside its expression: one
// through a variable is guarded (`guard`), any other makes the walker test
// the pattern.
std::int32_t decode_form(const StoredForm& extent, char mode, SiteUse& guard) {
    rejected = false;
    frames.clear();
    break_jumps.clear();
    sites.clear();
    pending_depth = 0;
    extent_start = extent.form;
    extent_length = extent.length;
    const std::int32_t first = here();
    cur = Cursor{};
    cur.next = extent.form;
    advance(cur);
    if (mode == 'P') {
        decode_expr();
        guard = use_of_sites(0, false);
        if (guard.walk) reject();
        emit(Op::result);
    } else {
        while (!rejected && cur.code != tok::end) decode_statement();
        emit(Op::end);
    }
    return rejected ? -1 : first;
}

// A decoded form: where its steps start and the bytes it was decoded from;
// its number in the store map; for a pattern, its guard (a run of
// guard_variables, count 0 for none) and its lone-regex test, made once at
// its decoding (a store into the bytes it reads makes the form stale); for
// an action, whether it is one statement step that runs without entering
// the step loop: a printf statement, or another that run_single runs; and
// how an entry runs it (one call, whichever of these it is).
struct DecodedForm;
using FormRun = void (*)(const DecodedForm&);
struct DecodedForm {
    StoredForm extent;
    std::int32_t first;
    std::uint8_t number;
    std::uint16_t guard_first;
    std::uint8_t guard_count;
    bool lone;
    addr lone_end;
    bool single;
    bool single_printf;
    bool single_store;
    FormRun run;
    const Step* step;  // steps[first], once every form is decoded
};

// An action of a program whose steps test the store map, which knows it
// as the one running.
[[gnu::noinline]] void run_tested_action(const DecodedForm& d) {
    running_form = d.number;
    handover_due = false;
    const Step& first = steps[static_cast<std::size_t>(d.first)];
    if (d.single_printf) {
        printf_as_statement(first);
    } else if (d.single_store) {
        run_single_store<true>(first);
        if (handover_due) [[unlikely]] hand_over(first);
    } else if (d.single) {
        run_single<true>(first);
        if (handover_due) [[unlikely]] hand_over(first);
    } else {
        run_steps<true>(d.first);
    }
    running_form = 0;
}

void run_untested_single(const DecodedForm& d) { run_single<false>(*d.step); }

// Straight to the printf, which needs none of run_single's frame.
void run_untested_printf(const DecodedForm& d) { printf_as_statement(*d.step); }

void run_untested_steps(const DecodedForm& d) { run_steps<false>(d.first); }

std::vector<DecodedForm> decoded;
// Entering a form's decoded steps: its index in `decoded` plus one, found
// straight from the form's address; 0 for a form that the walker runs.
std::array<std::uint16_t, data_space_size> decoded_index{};

const StoredForm* extent_of(addr form) {
    for (const StoredForm& e : stored_forms()) {
        if (e.form == form) return &e;
    }
    return nullptr;
}

// Only a form that the loader stored is decoded, from its own block: no
// other writer than the program's own stores can reach those bytes.
void add_form(addr form, char mode) {
    if (form == null_addr || decoded_index[form] != 0 || decoded.size() >= 0xFFFF) return;
    if (stores_anywhere && !tests_stores) return;  // to be decoded afresh
    const StoredForm* extent = extent_of(form);
    if (extent == nullptr) return;
    const std::size_t guards = guard_variables.size();
    SiteUse guard;
    const std::int32_t first = decode_form(*extent, mode, guard);
    if (first < 0 || guard.guard.size() > 255 || guards > 0xFFFF) {
        steps.resize(first < 0 ? steps.size() : static_cast<std::size_t>(first));
        return;
    }
    guard_variables.insert(guard_variables.end(), guard.guard.begin(), guard.guard.end());
    addr end = null_addr;
    const bool lone = mode == 'P' && is_lone_regex(form, end);
    const auto at = static_cast<std::size_t>(first);
    const bool single = mode == 'A' && steps.size() == at + 2 && runs_alone(steps[at].op);
    const bool single_printf = single && is_printf_statement(steps[at].op);
    const auto number = static_cast<std::uint8_t>(decoded.size() % 255 + 1);
    decoded.push_back(DecodedForm{*extent, first, number, static_cast<std::uint16_t>(guards),
                                  static_cast<std::uint8_t>(guard.guard.size()), lone, end,
                                  single && !single_printf, single_printf, single && is_store_statement(steps[at].op),
                                  nullptr, nullptr});
    DecodedForm& d = decoded.back();
    d.run = tests_stores ? run_tested_action
            : d.single   ? run_untested_single
            : d.single_printf ? run_untested_printf
                              : run_untested_steps;
    decoded_index[form] = static_cast<std::uint16_t>(decoded.size());
    if (!tests_stores) return;  // no store can reach the form
    for (unsigned i = 0; i < extent->length; ++i) detail::form_bytes[static_cast<addr>(extent->form + i)] = number;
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
    case Op::branch_deref_var_eq_const:
    case Op::branch_element_vars:
    case Op::guard_statement: return true;
    default: return false;
    }
}

// What a decoding leaves behind, for a decoding afresh or a new program.
void forget_decoded_steps() {
    known_lone_form = null_addr;
    for (const DecodedForm& d : decoded) {
        decoded_index[d.extent.form] = 0;
        for (unsigned i = 0; i < d.extent.length; ++i) detail::form_bytes[static_cast<addr>(d.extent.form + i)] = 0;
    }
    steps.clear();
    call_arguments.clear();
    decoded.clear();
    resume_points.clear();
    resume_frames.clear();
    guard_variables.clear();
    forget_planned_formats();
    stale = false;
}

// Every form of the program: each Rule's patterns and action, and the
// BEGIN and END actions. The Rule list is walked as the driver walks it,
// never following more links than can exist. Each form is decoded or
// walked on its own.
void decode_forms() {
    forget_decoded_steps();
    // The Rules' forms come first in the list: they are looked up for every
    // record, BEGIN and END once.
    constexpr unsigned rule_bound = data_space_size / rule::size + 1;
    unsigned visited = 0;
    for (addr r = first_rule; r != null_addr && visited < rule_bound; ++visited) {
        add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::start_pattern))), 'P');
        add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::stop_pattern))), 'P');
        add_form(static_cast<addr>(get_word(static_cast<addr>(r + rule::action))), 'A');
        r = static_cast<addr>(get_word(static_cast<addr>(r + rule::next)));
    }
    add_form(begin_action, 'A');
    add_form(end_action, 'A');
    // The steps stay where they are from now on, so jumps can hold their
    // targets' addresses.
    for (Step& step : steps) {
        if (jumps(step.op)) step.jump = steps.data() + step.target;
    }
    for (DecodedForm& d : decoded) d.step = steps.data() + d.first;
}

// The program, decoded before the first form runs and again after a store
// has landed in a form. Only a store through an address other than a
// variable's Cell (a dereference, a subscript, strcpy) can reach a form's
// bytes or a variable's storage field, and a variable declared both as a
// scalar and as a pointer or an array can be left a pointer's value as its
// storage. In a program with neither, every store lands in a variable's
// storage block, its own storage field, FS or RS, none of them a form: its
// decoded steps test nothing. Otherwise they are decoded afresh to test
// the store map, with the guards and hand-over points that need, from then
// on to the end of the run (a changed form may have lost the stores that
// led there, not what they did).
void decode_program() {
    // Room for a program of some size at once, rather than growth by steps.
    if (steps.capacity() == 0) {
        steps.reserve(512);
        frames.reserve(64);
        sites.reserve(64);
        resume_points.reserve(128);
        resume_frames.reserve(512);
    }
    // A program that surely stores through such an address skips the
    // decoding that would find it.
    if (program_facts.surely_stores_through_addresses) tests_stores = true;
    if (!tests_stores) {
        stores_anywhere = false;
        declared_scalar.fill(false);
        declared_pointer.fill(false);
        decode_forms();
        for (std::size_t i = 0; i < declared_scalar.size(); ++i) {
            stores_anywhere = stores_anywhere || (declared_scalar[i] && declared_pointer[i]);
        }
        if (!stores_anywhere) return;
        tests_stores = true;
    }
    decode_forms();
}

// The decoded form of `form`, decoding the program first when it has not
// been decoded since it started or since a store landed in a form.
[[gnu::always_inline]] inline const DecodedForm* decoded_form(addr form) {
    if (stale) [[unlikely]] decode_program();
    const unsigned index = decoded_index[form];
    return index == 0 ? nullptr : &decoded[index - 1];
}

// Whether this entry into a form runs its decoded steps (else the walker
// runs it): below debug level 2 (from there on every fetch prints a trace
// line; -d between input files raises the level mid-run), without --warn,
// on an empty
// value stack with no break pending (the steps assume both on entry), for
// a form the decoder mirrors. One procedure decides, for patterns and
// actions alike.
const DecodedForm* decoded_start(addr form) {
    // With --warn every form is walked: the walker makes the checks.
    if (debug_level >= 2 || warn_mode || break_flag || detail::cell_count != 0) return nullptr;
    return decoded_form(form);
}

bool pattern_guard_holds(const DecodedForm& d) {
    for (std::size_t i = 0; i < d.guard_count; ++i) {
        if (!store_stays_clear(guard_variables[d.guard_first + i])) return false;
    }
    return true;
}

}  // namespace

void note_form_store(addr at) {
    const std::uint8_t number = detail::form_bytes[at];
    if (number == 0) return;
    stale = true;
    known_lone_form = null_addr;
    if (number == running_form) handover_due = true;
}

namespace {

// A pattern of a program whose steps test the store map.
[[gnu::noinline]] bool run_tested_pattern(const DecodedForm& d, word& result) {
    if (d.guard_count != 0 && !pattern_guard_holds(d)) return false;
    result = run_steps<true>(d.first);
    return true;
}

}  // namespace

bool run_decoded_pattern(addr form, word& result) {
    const DecodedForm* d = decoded_start(form);
    if (d == nullptr) return false;
    if (tests_stores) [[unlikely]] return run_tested_pattern(*d, result);
    result = run_steps<false>(d->first);
    return true;
}

namespace {

// Before the decoding, or for a program that runs walked.
[[gnu::noinline]] LoneRegex lone_regex_undecoded(addr form) {
    if (const DecodedForm* d = decoded_form(form)) return {d->lone, d->lone_end};
    LoneRegex answer{false, null_addr};
    answer.lone = is_lone_regex(form, answer.end);
    return answer;
}

}  // namespace

LoneRegex lone_regex(addr form) {
    if (!stale) {
        if (const unsigned index = decoded_index[form]; index != 0) {
            const DecodedForm& d = decoded[index - 1];
            if (d.lone) {
                known_lone_form = form;
                known_lone_end = d.lone_end;
            }
            return {d.lone, d.lone_end};
        }
    }
    return lone_regex_undecoded(form);
}

namespace {

}  // namespace

bool run_decoded_action(addr form) {
    const DecodedForm* d = decoded_start(form);
    if (d == nullptr) return false;
    d->run(*d);
    return true;
}

void reset_decoded_forms() {
    forget_decoded_steps();
    stale = true;
    tests_stores = false;
    pending_count = 0;
    running_form = 0;
    handover_due = false;
}

}  // namespace qorn
