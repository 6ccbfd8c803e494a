// Unit tests of the data-space heap: where blocks lie, how released
// blocks are reused, merging after fragmentation, and the end of the
// program when the heap is exhausted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "heap.h"

namespace qorn {
namespace {

constexpr unsigned heap_bytes = data_space_size - layout::heap_base;

struct Block {
    addr at;
    unsigned size;
};

// Records which data-space bytes belong to live blocks, so every new block
// can be checked to lie inside the heap and to overlap no live block.
// Each test starts from an empty heap.
struct Heap {
    Heap() { restart(); }

    void restart() {
        reset_heap();
        owner.assign(data_space_size, false);
        live.clear();
    }

    addr take(unsigned size) {
        addr b = alloc_or_die(size);
        unsigned extent = size == 0 ? 1 : size;
        EXPECT_GE(b, layout::heap_base);
        EXPECT_LE(static_cast<unsigned>(b) + extent, data_space_size);
        for (unsigned i = 0; i < extent && b + i < data_space_size; ++i) {
            EXPECT_FALSE(owner[b + i]) << "block at " << b << " overlaps a live block at " << b + i;
            owner[b + i] = true;
        }
        live.push_back({b, extent});
        return b;
    }

    void give_back(addr b) {
        auto it = std::find_if(live.begin(), live.end(), [b](const Block& x) { return x.at == b; });
        ASSERT_NE(it, live.end());
        for (unsigned i = 0; i < it->size; ++i) owner[b + i] = false;
        live.erase(it);
        release_block(b);
    }

    std::vector<bool> owner;
    std::vector<Block> live;
};

TEST(HeapTest, BlocksLieInsideTheHeapAndAreDisjoint) {
    Heap heap;
    std::mt19937 rng(12345);
    std::uniform_int_distribution<unsigned> size_of(0, 300);
    for (int round = 0; round < 20000; ++round) {
        bool full_enough = heap.live.size() > 150;
        if (!heap.live.empty() && (full_enough || rng() % 3 == 0)) {
            heap.give_back(heap.live[rng() % heap.live.size()].at);
        } else {
            heap.take(size_of(rng));
        }
    }
}

TEST(HeapTest, ZeroSizeBlocksStillHaveAddressesOfTheirOwn) {
    Heap heap;
    addr a = heap.take(0);
    addr b = heap.take(0);
    EXPECT_NE(a, b);
}

TEST(HeapTest, PerRecordPatternReusesTheSameBlocks) {
    Heap heap;
    addr name = heap.take(15);  // a block that stays, as the input name does
    std::vector<addr> first;
    for (int i = 0; i < 10; ++i) first.push_back(heap.take(128));
    for (int i = 9; i >= 0; --i) heap.give_back(first[static_cast<std::size_t>(i)]);
    for (int record = 0; record < 1000; ++record) {
        int fields = 1 + record % 10;
        std::vector<addr> now;
        for (int i = 0; i < fields; ++i) now.push_back(heap.take(128));
        for (int i = 0; i < fields; ++i) EXPECT_EQ(now[static_cast<std::size_t>(i)], first[static_cast<std::size_t>(i)]);
        for (int i = fields - 1; i >= 0; --i) heap.give_back(now[static_cast<std::size_t>(i)]);
    }
    heap.give_back(name);
}

TEST(HeapTest, ReleasedBlocksAreReusedBeforeTheHeapGrows) {
    Heap heap;
    // A block that stays live above the released ones keeps them off the top.
    std::vector<addr> fields;
    for (int i = 0; i < 8; ++i) fields.push_back(heap.take(128));
    addr above = heap.take(40);
    for (addr f : fields) heap.give_back(f);
    for (int i = 0; i < 8; ++i) EXPECT_LT(heap.take(128), above);
}

TEST(HeapTest, AWholeHeapOfFieldBlocksCanBeFilledAndEmptiedRepeatedly) {
    Heap heap;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<addr> blocks;
        for (unsigned i = 0; i < heap_bytes / 128; ++i) blocks.push_back(heap.take(128));
        for (addr b : blocks) heap.give_back(b);
    }
}

TEST(HeapTest, FragmentedFreeBlocksMergeForALargeRequest) {
    Heap heap;
    std::vector<addr> blocks;
    for (unsigned i = 0; i < heap_bytes / 128; ++i) blocks.push_back(heap.take(128));
    // Release in an order that leaves no two neighbours merged on the way.
    for (std::size_t i = 0; i < blocks.size(); i += 2) heap.give_back(blocks[i]);
    for (std::size_t i = 1; i < blocks.size(); i += 2) heap.give_back(blocks[i]);
    heap.take(heap_bytes);
}

TEST(HeapTest, FreeBlocksOfAnotherSmallSizeServeASmallerRequest) {
    Heap heap;
    std::vector<addr> blocks;
    for (unsigned i = 0; i < heap_bytes / 128; ++i) blocks.push_back(heap.take(128));
    // Every other block is released: no two free blocks touch, so only
    // cutting the free 128-byte blocks down can serve these requests.
    unsigned freed = 0;
    for (std::size_t i = 0; i < blocks.size(); i += 2, ++freed) heap.give_back(blocks[i]);
    for (unsigned i = 0; i < freed; ++i) heap.take(100);
}

TEST(HeapTest, FreeSpaceBesideLiveBlocksMergesForAMiddleSizedRequest) {
    Heap heap;
    std::vector<addr> blocks;
    for (unsigned i = 0; i < heap_bytes / 64; ++i) blocks.push_back(heap.take(64));
    // Free a run of 40 neighbouring blocks in the middle, out of order.
    for (std::size_t i = 300; i < 340; i += 2) heap.give_back(blocks[i]);
    for (std::size_t i = 301; i < 340; i += 2) heap.give_back(blocks[i]);
    heap.take(40 * 64);
}

TEST(HeapTest, ReleasingWhatWasNeverHandedOutChangesNothing) {
    Heap heap;
    addr a = heap.take(128);
    release_block(static_cast<addr>(a + 1));
    release_block(layout::record_buffer);
    release_block(null_addr);
    addr b = heap.take(128);  // must not overlap a, which is still live
    heap.give_back(b);
    release_block(b);  // a second release of the same block
    heap.take(128);
    heap.take(128);
}

TEST(HeapTest, EmptyingTheHeapStartsAgainAtItsBase) {
    Heap heap;
    addr first = heap.take(10);
    heap.take(1000);
    heap.restart();
    EXPECT_EQ(heap.take(10), first);
}

// One script of requests run twice, once a block at a time and once in the
// whole-record calls, must hand out the same addresses in the same order:
// programs can print the addresses of field blocks. The script fills the
// heap past its top so the searching and merging paths are taken too.
std::vector<addr> run_script(bool batched) {
    reset_heap();
    std::mt19937 rng(5);
    std::vector<std::vector<addr>> groups;
    std::vector<addr> handed_out;
    constexpr std::array<unsigned, 6> sizes{128, 128, 129, 40, 0, 300};
    for (int step = 0; step < 4000; ++step) {
        if (groups.size() < 6 && rng() % 3 != 0) {
            const unsigned size = sizes[rng() % sizes.size()];
            std::vector<addr> group(1 + rng() % (size > 256 ? 8 : 64));
            if (batched) alloc_blocks(size, group.data(), static_cast<unsigned>(group.size()));
            else for (addr& b : group) b = alloc_or_die(size);
            handed_out.insert(handed_out.end(), group.begin(), group.end());
            groups.push_back(group);
        } else if (!groups.empty()) {
            const std::size_t pick = rng() % groups.size();
            const std::vector<addr>& group = groups[pick];
            if (batched) release_blocks(group.data(), static_cast<unsigned>(group.size()));
            else for (std::size_t i = group.size(); i-- > 0;) release_block(group[i]);
            groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(pick));
        }
    }
    return handed_out;
}

