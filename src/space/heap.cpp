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
// All bookkeeping (sizes, list links, which blocks are live) is kept in a
// host table indexed by block address, outside the data space, so a program
// that writes past a block can corrupt data but never the allocator. The
// three facts of a block sit together in one entry, so an allocation or a
// release touches one cache line of the table.
//
// A record's field blocks, when they are carved from the top in one row,
// are kept as one open range (its base, size and count) instead of being
// entered in the table one by one. The table and the top are written out
// only when some other heap operation comes; if the next one is the
// release of that very range, nothing needs writing at all: one-by-one
// releases from the last block down would have given every block back to
// the top, leaving the top at the range's base and the table entries above
// it unused, which is where they already are. Blocks that a record takes
// from the head of a free list are kept open in the same way: released last
// first, they go back on the list in the order they left it.
#include <algorithm>
#include <array>
#include <vector>

#include "diagnostics.h"
#include "heap.h"

namespace qorn {
namespace {

constexpr unsigned heap_end = 0x10000;
constexpr unsigned small_limit = 256;
constexpr std::uint16_t no_block = 0;  // never a block: the heap starts above 0

enum : std::uint8_t { unused = 0, live = 1, free_block = 2 };

// What the heap knows of the block starting at an address.
struct BlockInfo {
    std::uint16_t size;
    std::uint16_t next_free;  // free-list link
    std::uint8_t state;
};

std::array<BlockInfo, data_space_size> blocks;
std::array<std::uint16_t, small_limit + 1> small_free;  // heads by exact size
std::uint16_t large_free = no_block;
unsigned heap_top = layout::heap_base;
// The highest the bump pointer has been since the heap was emptied: no
// entry of the table above it was ever written.
unsigned highest_top = layout::heap_base;

// The open range of field blocks: `count` blocks of `size` bytes from
// `base` (the top of the heap), live but not yet in the table; heap_top
// still stands at base. count 0 when there is none.
struct OpenRange {
    unsigned base;
    unsigned size;
    unsigned count;
};
OpenRange open_range{0, 0, 0};

// Writes the open range into the table and moves the top past it, as the
// carving of its blocks one by one would have.
[[gnu::noinline]] void write_out_range() {
    for (unsigned i = 0; i < open_range.count; ++i) {
        BlockInfo& info = blocks[open_range.base + i * open_range.size];
        info.size = static_cast<std::uint16_t>(open_range.size);
        info.state = live;
    }
    heap_top = open_range.base + open_range.count * open_range.size;
    if (heap_top > highest_top) highest_top = heap_top;
    open_range.count = 0;
}

// The open list of field blocks: the first `count` blocks of the free list
// of `size`, from `first` on, handed out but still on the list, and still
// marked free; `rest` is the block after them. A record that takes its
// blocks from a free list and gives them back, last first, leaves the list
// as it found it, so until another heap operation comes the list need not
// change at all. count 0 when there is none.
struct OpenList {
    unsigned size;
    unsigned count;
    std::uint16_t first;
    std::uint16_t rest;
};
OpenList open_list{0, 0, no_block, no_block};

// Takes the open list's blocks off their free list, as take_small would
// have one by one.
[[gnu::noinline]] void write_out_list() {
    std::uint16_t b = open_list.first;
    for (unsigned i = 0; i < open_list.count; ++i) {
        blocks[b].state = live;
        b = blocks[b].next_free;
    }
    small_free[open_list.size] = open_list.rest;
    open_list.count = 0;
}

// Every heap operation but the open blocks' own release starts here.
inline void settle_range() {
    if (open_range.count != 0) [[unlikely]] write_out_range();
    if (open_list.count != 0) [[unlikely]] write_out_list();
}

void push_free(addr block) {
    BlockInfo& info = blocks[block];
    info.state = free_block;
    std::uint16_t& head = info.size <= small_limit ? small_free[info.size] : large_free;
    info.next_free = head;
    head = block;
}

addr take_small(unsigned size) {
    std::uint16_t block = small_free[size];
    if (block == no_block) return null_addr;
    BlockInfo& info = blocks[block];
    small_free[size] = info.next_free;
    info.state = live;
    return block;
}

// Splits the tail of a free block beyond size into a free block of its own.
void split(addr block, unsigned size) {
    unsigned rest = blocks[block].size - size;
    if (rest == 0) return;
    blocks[block].size = static_cast<std::uint16_t>(size);
    auto tail = static_cast<addr>(block + size);
    blocks[tail].size = static_cast<std::uint16_t>(rest);
    push_free(tail);
}

addr take_large(unsigned size) {
    std::uint16_t* link = &large_free;
    while (*link != no_block) {
        std::uint16_t block = *link;
        if (blocks[block].size >= size) {
            *link = blocks[block].next_free;
            blocks[block].state = live;
            split(block, size);
            return block;
        }
        link = &blocks[block].next_free;
    }
    return null_addr;
}

bool fits_at_top(unsigned size) { return heap_end - heap_top >= size; }

// A new block at the top; the caller has seen that it fits.
addr carve(unsigned size) {
    auto block = static_cast<addr>(heap_top);
    heap_top += size;
    if (heap_top > highest_top) highest_top = heap_top;
    blocks[block].size = static_cast<std::uint16_t>(size);
    blocks[block].state = live;
    return block;
}

addr take_bump(unsigned size) { return fits_at_top(size) ? carve(size) : null_addr; }

// Merges adjacent free blocks, gives a free tail back to the bump pointer,
// and rebuilds the lists.
void coalesce() {
    std::vector<addr> free_blocks;
    for (auto& head : small_free) {
        for (std::uint16_t b = head; b != no_block; b = blocks[b].next_free) free_blocks.push_back(b);
        head = no_block;
    }
    for (std::uint16_t b = large_free; b != no_block; b = blocks[b].next_free) free_blocks.push_back(b);
    large_free = no_block;
    std::sort(free_blocks.begin(), free_blocks.end());
    std::vector<addr> merged;
    for (addr b : free_blocks) {
        if (!merged.empty()) {
            BlockInfo& last = blocks[merged.back()];
            if (static_cast<unsigned>(merged.back()) + last.size == b && last.size + blocks[b].size < heap_end) {
                last.size = static_cast<std::uint16_t>(last.size + blocks[b].size);
                blocks[b].state = unused;
                continue;
            }
        }
        merged.push_back(b);
    }
    if (!merged.empty() && merged.back() + blocks[merged.back()].size == heap_top) {
        heap_top = merged.back();
        blocks[merged.back()].state = unused;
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

// Every way of finding space after the two quick ones, ending in merging
// the free blocks and then in "out of memory". Kept out of line so the
// per-record allocations stay a few instructions long.
[[gnu::noinline]] addr alloc_by_search(unsigned size) {
    if (size == 0) size = 1;  // every block has an address of its own
    if (size >= heap_end) fail(Msg::out_of_memory);
    if (addr b = try_alloc(size)) return b;
    coalesce();
    if (addr b = try_alloc(size)) return b;
    fail(Msg::out_of_memory);
}

}  // namespace

// Only the part of the table the heap has used is cleared, so a run that
// needs few blocks never touches the rest of it.
void reset_heap() {
    open_range.count = 0;  // never written into the table: nothing to clear
    open_list.count = 0;
    small_free.fill(no_block);
    large_free = no_block;
    std::fill(blocks.begin() + layout::heap_base, blocks.begin() + highest_top, BlockInfo{});
    heap_top = layout::heap_base;
    highest_top = layout::heap_base;
}

namespace {

// The per-record cases: a block of a size released before, or fresh space
// at the top, where the last record's fields were given back. (A size of
// 0, which wraps round here, takes the long way.)
inline addr alloc_one(unsigned size) {
    if (size - 1 < small_limit) {
        if (addr b = take_small(size)) return b;
        if (fits_at_top(size)) return carve(size);
    }
    return alloc_by_search(size);
}

inline void release_one(addr block) {
    BlockInfo& info = blocks[block];
    if (info.state != live) return;  // not a block this heap handed out
    if (static_cast<unsigned>(block) + info.size == heap_top) {
        heap_top = block;
        info.state = unused;
        return;
    }
    push_free(block);
}

}  // namespace

addr alloc_or_die(unsigned size) {
    settle_range();
    return alloc_one(size);
}

void release_block(addr block) {
    settle_range();
    release_one(block);
}

// The heap's top is kept in locals across the blocks: the stores into the
// table and the caller's list could otherwise be the same memory as far
// as the compiler can tell, and it would reload them at every block.
namespace {

[[gnu::noinline]] void alloc_by_blocks(unsigned size, addr* out, unsigned count);

}  // namespace

// A free list that holds all the blocks: they are handed out in its order
// and stay on it, open, as take_small would take them one by one.
void alloc_blocks(unsigned size, addr* out, unsigned count) {
    if (open_range.count == 0 && open_list.count == 0 && size - 1 < small_limit && count != 0) {
        std::uint16_t b = small_free[size];
        const std::uint16_t first = b;
        unsigned taken = 0;
        for (; taken < count && b != no_block; ++taken, b = blocks[b].next_free) out[taken] = b;
        if (taken == count) {
            open_list = OpenList{size, count, first, b};
            return;
        }
    }
    alloc_by_blocks(size, out, count);
}

namespace {

void alloc_by_blocks(unsigned size, addr* out, unsigned count) {
    settle_range();
    if (size - 1 >= small_limit) {
        for (unsigned i = 0; i < count; ++i) out[i] = alloc_by_search(size);
        return;
    }
    unsigned top = heap_top;
    // The usual case: no block of the size is free, and the top has room
    // for all of them, so each is carved where the last one ended.
    if (small_free[size] == no_block && heap_end - top >= count * size) {
        for (unsigned i = 0; i < count; ++i, top += size) {
            out[i] = static_cast<addr>(top);
            blocks[top] = BlockInfo{static_cast<std::uint16_t>(size), blocks[top].next_free, live};
        }
        count = 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        addr b = take_small(size);
        if (b == null_addr) {
            if (heap_end - top >= size) {
                b = static_cast<addr>(top);
                top += size;
                blocks[b].size = static_cast<std::uint16_t>(size);
                blocks[b].state = live;
            } else {
                heap_top = top;
                if (heap_top > highest_top) highest_top = heap_top;
                b = alloc_by_search(size);
                top = heap_top;
            }
        }
        out[i] = b;
    }
    heap_top = top;
    if (heap_top > highest_top) highest_top = heap_top;
}

}  // namespace

namespace {

// Whether a list is the open list in its order, with no block next to the
// top: single releases would then push each back on its free list, last
// first, which leaves the list as it was before it was opened.
bool is_open_list(const addr* list, unsigned count) {
    if (count == 0 || count != open_list.count) return false;
    std::uint16_t b = open_list.first;
    for (unsigned i = 0; i < count; ++i, b = blocks[b].next_free) {
        if (list[i] != b || b + open_list.size == heap_top) return false;
    }
    return true;
}

}  // namespace

namespace {

[[gnu::noinline]] void release_by_blocks(const addr* list, unsigned count);

}  // namespace

void release_blocks(const addr* list, unsigned count) {
    if (is_open_list(list, count)) {
        open_list.count = 0;
        return;
    }
    release_by_blocks(list, count);
}

namespace {

void release_by_blocks(const addr* list, unsigned count) {
    settle_range();
    unsigned top = heap_top;
    for (unsigned i = count; i-- > 0;) {
        const addr block = list[i];
        BlockInfo& info = blocks[block];
        if (info.state != live) continue;  // not a block this heap handed out
        if (static_cast<unsigned>(block) + info.size == top) {
            top = block;
            info.state = unused;
        } else {
            push_free(block);
        }
    }
    heap_top = top;
}

}  // namespace

namespace {

// Whether count blocks of size would all be carved from the top: a size of
// 0, which wraps round, and one above small_limit fail the first test; a
// count of 0 takes nothing.
bool run_fits_at_top(unsigned size, unsigned count) {
    return size - 1 < small_limit && count != 0 && small_free[size] == no_block && heap_end - heap_top >= count * size;
}

}  // namespace

addr alloc_block_run(unsigned size, unsigned count) {
    settle_range();
    if (!run_fits_at_top(size, count)) return null_addr;
    const unsigned top = heap_top;
    open_range = OpenRange{top, size, count};
    return static_cast<addr>(top);
}

bool block_run_fits(unsigned size, unsigned count) {
    return open_range.count == 0 && open_list.count == 0 && run_fits_at_top(size, count);
}

namespace {

// Out of line, so that the release of the open run saves no registers.
[[gnu::noinline]] void release_run_by_blocks(addr base, unsigned size, unsigned count) {
    settle_range();
    for (unsigned i = count; i-- > 0;) release_one(static_cast<addr>(base + i * size));
}

}  // namespace

void release_block_run(addr base, unsigned size, unsigned count) {
    if (open_range.count == count && open_range.base == base && open_range.size == size) {
        open_range.count = 0;
        return;
    }
    release_run_by_blocks(base, size, count);
}

}  // namespace qorn
