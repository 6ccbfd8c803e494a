// The out-of-line halves of the token fetch: the scan past a string or
// regular-expression operand, and the trace that every fetch prints at
// debug level 2. The fetch itself is inline in loader.h.
#include "format.h"
#include "loader.h"

namespace qorn {

// Bounded by one turn of the data space, in case an action has overwritten
// every NUL behind the operand.
addr skip_token_text(addr text) {
    addr at = text;
    while (get_byte(at) != 0) {
        at = static_cast<addr>(at + 1);
        if (at == text) break;
    }
    return static_cast<addr>(at + 1);
}

void trace_token() {
    const auto c = static_cast<word>(current_token);
    print_to_output("Token='%c' (0x%x), Value=%d\n", {c, c, token_value});
}

}  // namespace qorn
