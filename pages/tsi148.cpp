/*
 * Turns register references into byte offsets from tsi and passes them to tsi148_read and
 * tsi148_write.
 */
#include "tsi148.h"

unsigned long long tsibase;
Tsi148Registers *tsi;

uint32_t reg_read_at(uint32_t offset)
{
    return tsi148_read(tsi, offset);
}

void reg_write_at(uint32_t offset, uint32_t value)
{
    tsi148_write(tsi, offset, value);
}

uint32_t reg_offset(const reg32 &reg)
{
    // Char pointers make the difference count bytes; reg must lie within *tsi.
    return static_cast<uint32_t>(reinterpret_cast<const volatile char *>(&reg) -
                                 reinterpret_cast<const volatile char *>(tsi));
}

uint32_t reg_read(const reg32 &reg)
{
    return reg_read_at(reg_offset(reg));
}

void reg_write(reg32 &reg, uint32_t value)
{
    reg_write_at(reg_offset(reg), value);
}
