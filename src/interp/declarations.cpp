// Declarations: a char or int statement reshapes Variables into scalars,
// pointers or arrays and gives them storage of the right size, every time
// control reaches it.
#include <array>

#include "diagnostics.h"
#include "heap.h"
#include "interp.h"
#include "interp_internal.h"
#include "loader.h"

namespace qorn {
namespace {

// The block each symbol-table entry last got from a declaration, kept
// apart from its storage field: a pointer variable's field holds the
// pointer, not the block. Only these blocks are ever released here; the
// block the symbol table gave a new Variable is not.
std::array<addr, var::capacity> declared_block{};

// The entry index of a Variable, or -1 when a token form that an action
// has overwritten names an address outside the table.
int entry_index(addr v) {
    const int offset = v - layout::symbol_table;
    if (offset < 0 || offset % var::size != 0 || offset / var::size >= var::capacity) return -1;
    return offset / var::size;
}

std::uint16_t byte_count(int element_size, word count) {
    return static_cast<std::uint16_t>(element_size * (count != 0 ? count : 1));
}

void replace_storage(addr v, std::uint16_t bytes) {
    const int entry = entry_index(v);
    if (entry >= 0 && declared_block[static_cast<std::size_t>(entry)] != null_addr) {
        release_block(declared_block[static_cast<std::size_t>(entry)]);
    }
    const addr block = alloc_or_die(bytes);
    if (entry >= 0) declared_block[static_cast<std::size_t>(entry)] = block;
    store_word(static_cast<addr>(v + var::storage), static_cast<word>(block));
}

}  // namespace

void reset_declarations() { declared_block.fill(null_addr); }

void exec_declaration() {
    const std::uint8_t kind = current_token;
    next_token();
    declare_variable(kind);
    while (current_token == ',') {
        next_token();
        declare_variable(kind);
    }
    if (current_token == ';') next_token();
}

// The stars are counted after the name has been shaped, so char **pp ends
// with depth 2. A bracketed count makes an array even when it is 0.
addr declare_variable(std::uint8_t kind) {
    if (current_token == '*') {
        Nesting guard;
        next_token();
        const addr v = declare_variable(kind);
        add_pointer_level(v);
        return v;
    }
    if (current_token != tok::variable) syntax_error();
    const auto v = static_cast<addr>(token_value);
    next_token();
    word count = 0;
    bool array = false;
    if (current_token == '[') {
        next_token();
        eval_expr();
        if (current_token != ']') fail(Msg::missing_rbracket);
        next_token();
        count = pop_value();
        array = true;
    }
    shape_variable(v, kind, array, count);
    return v;
}

void add_pointer_level(addr v) {
    const auto depth = static_cast<addr>(v + var::pointer_depth);
    store_byte(depth, static_cast<std::uint8_t>(get_byte(depth) + 1));
}

// The storage is replaced only when the byte count changes; otherwise the
// block and its contents stay.
void shape_variable(addr v, std::uint8_t kind, bool array, word count) {
    const int element_size = kind == tok::kw_char ? 1 : 2;
    const std::uint16_t new_bytes = byte_count(element_size, count);
    const std::uint16_t old_bytes = byte_count(get_byte(static_cast<addr>(v + var::element_size)),
                                               get_word(static_cast<addr>(v + var::element_count)));
    if (new_bytes != old_bytes) replace_storage(v, new_bytes);
    store_byte(static_cast<addr>(v + var::pointer_depth), array ? 1 : 0);
    store_byte(static_cast<addr>(v + var::element_size), static_cast<std::uint8_t>(element_size));
    store_word(static_cast<addr>(v + var::element_count), count);
}

}  // namespace qorn
