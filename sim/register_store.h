// The bridge's register block in the board: its words as stored, its
// registers as the inspector decodes them, and stores answered as the chip
// answers them: each register's access rule decides what a store leaves,
// and what the store sets off (the exception capture released, say)
// happens at the store. Loads stay plain reads of the block as stored.
#ifndef VBXSIM_REGISTER_STORE_H
#define VBXSIM_REGISTER_STORE_H

#include <cstddef>
#include <cstdint>

#include "board.h"

namespace vbxsim {

// Bridge register at a byte offset (a multiple of 4, at most 0xFFC), as the
// inspector decodes it: after the byte-order rule.
uint32_t register_read(const Board &b, uint32_t offset);
// The simulator's own setting of a register, which no access rule limits.
void register_write(Board &b, uint32_t offset, uint32_t value);
// The same word as a plain load or store from the mapped block gives it.
uint32_t register_raw(const Board &b, uint32_t offset);
void register_raw_write(Board &b, uint32_t offset, uint32_t raw);

// A store to the register at `offset` as the chip answers it: the bytes of
// `raw` under `raw_lanes` (whole bytes), both as the word lies in the
// block, through the register's access rule. No trace line.
void register_store(Board &b, uint32_t offset, uint32_t raw, uint32_t raw_lanes);

// A store of `size` bytes (in memory order, as a plain store moves them) at
// byte `offset` of the block; it may cover parts of several registers.
// With register tracing on, each register stored to gets a trace line.
void store_to_block(Board &b, uint32_t offset, const uint8_t *bytes, uint32_t size);

// An event of the interrupt `sources` (ints bits): each sets its ints bit
// where inten enables it, until a store to intc clears it.
void raise_interrupt(Board &b, uint32_t sources);

// Whether `length` bytes at `file_offset` of the state file lie in the block.
bool in_register_block(uint64_t file_offset, uint64_t length);

}  // namespace vbxsim

#endif
