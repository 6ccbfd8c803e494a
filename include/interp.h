// The interpreter: tests patterns and runs actions straight from their
// token forms, with a value stack of Cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "loader.h"
#include "run_state.h"
#include "types.h"

namespace qorn {

inline bool break_flag = false;

inline constexpr int stack_capacity = 40;

// The value stack. Every operand of every expression passes through it, so
// its operations are inline; only their two failures are out of line.
namespace detail {
inline std::array<Cell, stack_capacity> cells{};
inline std::size_t cell_count = 0;  // unsigned, so indexing needs no widening
}  // namespace detail

[[noreturn]] void stack_overflow();   // "stack overflow", status 5
[[noreturn]] void stack_underflow();  // "stack underflow", status 4

// The test every push makes. An operation that works out a Cell without
// pushing it makes this same test where the push would have come, so the
// stack runs full at the same point either way.
inline void check_push_room() {
    if (detail::cell_count >= detail::cells.size()) [[unlikely]] stack_overflow();
}

inline void push_ref(std::int8_t pointer_depth, std::uint8_t lvalue, std::uint8_t element_size, word value) {
    check_push_room();
    detail::cells[detail::cell_count++] = Cell{pointer_depth, lvalue, element_size, value};
}

inline void push_value(word v) { push_ref(0, 0, 2, v); }

// Only a char object at depth 0 reads as one byte; pointers of every
// depth, negative ones included, and ints read as a whole word.
[[gnu::always_inline]] inline word read_cell(const Cell& c) {
    if (!c.lvalue) return c.value;
    const auto at = static_cast<addr>(c.value);
    if (c.element_size == 1 && c.pointer_depth == 0) return get_char(at);
    return get_word(at);
}

// Tests for the empty stack before it reads any storage, and reads the
// storage before it removes the Cell.
inline word pop_value() {
    if (detail::cell_count == 0) [[unlikely]] stack_underflow();
    const word v = read_cell(detail::cells[detail::cell_count - 1]);
    --detail::cell_count;
    return v;
}

inline word pop_cell() {
    if (detail::cell_count == 0) [[unlikely]] stack_underflow();
    return detail::cells[--detail::cell_count].value;
}

inline Cell& top_cell() {
    if (detail::cell_count == 0) [[unlikely]] stack_underflow();
    return detail::cells[detail::cell_count - 1];
}

// Entry points for the driver.
// `form_fixed`: no store of the run can reach the form's bytes.
word test_pattern(addr form, bool form_fixed);
void run_action(addr form);
// For a pattern form that is one regular expression alone: its compiled
// pattern, or null_addr for any other form.
addr lone_regex_pattern(addr form);
// Whether test_pattern of such a form would now test the record buffer as
// it stands, by the untraced matcher alone: below debug level 1, with no
// store since the last rebuild that could make the record differ from its
// fields. Then a record whose text lacks what every match of the pattern
// holds fails the test, with nothing else done but what
// leave_as_failed_test does.
bool tests_record_as_read();
// Leaves the current-token state and the evaluation mode as a failed
// test of such a form leaves them.
void leave_as_failed_test(addr form);

// The check behind --lint: reads every stored form as the walker would run
// it, evaluating nothing, and adds to `out` each error that a run would
// stop at and each thing that runs but is likely not what was meant.
void check_forms(const std::vector<StoredForm>& forms, std::vector<Finding>& out);

// Start values of the interpreter state (program start).
void reset_interp();

}  // namespace qorn
