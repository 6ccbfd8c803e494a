// The fetch of a token form: next_token moves the current-token state one
// token on and, at debug level 2, traces what it fetched.
#include "driver.h"
#include "format.h"
#include "loader.h"

namespace qorn {

// Walks every record's forms again and again, so it stays a flat switch with
// one test of the debug level. The end token is never passed: the read
// position stays on it, and every later fetch returns it again.
int next_token() {
    const std::uint8_t code = get_byte(read_position);
    auto at = static_cast<addr>(read_position + 1);
    word value = 0;
    switch (code) {
    case tok::string:
    case tok::regex: {
        value = static_cast<word>(at);
        // Bounded by one turn of the data space, in case an action has
        // overwritten every NUL behind the operand.
        const addr start = at;
        while (get_byte(at) != 0) {
            at = static_cast<addr>(at + 1);
            if (at == start) break;
        }
        at = static_cast<addr>(at + 1);
        break;
    }
    case tok::variable:
    case tok::builtin:
    case tok::constant:
        value = get_word(at);
        at = static_cast<addr>(at + 2);
        break;
    case tok::end:
        at = read_position;
        break;
    default:
        break;
    }
    current_token = code;
    token_value = value;
    read_position = at;
    if (debug_level >= 2) {
        const auto c = static_cast<word>(code);
        print_to_output("Token='%c' (0x%x), Value=%d\n", {c, c, value});
    }
    return code;
}

}  // namespace qorn