TEST(HeapTest, WholeRecordCallsHandOutTheSameBlocksAsSingleOnes) {
    const std::vector<addr> single = run_script(false);
    const std::vector<addr> batched = run_script(true);
    EXPECT_GT(single.size(), 50000u);
    EXPECT_EQ(single, batched);
}

// The record path of the field blocks: one open run where the heap can
// make one, else the whole-record call; given back the same way. Singles
// and whole-record calls come between records, as declarations and other
// sizes do, so the run is written out by every kind of operation.
struct RecordBlocks {
    addr run = null_addr;
    std::vector<addr> list;
};

RecordBlocks take_record_blocks(unsigned size, unsigned count) {
    RecordBlocks r;
    r.run = alloc_block_run(size, count);
    r.list.resize(count);
    if (r.run != null_addr) {
        for (unsigned i = 0; i < count; ++i) r.list[i] = static_cast<addr>(r.run + i * size);
    } else {
        alloc_blocks(size, r.list.data(), count);
    }
    return r;
}

void give_back_record_blocks(const RecordBlocks& r, unsigned size) {
    if (r.run != null_addr) release_block_run(r.run, size, static_cast<unsigned>(r.list.size()));
    else release_blocks(r.list.data(), static_cast<unsigned>(r.list.size()));
}

