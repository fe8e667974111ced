// Stores to the bridge's register block, answered as the chip answers them:
// each register's access rule decides what the store leaves, and what the
// store sets off (the exception capture released, say) happens at the
// store. Loads stay plain reads of the block as stored.
#ifndef VBXSIM_REGISTER_STORE_H
#define VBXSIM_REGISTER_STORE_H

#include <cstddef>
#include <cstdint>

#include "board.h"

namespace vbxsim {

// A store of `size` bytes (in memory order, as a plain store moves them) at
// byte `offset` of the block; it may cover parts of several registers.
void store_to_block(Board &b, uint32_t offset, const uint8_t *bytes, uint32_t size);

// Make the program's stores to `length` bytes mapped at `address` (mapped
// without write access), which show the block from `block_offset` on, go
// through store_to_block as they are made. False when they cannot be trapped.
bool trap_block_stores(void *address, size_t length, uint32_t block_offset);

// Whether `length` bytes at `file_offset` of the state file lie in the block.
bool in_register_block(uint64_t file_offset, uint64_t length);

}  // namespace vbxsim

#endif
