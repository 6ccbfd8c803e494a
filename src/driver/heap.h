// Whole-record heap calls for the field blocks: the blocks of one record
// are taken and given back in one call each, so the per-block work stays
// inline in the heap instead of one call per field.
#pragma once

#include "types.h"

namespace qorn {

// blocks[0] to blocks[count - 1] become blocks of `size` bytes, taken in
// that order exactly as count calls of alloc_or_die(size) would take them.
void alloc_blocks(unsigned size, addr* blocks, unsigned count);

// Releases blocks[count - 1] down to blocks[0], exactly as release_block
// on each of them in that order would.
void release_blocks(const addr* blocks, unsigned count);

}  // namespace qorn
