// VMEbus address modifiers: the address space and the AM code of a cycle
// as an outbound window's attributes (otat) select them.
#ifndef VBX_VME_MODIFIERS_H
#define VBX_VME_MODIFIERS_H

#include <cstdint>

#include "tsi148_registers.h"

// An outbound window's start, end and translation offset count in 64 KiB
// blocks: their low 16 bits are not address bits, and the window takes in
// the whole block its end names.
constexpr uint64_t kOutboundBlock = 0x10000;
constexpr uint64_t kOutboundAddressMask = ~(kOutboundBlock - 1);

// The spaces an outbound window reaches by its AMODE field; the other
// codes (A64, CR/CSR, user-defined) are none here.
enum class OutboundSpace : uint32_t { kA16, kA24, kA32 };

struct OutboundModifier {
    uint32_t amode;  // otat & kOtatAmMask
    OutboundSpace space;
    uint32_t am_base;  // AM code of a non-privileged data cycle, less its low two bits
};
constexpr OutboundModifier kOutboundModifiers[] = {
    {kOtatAmA16, OutboundSpace::kA16, 0x28},
    {kOtatAmA24, OutboundSpace::kA24, 0x38},
    {kOtatAmA32, OutboundSpace::kA32, 0x08},
};

// The AM code of a cycle: +4 supervisory, low bits 2 program or 1 data.
constexpr uint32_t kAmSupervisory = 0x4;
constexpr uint32_t kAmProgram = 0x2;
constexpr uint32_t kAmData = 0x1;

inline const OutboundModifier *outbound_modifier(uint32_t otat)
{
    for (const OutboundModifier &m : kOutboundModifiers)
        if (m.amode == (otat & kOtatAmMask))
            return &m;
    return nullptr;
}

inline uint32_t outbound_am_code(const OutboundModifier &m, uint32_t otat)
{
    return m.am_base | (otat & kOtatSupervisor ? kAmSupervisory : 0) |
           (otat & kOtatProgram ? kAmProgram : kAmData);
}


#endif
