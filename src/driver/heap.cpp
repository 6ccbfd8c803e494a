// The heap of the data space.
//
// Blocks are carved from [heap_base, 0x10000) by a bump pointer. A released
// block goes on a free list of its exact size (sizes up to small_limit) or
// on one list of larger blocks, so the per-record pattern (one block per
// field, released after the record) allocates and releases in O(1). Only
// when the bump pointer cannot serve a request are the free blocks searched
// (first fit among the large ones, then the smallest larger small size), and
// only when that fails too are they merged with their neighbours.
//
// All bookkeeping (sizes, list links, which blocks are live) is kept in host
// tables indexed by block address, outside the data space, so a program that
// writes past a block can corrupt data but never the allocator.
#include <algorithm>
#include <array>
#include <vector>

#include "driver.h"

namespace qorn {
namespace {

constexpr unsigned heap_end = 0x10000;
constexpr unsigned small_limit = 256;
constexpr std::uint16_t no_block = 0;  // never a block: the heap starts above 0

enum : std::uint8_t { unused = 0, live = 1, free_block = 2 };

std::array<std::uint16_t, data_space_size> block_size;  // size of the block starting here
std::array<std::uint16_t, data_space_size> next_free;   // free-list link
std::array<std::uint8_t, data_space_size> block_state;
std::array<std::uint16_t, small_limit + 1> small_free;  // heads by exact size
std::uint16_t large_free = no_block;
unsigned heap_top = layout::heap_base;

void push_free(addr block) {
    block_state[block] = free_block;
    unsigned size = block_size[block];
    std::uint16_t& head = size <= small_limit ? small_free[size] : large_free;
    next_free[block] = head;
    head = block;
}

addr take_small(unsigned size) {
    std::uint16_t block = small_free[size];
    if (block == no_block) return null_addr;
    small_free[size] = next_free[block];
    block_state[block] = live;
    return block;
}

// Splits the tail of a free block beyond size into a free block of its own.
void split(addr block, unsigned size) {
    unsigned rest = block_size[block] - size;
    if (rest == 0) return;
    block_size[block] = static_cast<std::uint16_t>(size);
    auto tail = static_cast<addr>(block + size);
    block_size[tail] = static_cast<std::uint16_t>(rest);
    push_free(tail);
}

addr take_large(unsigned size) {
    std::uint16_t* link = &large_free;
    while (*link != no_block) {
        std::uint16_t block = *link;
        if (block_size[block] >= size) {
            *link = next_free[block];
            block_state[block] = live;
            split(block, size);
            return block;
        }
        link = &next_free[block];
    }
    return null_addr;
}

addr take_bump(unsigned size) {
    if (heap_end - heap_top < size) return null_addr;
    auto block = static_cast<addr>(heap_top);
    heap_top += size;
    block_size[block] = static_cast<std::uint16_t>(size);
    block_state[block] = live;
    return block;
}

// Merges adjacent free blocks, gives a free tail back to the bump pointer,
// and rebuilds the lists.
void coalesce() {
    std::vector<addr> blocks;
    for (auto& head : small_free) {
        for (std::uint16_t b = head; b != no_block; b = next_free[b]) blocks.push_back(b);
        head = no_block;
    }
    for (std::uint16_t b = large_free; b != no_block; b = next_free[b]) blocks.push_back(b);
    large_free = no_block;
    std::sort(blocks.begin(), blocks.end());
    std::vector<addr> merged;
    for (addr b : blocks) {
        if (!merged.empty()) {
            addr last = merged.back();
            if (static_cast<unsigned>(last) + block_size[last] == b &&
                block_size[last] + block_size[b] < heap_end) {
                block_size[last] = static_cast<std::uint16_t>(block_size[last] + block_size[b]);
                block_state[b] = unused;
                continue;
            }
        }
        merged.push_back(b);
    }
    if (!merged.empty() && merged.back() + block_size[merged.back()] == heap_top) {
        heap_top = merged.back();
        block_state[merged.back()] = unused;
        merged.pop_back();
    }
    for (addr b : merged) push_free(b);
}

// A free small block of a larger size, cut down to the request. Needed
// once the bump pointer is spent: blocks of other small sizes would
// otherwise stay unused however many of them are free.
addr take_larger_small(unsigned size) {
    for (unsigned s = size + 1; s <= small_limit; ++s) {
        if (addr b = take_small(s)) {
            split(b, size);
            return b;
        }
    }
    return null_addr;
}

addr try_alloc(unsigned size) {
    if (size <= small_limit) {
        if (addr b = take_small(size)) return b;
    }
    if (addr b = take_bump(size)) return b;
    if (addr b = take_large(size)) return b;
    return size < small_limit ? take_larger_small(size) : null_addr;
}

}  // namespace

void reset_heap() {
    small_free.fill(no_block);
    large_free = no_block;
    heap_top = layout::heap_base;
    block_state.fill(unused);
}

addr alloc_or_die(unsigned size) {
    if (size == 0) size = 1;  // every block has an address of its own
    if (size >= heap_end) fail(Msg::out_of_memory);
    if (addr b = try_alloc(size)) return b;
    coalesce();
    if (addr b = try_alloc(size)) return b;
    fail(Msg::out_of_memory);
}

void release_block(addr block) {
    if (block_state[block] != live) return;  // not a block this heap handed out
    if (static_cast<unsigned>(block) + block_size[block] == heap_top) {
        heap_top = block;
        block_state[block] = unused;
        return;
    }
    push_free(block);
}

}  // namespace qorn
