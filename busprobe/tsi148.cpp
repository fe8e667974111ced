/*
 * Reads and writes bridge registers by reference or byte offset, both ending in one 32-bit access
 * through tsi, which must be set first.
 */
#include "tsi148.h"

unsigned long long tsibase;
Tsi148Registers *tsi;

unsigned int bswap(unsigned int value)
{
    // 0x12345678 becomes 0x78563412; a second pass restores it, so reads and writes share this
    // function.
    return ((value & 0x000000ffu) << 24) | ((value & 0x0000ff00u) << 8) |
           ((value & 0x00ff0000u) >> 8) | ((value & 0xff000000u) >> 24);
}

static reg32 &word_at(uint32_t offset)
{
    return reinterpret_cast<reg32 *>(tsi)[offset / 4];
}

uint32_t reg_read_at(uint32_t offset)
{
    uint32_t raw = word_at(offset);  // one 32-bit load from the hardware
    return offset >= kTsi148ReversedFrom ? bswap(raw) : raw;
}

void reg_write_at(uint32_t offset, uint32_t value)
{
    word_at(offset) = offset >= kTsi148ReversedFrom ? bswap(value) : value;
}

static uint32_t offset_of(const reg32 &reg)
{
    // Counted in bytes, so outbound[1].otsal gives 0x124; reg must lie inside the block at tsi.
    return static_cast<uint32_t>(reinterpret_cast<const volatile char *>(&reg) -
                                 reinterpret_cast<const volatile char *>(tsi));
}

uint32_t reg_read(const reg32 &reg) { return reg_read_at(offset_of(reg)); }

void reg_write(reg32 &reg, uint32_t value) { reg_write_at(offset_of(reg), value); }
