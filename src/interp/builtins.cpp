// The nine built-in functions: the argument list, with or without
// parentheses, and the functions themselves, each pushing one plain int.
#include <array>
#include <span>

#include "diagnostics.h"
#include "format.h"
#include "input.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"
#include "pattern.h"

namespace qorn {
namespace {

constexpr int slot_count = builtin_slot_count;
// Strings may run on through the whole data space; no scan or copy goes
// further than one turn of it.
constexpr int scan_limit = 65536;

using Slots = BuiltinSlots;

addr address_of(word w) { return static_cast<addr>(w); }

// Every argument is evaluated, even past the tenth, for its side effects.
// Slots that no argument filled read as 0.
void read_arguments(Slots& slots) {
    const bool parenthesised = current_token == '(';
    if (parenthesised) next_token();
    if (current_token != ')' && current_token != tok::end) {
        int kept = 0;
        for (;;) {
            eval_expr();
            const word v = pop_value();
            if (kept < slot_count) slots[static_cast<std::size_t>(kept++)] = v;
            if (current_token != ',') break;
            next_token();
        }
    }
    if (parenthesised && current_token != ')') fail(Msg::missing_rparen);
    if (current_token == ')') next_token();
}

// Replaces the record and its fields with the next record of the source.
void builtin_getline() {
    release_fields();
    push_value(static_cast<word>(read_record()));
    if (warn_mode) note_record_count();
    NF = static_cast<word>(split_fields(layout::record_buffer, field_table, layout::fs_buffer));
}

word string_length(addr s) {
    int n = 0;
    while (n < scan_limit && get_byte(static_cast<addr>(s + n)) != 0) ++n;
    return static_cast<word>(n);
}

// Byte by byte from the front, so an overlapping copy runs as it would on
// the bytes themselves; it wraps within the data space.
void string_copy(addr destination, addr source) {
    for (int i = 0; i < scan_limit; ++i) {
        const std::uint8_t b = get_byte(static_cast<addr>(source + i));
        store_byte(static_cast<addr>(destination + i), b);
        if (b == 0) return;
    }
}

// Bytes compare as signed characters: 0x80 and above sort before ASCII.
word string_compare(addr a, addr b) {
    for (int i = 0; i < scan_limit; ++i) {
        const word x = get_char(static_cast<addr>(a + i));
        const word y = get_char(static_cast<addr>(b + i));
        if (x != y) return x > y ? 1 : -1;
        if (x == 0) return 0;
    }
    return 0;
}

word change_case(word c, int first, int last, int shift) {
    const auto ch = static_cast<std::int8_t>(c & 0xFF);
    if (ch >= first && ch <= last) return static_cast<word>(ch + shift);
    return ch;
}

}  // namespace

void call_builtin(word number) {
    Slots slots{};
    read_arguments(slots);
    run_builtin(number, slots);
}

// strcpy is the one built-in that stores, and it stores where its first
// argument says.
bool builtin_writes_through_address(word number) { return number == 4 || number < 1 || number > 9; }

void run_builtin(word number, const Slots& slots) {
    switch (number) {
    case builtin_printf_number:
        push_value(builtin_printf(address_of(slots[0]), std::span<const word>(slots.data() + 1, slot_count - 1), no_plan));
        break;
    case 2:
        builtin_getline();
        break;
    case 3:
        push_value(string_length(address_of(slots[0])));
        break;
    case 4:
        string_copy(address_of(slots[0]), address_of(slots[1]));
        push_value(slots[0]);
        break;
    case 5:
        push_value(string_compare(address_of(slots[0]), address_of(slots[1])));
        break;
    case 6:
        push_value(change_case(slots[0], 'a', 'z', 'A' - 'a'));
        break;
    case 7:
        push_value(change_case(slots[0], 'A', 'Z', 'a' - 'A'));
        break;
    case 8:
        push_value(match_count(address_of(slots[0]), address_of(slots[1])));
        break;
    case 9:
        close_input();
        push_value(0);
        break;
    default:
        fail(Msg::bad_function_call);
    }
}

}  // namespace qorn
