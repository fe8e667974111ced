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

// What the AM codes of the VMEbus standard's cycles name; 0x10..0x1F are
// user-defined, every other code is reserved.
struct AmCodeName {
    uint32_t am_code;
    const char *name;
};
constexpr AmCodeName kAmCodeNames[] = {
    {0x00, "A64 MBLT"},
    {0x01, "A64 single"},
    {0x03, "A64 BLT"},
    {0x04, "A64 lock"},
    {0x05, "A32 lock"},
    {0x08, "A32 non-privileged MBLT"},
    {0x09, "A32 non-privileged data"},
    {0x0A, "A32 non-privileged program"},
    {0x0B, "A32 non-privileged BLT"},
    {0x0C, "A32 supervisory MBLT"},
    {0x0D, "A32 supervisory data"},
    {0x0E, "A32 supervisory program"},
    {0x0F, "A32 supervisory BLT"},
    {0x20, "2eVME 6U"},
    {0x21, "2eVME 3U"},
    {0x29, "A16 non-privileged"},
    {0x2C, "A16 lock"},
    {0x2D, "A16 supervisory"},
    {0x2F, "CR/CSR"},
    {0x32, "A24 lock"},
    {0x38, "A24 non-privileged MBLT"},
    {0x39, "A24 non-privileged data"},
    {0x3A, "A24 non-privileged program"},
    {0x3B, "A24 non-privileged BLT"},
    {0x3C, "A24 supervisory MBLT"},
    {0x3D, "A24 supervisory data"},
    {0x3E, "A24 supervisory program"},
    {0x3F, "A24 supervisory BLT"},
};
constexpr uint32_t kAmUserDefinedFirst = 0x10, kAmUserDefinedLast = 0x1F;

inline const char *am_code_name(uint32_t am_code)
{
    for (const AmCodeName &entry : kAmCodeNames)
        if (entry.am_code == am_code)
            return entry.name;
    if (am_code >= kAmUserDefinedFirst && am_code <= kAmUserDefinedLast)
        return "user-defined";
    return "reserved";
}

#endif
