// Bit fields of a 32-bit register value, named by their mask: the one
// helper that every decoder and the simulator take fields apart with.
#ifndef BRIDGE_BIT_FIELD_H
#define BRIDGE_BIT_FIELD_H

#include <cstdint>

// The mask of bits hi..lo.
constexpr uint32_t field_mask(unsigned hi, unsigned lo)
{
    return (0xffffffffu >> (31 - (hi - lo))) << lo;
}

// Lowest and highest bit of a (non-zero) mask.
constexpr unsigned field_low_bit(uint32_t mask)
{
    return static_cast<unsigned>(__builtin_ctz(mask));
}
constexpr unsigned field_high_bit(uint32_t mask)
{
    return 31 - static_cast<unsigned>(__builtin_clz(mask));
}

// The field under `mask`, shifted down to bit 0.
constexpr uint32_t field_value(uint32_t value, uint32_t mask)
{
    return (value & mask) >> field_low_bit(mask);
}

// `field` moved up into the place of `mask` (bits beyond it dropped).
constexpr uint32_t field_place(uint32_t mask, uint32_t field)
{
    return (field << field_low_bit(mask)) & mask;
}

#endif
