// The value stack: a fixed array of Cells that every expression leaves its
// result on, and the one rule by which a Cell is read.
#include <array>

#include "driver.h"
#include "interp.h"
#include "interp_internal.h"

namespace qorn {
namespace {

std::array<Cell, stack_capacity> cells;
int cell_count = 0;

void push(Cell c) {
    if (cell_count >= stack_capacity) fail(Msg::stack_overflow);
    cells[cell_count++] = c;
}

// Only a char object at depth 0 reads as one byte; pointers of every
// depth, negative ones included, and ints read as a whole word.
word read_cell(const Cell& c) {
    if (!c.lvalue) return c.value;
    const auto at = static_cast<addr>(c.value);
    if (c.element_size == 1 && c.pointer_depth == 0) return get_char(at);
    return get_word(at);
}

}  // namespace

void push_value(word v) { push(Cell{0, 0, 2, v}); }

void push_ref(std::int8_t pointer_depth, std::uint8_t lvalue, std::uint8_t element_size, word value) {
    push(Cell{pointer_depth, lvalue, element_size, value});
}

word pop_value() {
    if (cell_count == 0) fail(Msg::stack_underflow);
    const word v = read_cell(cells[cell_count - 1]);
    --cell_count;
    return v;
}

word pop_cell() {
    if (cell_count == 0) fail(Msg::stack_underflow);
    return cells[--cell_count].value;
}

Cell& top_cell() {
    if (cell_count == 0) fail(Msg::stack_underflow);
    return cells[cell_count - 1];
}

void nesting_overflow() { fail(Msg::stack_overflow); }

void reset_interp() {
    cell_count = 0;
    evaluation_mode = 'P';
    break_flag = false;
    nesting_depth = 0;
    reset_declarations();
}

}  // namespace qorn
