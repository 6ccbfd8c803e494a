// The value stack's two failures and the interpreter's start values. The
// stack itself, a fixed array of Cells, and its operations are inline in
// interp.h.
#include "diagnostics.h"
#include "interp.h"
#include "interp_internal.h"
#include "run_state.h"

namespace qorn {

void stack_overflow() { fail(Msg::stack_overflow); }
void stack_underflow() { fail(Msg::stack_underflow); }

void nesting_overflow() { fail(Msg::stack_overflow); }

void reset_interp() {
    detail::cell_count = 0;
    evaluation_mode = 'P';
    break_flag = false;
    nesting_depth = 0;
    record_may_have_changed = true;
    reset_declarations();
    reset_decoded_forms();
}

}  // namespace qorn