// Every address handed out, in order, by a script of records (fields
// taken, other blocks now and then, fields given back), either through the
// record path or one block at a time; a last run of allocations shows
// where the free space lay at the end.
std::vector<addr> run_record_script(bool by_runs, unsigned seed) {
    reset_heap();
    std::mt19937 rng(seed);
    std::vector<addr> handed_out;
    std::vector<addr> others;
    constexpr std::array<unsigned, 5> other_sizes{2, 128, 129, 300, 4000};
    for (int record = 0; record < 3000; ++record) {
        const unsigned size = rng() % 8 == 0 ? 129 : 128;
        const unsigned count = rng() % 12;
        RecordBlocks fields;
        if (by_runs) {
            fields = take_record_blocks(size, count);
        } else {
            for (unsigned i = 0; i < count; ++i) fields.list.push_back(alloc_or_die(size));
        }
        handed_out.insert(handed_out.end(), fields.list.begin(), fields.list.end());
        const unsigned roll = rng() % 10;
        if (roll == 0 && others.size() < 12) {
            others.push_back(alloc_or_die(other_sizes[rng() % other_sizes.size()]));
            handed_out.push_back(others.back());
        } else if (roll == 1 && !others.empty()) {
            const std::size_t pick = rng() % others.size();
            release_block(others[pick]);
            others.erase(others.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        if (by_runs) {
            give_back_record_blocks(fields, size);
        } else {
            for (std::size_t i = fields.list.size(); i-- > 0;) release_block(fields.list[i]);
        }
    }
    for (int i = 0; i < 40; ++i) handed_out.push_back(alloc_or_die(i % 2 == 0 ? 128 : 700));
    return handed_out;
}

TEST(HeapTest, FieldBlockRunsHandOutTheSameBlocksAsSingleOnes) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<addr> single = run_record_script(false, seed);
        const std::vector<addr> runs = run_record_script(true, seed);
        EXPECT_GT(single.size(), 10000u);
        EXPECT_EQ(single, runs) << "seed " << seed;
    }
}

// A heap with room at its top for exactly `blocks` blocks of 128 bytes and
// `spare` bytes more, its free lists empty.
addr leave_room_at_top(unsigned blocks, unsigned spare) {
    reset_heap();
    const unsigned filler = heap_bytes - blocks * 128 - spare;
    const addr first = alloc_or_die(filler);
    EXPECT_EQ(first, layout::heap_base);
    return static_cast<addr>(first + filler);
}

TEST(HeapTest, ARunIsTakenOnlyWhereEveryBlockFitsAtTheTop) {
    const addr top = leave_room_at_top(5, 100);
    EXPECT_EQ(alloc_block_run(128, 6), null_addr);  // one block too many: nothing is taken
    EXPECT_EQ(alloc_block_run(128, 5), top);
    EXPECT_EQ(alloc_or_die(100), top + 5 * 128);  // the spare bytes after the run
}

TEST(HeapTest, ARunIsNotTakenWhileABlockOfItsSizeIsFree) {
    reset_heap();
    const addr a = alloc_or_die(128);
    alloc_or_die(10);
    release_block(a);
    EXPECT_EQ(alloc_block_run(128, 2), null_addr);
    EXPECT_NE(alloc_block_run(40, 2), null_addr);  // another size has no free block
}

TEST(HeapTest, AnOpenRunIsWrittenOutForTheNextOperation) {
    reset_heap();
    const addr run = alloc_block_run(128, 3);
    ASSERT_NE(run, null_addr);
    EXPECT_EQ(alloc_or_die(7), run + 3 * 128);  // the run's blocks stay taken
    release_block(static_cast<addr>(run + 128));
    EXPECT_EQ(alloc_or_die(128), run + 128);  // and each is a block of its own
    release_block_run(run, 128, 3);  // last first onto the free list, as single releases go
    EXPECT_EQ(alloc_or_die(128), run);
    EXPECT_EQ(alloc_or_die(128), run + 128);
    EXPECT_EQ(alloc_or_die(128), run + 256);
}

TEST(HeapDeathTest, AfterARunThatFillsTheTopTheNextBlockIsOutOfMemory) {
    const addr top = leave_room_at_top(4, 60);
    EXPECT_EQ(alloc_block_run(128, 4), top);
    EXPECT_EXIT(alloc_or_die(61), ::testing::ExitedWithCode(5), "out of memory");
}

TEST(HeapDeathTest, ARequestLargerThanTheHeapIsOutOfMemory) {
    reset_heap();
    EXPECT_EXIT(alloc_or_die(heap_bytes + 1), ::testing::ExitedWithCode(5), "^ out of memory\n$");
}

TEST(HeapDeathTest, AFullHeapIsOutOfMemory) {
    reset_heap();
    EXPECT_EXIT(
        {
            for (unsigned i = 0; i < heap_bytes / 128; ++i) alloc_or_die(128);
            alloc_or_die(1);
        },
        ::testing::ExitedWithCode(5), "out of memory");
}

TEST(HeapDeathTest, LiveFragmentsThatCannotHoldTheRequestAreOutOfMemory) {
    reset_heap();
    EXPECT_EXIT(
        {
            std::vector<addr> blocks;
            for (unsigned i = 0; i < heap_bytes / 128; ++i) blocks.push_back(alloc_or_die(128));
            for (std::size_t i = 0; i < blocks.size(); i += 2) release_block(blocks[i]);
            alloc_or_die(129);  // every free piece is 128 bytes, between live ones
        },
        ::testing::ExitedWithCode(5), "out of memory");
}

}  // namespace
}  // namespace qorn
