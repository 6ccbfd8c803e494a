// The heap inside the data space. Its bookkeeping lives in host tables
// outside the data space, so no store of a program can damage it.
#pragma once

#include "types.h"

namespace qorn {

// Blocks are never null and their contents are undefined.
addr alloc_or_die(unsigned size);
void release_block(addr block);
// Empties the heap (program start).
void reset_heap();

// Whole-record calls for the field blocks: the blocks of one record are
// taken and given back in one call each, so the per-block work stays
// inline in the heap instead of one call per field.
//
// blocks[0] to blocks[count - 1] become blocks of `size` bytes, taken in
// that order exactly as count calls of alloc_or_die(size) would take them.
void alloc_blocks(unsigned size, addr* blocks, unsigned count);

// Releases blocks[count - 1] down to blocks[0], exactly as release_block
// on each of them in that order would.
void release_blocks(const addr* blocks, unsigned count);

// The field blocks of a record as one run: `count` blocks of `size` bytes
// (from 1 to 256), one after the other from the address returned, exactly
// as count calls of alloc_or_die(size) would hand them out, when those
// calls would all carve their blocks from the top; else null_addr, and
// nothing is taken. The heap keeps such a run open, and writes nothing of
// it into its tables, until another heap operation comes; released before
// that, it costs nothing at all.
addr alloc_block_run(unsigned size, unsigned count);

// Releases the blocks of a run from the last down to the first, exactly as
// release_block on each of them in that order would.
void release_block_run(addr base, unsigned size, unsigned count);

// Whether alloc_block_run(size, count) would hand out a run now, with no
// run or list open; takes nothing.
bool block_run_fits(unsigned size, unsigned count);

}  // namespace qorn
