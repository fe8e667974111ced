// The inspector's view of the bridge's register block: the process-wide
// pointers to it and the accessors through which every decoder reads and
// writes it with the byte-order rule.
#ifndef PAGES_TSI148_H
#define PAGES_TSI148_H

#include <cstdint>

#include "tsi148_registers.h"

// Address of the register block, filled by VME_Tsi148Map at start-up.
extern unsigned long long tsibase;
// The pointer through which every decoder reaches the registers.
extern Tsi148Registers *tsi;

// Read or write a register of the block at *tsi with the byte-order rule.
uint32_t reg_read(const reg32 &reg);
void reg_write(reg32 &reg, uint32_t value);
// The same for a byte offset (a multiple of 4, at most 0xFFC).
uint32_t reg_read_at(uint32_t offset);
void reg_write_at(uint32_t offset, uint32_t value);
// The byte offset of a register of the block at *tsi.
uint32_t reg_offset(const reg32 &reg);

#endif
