// Statements and the two entry points: patterns are tested and actions run
// straight from their token forms. Untaken code is skipped by scanning its
// tokens; a loop re-reads its condition and body from saved read positions.
#include <array>
#include <span>

#include "data_scan.h"
#include "diagnostics.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"
#include "pattern.h"
#include "run_state.h"

namespace qorn {
namespace {

// The tokens at which the skipping of a plain statement stops.
constexpr std::array<bool, 256> ends_skipped_statement = [] {
    std::array<bool, 256> table{};
    table[';'] = table['}'] = table[tok::end] = true;
    return table;
}();

// Steps the current-token state to the next token that ends a skipped plain
// statement. Untraced, the fetches in between leave nothing behind but the
// state of the last one, so the tokens before it are stepped over straight
// in the form bytes and only the stopping token is fetched; traced, every
// token is fetched so that each prints its trace.
void skip_to_statement_end() {
    if (ends_skipped_statement[current_token]) return;
    if (debug_level >= 2) {
        while (!ends_skipped_statement[current_token]) next_token();
        return;
    }
    addr at = read_position;
    for (;;) {
        const std::uint8_t code = get_byte(at);
        if (ends_skipped_statement[code]) break;
        const Operand operand = token_operands[code];
        if (operand == Operand::none) {
            at = static_cast<addr>(at + 1);
        } else if (operand == Operand::word_operand) {
            at = static_cast<addr>(at + 3);
        } else {
            at = skip_token_text(static_cast<addr>(at + 1));
        }
    }
    read_position = at;
    next_token();
}

// Checks the token that must come next (a parenthesis of if or while).
void expect(std::uint8_t code) {
    if (current_token != code) syntax_error();
}

// Reads "( expression )" with the ')' left current, and gives its value.
word condition() {
    next_token();
    expect('(');
    next_token();
    eval_expr();
    expect(')');
    return pop_value();
}

// The kinds of statement lie out of line, so that exec_statement, entered
// for every statement, stays a small dispatch with little to save.
[[gnu::noinline]] void exec_if() {
    const word taken = condition();
    next_token();
    if (taken != 0) {
        exec_statement();
        if (current_token == tok::kw_else) {
            next_token();
            skip_statement();
        }
    } else {
        skip_statement();
        if (current_token == tok::kw_else) {
            next_token();
            exec_statement();
        }
    }
}

// The position saved while 'while' is current designates the '(' of the
// condition; the one saved while ')' is current designates the body.
// loop_from_condition is the loop from a test of its condition on, and the
// step over the body after it.
void loop_from_condition(addr loop_start) {
    read_position = loop_start;
    while (condition() != 0) {
        const addr body_start = read_position;
        next_token();
        exec_statement();
        if (break_flag) {
            read_position = body_start;
            break_flag = false;
            break;
        }
        read_position = loop_start;
    }
    next_token();
    skip_statement();
}

[[gnu::noinline]] void exec_while() { loop_from_condition(read_position); }

// The rest of a loop whose body has just run.
void loop_after_body(addr loop_start, addr body_start) {
    if (!break_flag) {
        loop_from_condition(loop_start);
        return;
    }
    read_position = body_start;
    break_flag = false;
    next_token();
    skip_statement();
}

// The rest of a block after one of its statements.
void block_after_statement() {
    while (!break_flag && current_token != '}') {
        if (current_token == tok::end) fail_format(Msg::mismatched_pair, '{', '}');
        exec_statement();
    }
    if (current_token == '}') next_token();
}

// A block stops at its '}' or as soon as a break is pending; the rest of
// it is then left unread. A form whose braces an action has overwritten
// could bring a block to the end token, where it would wait forever.
[[gnu::noinline]] void exec_block() {
    next_token();
    block_after_statement();
}

}  // namespace

void syntax_error() { fail(Msg::syntax_error); }

bool is_lone_regex(addr form, addr& end) {
    if (get_byte(form) != tok::regex) return false;
    // Where the fetch of the 'r' token leaves the read position: behind the
    // text's NUL, or, with no NUL in one turn of the data space, one byte
    // behind the text's start, as skip_token_text has it.
    const auto text = static_cast<addr>(form + 1);
    end = static_cast<addr>(text + find_byte_or_nul(text, data_space_size, 0) + 1);
    return get_byte(end) == tok::end;
}

namespace {

// Kept out of test_pattern, so that the test of a lone regular expression
// saves nothing for the walker's sake.
[[gnu::noinline]] word walk_pattern(addr form) {
    if (warn_mode) note_record_count();
    if (word result; run_decoded_pattern(form, result)) return result;
    read_position = form;
    next_token();
    eval_expr();
    return pop_value();
}

}  // namespace

// A pattern that is one regular expression and nothing else, below debug
// level 1: its value is the record's match count, and the driver asks only
// whether that is zero, which the matcher can tell without counting. The
// current-token state is left as the walk of the form would leave it, on
// the end token; neither the rebuild nor the matcher reads it, so it is
// set first. The driver reads the result only as true or false.
namespace {

// Whether a lone regular expression is tested by the matcher alone.
bool lone_test_untraced() { return debug_level == 0 && detail::cell_count < stack_capacity; }

}  // namespace

word test_pattern(addr form, bool form_fixed) {
    evaluation_mode = 'P';
    if (lone_test_untraced()) {
        const bool known = form == known_lone_form && form != null_addr;
        if (const LoneRegex lone = known ? LoneRegex{true, known_lone_end} : lone_regex(form); lone.lone) {
            read_position = lone.end;
            current_token = tok::end;
            token_value = 0;
            return match_found(rebuilt_record(), static_cast<addr>(form + 1), form_fixed) ? 1 : 0;
        }
    }
    return walk_pattern(form);
}

addr lone_regex_pattern(addr form) {
    addr end;
    return form != null_addr && is_lone_regex(form, end) ? static_cast<addr>(form + 1) : null_addr;
}

bool tests_record_as_read() {
    return lone_test_untraced() && !record_may_have_changed;
}

void leave_as_failed_test(addr form) {
    evaluation_mode = 'P';
    read_position = lone_regex(form).end;
    current_token = tok::end;
    token_value = 0;
}

namespace {

// Kept out of run_action, so that a decoded action's entry saves nothing
// for the walker's sake.
[[gnu::noinline]] void walk_action(addr form) {
    if (warn_mode) note_record_count();
    read_position = form;
    next_token();
    while (current_token != tok::end) exec_statement();
}

}  // namespace

void run_action(addr form) {
    evaluation_mode = 'A';
    if (!run_decoded_action(form)) walk_action(form);
}

// Each frame does what the walker's procedure for it does once the
// statement inside it has returned: exec_statement takes a ';' and leaves
// its level of nesting, a block runs its other statements, the then-branch
// of an if skips the else-branch, a loop tests its condition again (or
// leaves on a pending break); then the action's own walk runs to its end.
void continue_walk(std::span<const WalkFrame> frames, bool at_loop_condition) {
    for (std::size_t i = frames.size(); i-- > 0;) {
        const WalkFrame& f = frames[i];
        switch (f.kind) {
        case WalkFrame::statement:
            if (current_token == ';') next_token();
            --nesting_depth;
            break;
        case WalkFrame::block:
            block_after_statement();
            break;
        case WalkFrame::if_then:
            if (current_token == tok::kw_else) {
                next_token();
                skip_statement();
            }
            break;
        case WalkFrame::if_else:
            break;
        case WalkFrame::while_body:
            if (at_loop_condition && i + 1 == frames.size()) {
                loop_from_condition(f.loop_start);
            } else {
                loop_after_body(f.loop_start, f.body_start);
            }
            break;
        }
    }
    while (current_token != tok::end) exec_statement();
}

// A semicolon after any statement is taken with it, so semicolons between
// statements are optional.
void exec_statement() {
    Nesting guard;
    switch (current_token) {
    case ';':
        break;
    case tok::end:
        return;
    case tok::kw_break:
        next_token();
        break_flag = true;
        break;
    case tok::kw_char:
    case tok::kw_int:
        exec_declaration();
        break;
    case tok::kw_if:
        exec_if();
        break;
    case tok::kw_while:
        exec_while();
        break;
    case '{':
        exec_block();
        break;
    default:
        eval_expr();
        pop_value();
        break;
    }
    if (current_token == ';') next_token();
}

// Skipping evaluates and checks nothing. A plain statement is skipped up
// to its ';', which is taken, or up to a '}', which is left for the block.
void skip_statement() {
    Nesting guard;
    switch (current_token) {
    case tok::kw_while:
        next_token();
        skip_balanced('(', ')');
        skip_statement();
        break;
    case tok::kw_if:
        next_token();
        skip_balanced('(', ')');
        skip_statement();
        if (current_token == tok::kw_else) {
            next_token();
            skip_statement();
        }
        break;
    case '{':
        skip_balanced('{', '}');
        break;
    default:
        skip_to_statement_end();
        if (current_token == tok::end) fail(Msg::unexpected_end);
        if (current_token == ';') next_token();
        break;
    }
}

// The current token counts as the opening bracket without being looked at.
void skip_balanced(std::uint8_t open, std::uint8_t close) {
    int depth = 1;
    for (;;) {
        next_token();
        if (current_token == tok::end) fail_format(Msg::mismatched_pair, open, close);
        if (current_token == open) {
            ++depth;
        } else if (current_token == close && --depth == 0) {
            next_token();
            return;
        }
    }
}

}  // namespace qorn
