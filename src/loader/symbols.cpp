// The symbol table: 50 Variables at a fixed place in the data space, filled
// in order of first mention while the actfile is loaded, names significant
// to their first 10 characters.
#include <array>

#include "charclass.h"
#include "diagnostics.h"
#include "heap.h"
#include "loader.h"

namespace qorn {
namespace {

constexpr addr table_end = static_cast<addr>(layout::symbol_table + var::capacity * var::size);
static_assert(table_end <= layout::record_buffer, "the symbol table runs into the record buffer");

// A name cut to its significant part: at most name_length identifier
// characters, NUL-closed when shorter.
using Key = std::array<char, var::name_length + 1>;

Key make_key(const char* name) {
    Key key{};
    int n = 0;
    while (n < var::name_length && is_ident_char(static_cast<unsigned char>(name[n]))) {
        key[n] = name[n];
        ++n;
    }
    key[n] = '\0';
    return key;
}

// Like strncmp between a key and a stored name; a stored name of full
// length has no NUL, so n bounds the walk.
int bounded_compare(const Key& key, addr name, int n) {
    for (int i = 0; i < n; ++i) {
        const int a = static_cast<unsigned char>(key[i]);
        const int b = get_byte(static_cast<addr>(name + i));
        if (a != b) return a - b;
        if (a == 0) return 0;
    }
    return 0;
}

}  // namespace

addr find_variable(const char* name) {
    const Key key = make_key(name);
    for (addr entry = layout::symbol_table; entry != next_free_entry;
         entry = static_cast<addr>(entry + var::size)) {
        if (bounded_compare(key, static_cast<addr>(entry + var::name), var::name_length) == 0) return entry;
    }
    return null_addr;
}

// A new Variable is a plain int holding 0 in a block of its own.
addr add_variable(const char* name) {
    if (next_free_entry == table_end) fail(Msg::symbol_table_overflow);
    const addr entry = next_free_entry;
    const Key key = make_key(name);
    for (int i = 0; i < var::name_length; ++i) {
        put_byte(static_cast<addr>(entry + var::name + i), static_cast<std::uint8_t>(key[i]));
    }
    put_byte(static_cast<addr>(entry + var::pointer_depth), 0);
    put_byte(static_cast<addr>(entry + var::element_size), 2);
    put_word(static_cast<addr>(entry + var::element_count), 0);
    const addr block = alloc_or_die(2);
    put_word(block, 0);
    put_word(static_cast<addr>(entry + var::storage), static_cast<word>(block));
    next_free_entry = static_cast<addr>(entry + var::size);
    return entry;
}

}  // namespace qorn
