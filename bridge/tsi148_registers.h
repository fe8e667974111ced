// The Tsi148 bridge's 4 KiB register block: its layout, the byte-order
// rule, the list of every register that the tool set names, and the bits
// of the registers that more than one program reads or writes.
//
// Offsets 0x000-0x0FF (the PCI configuration header) hold their values in
// the processor's byte order; every register from 0x100 up holds its value
// byte-reversed. All bit definitions below count in the value after that
// rule.
#ifndef BRIDGE_TSI148_REGISTERS_H
#define BRIDGE_TSI148_REGISTERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bit_field.h"

// ---- the register list ----------------------------------------------------

// Every register that the tool set names, in ascending offset:
//   REG(name, offset)       a register of the block
//   OUT(name, offset)       a register of each outbound window, by its
//                           offset inside the window's group
//   IN(name, offset)        the same for each inbound window
// The record's layout checks, the name table and vbxsnapshot's capture list
// are all made from this list. A per-register property (an access rule, say)
// goes in as a further column here, or as a table built from this list.
#define TSI148_REGISTER_LIST(REG, OUT, IN) \
    REG(devi_veni, 0x000)           /* PCI device and vendor identification */ \
    REG(stat_cmmd, 0x004)           /* PCI status and command */ \
    REG(clas_revi, 0x008)           /* class code and revision (low byte: chip revision) */ \
    REG(head_mlat_clsz, 0x00C)      /* header type, latency timer, cache line size */ \
    REG(mbarl, 0x010)               /* register space base address, low word */ \
    REG(mbaru, 0x014)               /* register space base address, high word */ \
    REG(mxla_mngn_intp_intl, 0x03C) /* max latency, min grant, interrupt pin and line */ \
    REG(pcixstat, 0x044)            /* PCI-X status */ \
    OUT(otsau, 0x00)                /* start address, upper word */ \
    OUT(otsal, 0x04)                /* start address, lower word */ \
    OUT(oteau, 0x08)                /* end address, upper word */ \
    OUT(oteal, 0x0C)                /* end address, lower word */ \
    OUT(otofu, 0x10)                /* translation offset, upper word */ \
    OUT(otofl, 0x14)                /* translation offset, lower word */ \
    OUT(otbs, 0x18)                 /* 2eSST broadcast select */ \
    OUT(otat, 0x1C)                 /* attributes */ \
    REG(vmctrl, 0x234)              /* VMEbus master control */ \
    REG(vctrl, 0x238)               /* VMEbus control */ \
    REG(vstat, 0x23C)               /* VMEbus status */ \
    REG(pcsr, 0x240)                /* PCI control and status */ \
    REG(vmefl, 0x250)               /* VMEbus filter */ \
    REG(veau, 0x260)                /* VMEbus exception address, upper word */ \
    REG(veal, 0x264)                /* VMEbus exception address, lower word */ \
    REG(veat, 0x268)                /* VMEbus exception attributes */ \
    REG(edpau, 0x270)               /* PCI error diagnostic address, upper word */ \
    REG(edpal, 0x274)               /* PCI error diagnostic address, lower word */ \
    REG(edpxa, 0x278)               /* PCI-X error diagnostic attribute */ \
    REG(edpxs, 0x27C)               /* PCI-X error diagnostic split completion */ \
    REG(edpat, 0x280)               /* PCI error diagnostic attributes */ \
    IN(itsau, 0x00)                 /* start address, upper word */ \
    IN(itsal, 0x04)                 /* start address, lower word */ \
    IN(iteau, 0x08)                 /* end address, upper word */ \
    IN(iteal, 0x0C)                 /* end address, lower word */ \
    IN(itofu, 0x10)                 /* translation offset, upper word */ \
    IN(itofl, 0x14)                 /* translation offset, lower word */ \
    IN(itat, 0x18)                  /* attributes */ \
    REG(gbau, 0x400)                /* VMEbus base address of the register image, upper */ \
    REG(gbal, 0x404)                /* VMEbus base address of the register image, lower */ \
    REG(gcsrat, 0x408)              /* attributes of that image */ \
    REG(cbau, 0x40C)                /* combined register group base address, upper */ \
    REG(cbal, 0x410)                /* combined register group base address, lower */ \
    REG(crgat, 0x414)               /* combined register group attributes */ \
    REG(crat, 0x420)                /* CR/CSR space attributes */ \
    REG(vicr, 0x440)                /* VMEbus interrupt control */ \
    REG(inten, 0x448)               /* interrupt enable */ \
    REG(inteo, 0x44C)               /* interrupt enable out */ \
    REG(ints, 0x450)                /* interrupt status */ \
    REG(intm1, 0x458)               /* interrupt map 1 */ \
    REG(intm2, 0x45C)               /* interrupt map 2 */ \
    REG(dctl0, 0x500)               /* DMA control */ \
    REG(dsta0, 0x504)               /* DMA status */ \
    REG(dcsau0, 0x508)              /* current source address, upper */ \
    REG(dcsal0, 0x50C)              /* current source address, lower */ \
    REG(dcdau0, 0x510)              /* current destination address, upper */ \
    REG(dcdal0, 0x514)              /* current destination address, lower */ \
    REG(dclau0, 0x518)              /* current linked-list address, upper */ \
    REG(dclal0, 0x51C)              /* current linked-list address, lower */ \
    REG(dsau0, 0x520)               /* initial source address, upper */ \
    REG(dsal0, 0x524)               /* initial source address, lower */ \
    REG(ddau0, 0x528)               /* initial destination address, upper */ \
    REG(ddal0, 0x52C)               /* initial destination address, lower */ \
    REG(dsat0, 0x530)               /* source attributes */ \
    REG(ddat0, 0x534)               /* destination attributes */ \
    REG(dnlau0, 0x538)              /* initial linked-list address, upper */ \
    REG(dnlal0, 0x53C)              /* initial linked-list address, lower (bit 0: last element) */ \
    REG(dcnt0, 0x540)               /* byte count */ \
    REG(ddbs0, 0x544)               /* 2eSST broadcast select */ \
    REG(devi_veni_2, 0x600)         /* device and vendor identification, second copy */ \
    REG(gctrl, 0x604)               /* global control (reset, SYSFAIL, slot, revision) */ \
    REG(csrbcr, 0xFF4)              /* CR/CSR bit clear */ \
    REG(csrbsr, 0xFF8)              /* CR/CSR bit set */ \
    REG(cbar, 0xFFC)                /* CR/CSR base address */

// ---- the layout record ----------------------------------------------------

using reg32 = volatile uint32_t;

// One outbound window (PCI to VMEbus), eight registers at 0x100 + 0x20 * n.
struct Tsi148Outbound {
    reg32 otsau, otsal, oteau, oteal, otofu, otofl, otbs, otat;
};

// One inbound window (VMEbus to PCI), seven registers at 0x300 + 0x20 * n.
struct Tsi148Inbound {
    reg32 itsau, itsal, iteau, iteal, itofu, itofl, itat;
    reg32 unused;
};

constexpr unsigned kTsi148Windows = 8;  // of each direction

struct Tsi148Registers {
    reg32 devi_veni;
    reg32 stat_cmmd;
    reg32 clas_revi;
    reg32 head_mlat_clsz;
    reg32 mbarl;
    reg32 mbaru;
    reg32 gap_018[9];
    reg32 mxla_mngn_intp_intl;
    reg32 gap_040;
    reg32 pcixstat;
    reg32 gap_048[46];
    Tsi148Outbound outbound[kTsi148Windows];
    reg32 gap_200[13];
    reg32 vmctrl;
    reg32 vctrl;
    reg32 vstat;
    reg32 pcsr;
    reg32 gap_244[3];
    reg32 vmefl;
    reg32 gap_254[3];
    reg32 veau;
    reg32 veal;
    reg32 veat;
    reg32 gap_26c;
    reg32 edpau;
    reg32 edpal;
    reg32 edpxa;
    reg32 edpxs;
    reg32 edpat;
    reg32 gap_284[31];
    Tsi148Inbound inbound[kTsi148Windows];
    reg32 gbau;
    reg32 gbal;
    reg32 gcsrat;
    reg32 cbau;
    reg32 cbal;
    reg32 crgat;
    reg32 gap_418[2];
    reg32 crat;
    reg32 gap_424[7];
    reg32 vicr;
    reg32 gap_444;
    reg32 inten;
    reg32 inteo;
    reg32 ints;
    reg32 gap_454;
    reg32 intm1;
    reg32 intm2;
    reg32 gap_460[40];
    reg32 dctl0;
    reg32 dsta0;
    reg32 dcsau0;
    reg32 dcsal0;
    reg32 dcdau0;
    reg32 dcdal0;
    reg32 dclau0;
    reg32 dclal0;
    reg32 dsau0;
    reg32 dsal0;
    reg32 ddau0;
    reg32 ddal0;
    reg32 dsat0;
    reg32 ddat0;
    reg32 dnlau0;
    reg32 dnlal0;
    reg32 dcnt0;
    reg32 ddbs0;
    reg32 gap_548[46];
    reg32 devi_veni_2;
    reg32 gctrl;
    reg32 gap_608[635];
    reg32 csrbcr;
    reg32 csrbsr;
    reg32 cbar;
};

constexpr uint32_t kTsi148BlockSize = 0x1000;
constexpr uint32_t kTsi148OutboundBase = 0x100;
constexpr uint32_t kTsi148InboundBase = 0x300;
constexpr uint32_t kTsi148WindowStride = 0x20;

static_assert(sizeof(Tsi148Registers) == kTsi148BlockSize);
static_assert(sizeof(Tsi148Outbound) == kTsi148WindowStride);
static_assert(sizeof(Tsi148Inbound) == kTsi148WindowStride);
static_assert(offsetof(Tsi148Registers, outbound) == kTsi148OutboundBase);
static_assert(offsetof(Tsi148Registers, inbound) == kTsi148InboundBase);

#define TSI148_CHECK_REG(name, offset) \
    static_assert(offsetof(Tsi148Registers, name) == (offset), #name);
#define TSI148_CHECK_OUT(name, offset) \
    static_assert(offsetof(Tsi148Outbound, name) == (offset), #name);
#define TSI148_CHECK_IN(name, offset) \
    static_assert(offsetof(Tsi148Inbound, name) == (offset), #name);
TSI148_REGISTER_LIST(TSI148_CHECK_REG, TSI148_CHECK_OUT, TSI148_CHECK_IN)
#undef TSI148_CHECK_REG
#undef TSI148_CHECK_OUT
#undef TSI148_CHECK_IN

// ---- the name table -------------------------------------------------------

enum class Tsi148Group : uint8_t { kBlock, kOutbound, kInbound };

// An entry of the list: for a window register, `offset` counts from the
// start of the window's group and the name has no window number.
struct Tsi148Register {
    const char *name;
    uint32_t offset;
    Tsi148Group group;
};

#define TSI148_ENTRY_REG(name, offset) {#name, offset, Tsi148Group::kBlock},
#define TSI148_ENTRY_OUT(name, offset) {#name, offset, Tsi148Group::kOutbound},
#define TSI148_ENTRY_IN(name, offset) {#name, offset, Tsi148Group::kInbound},
inline constexpr Tsi148Register kTsi148RegisterList[] = {
    TSI148_REGISTER_LIST(TSI148_ENTRY_REG, TSI148_ENTRY_OUT, TSI148_ENTRY_IN)};
#undef TSI148_ENTRY_REG
#undef TSI148_ENTRY_OUT
#undef TSI148_ENTRY_IN

// A register of the block by its offset, window registers once per window
// with the window's number after the name ("otat3").
struct Tsi148NamedRegister {
    uint32_t offset;
    std::string name;
};

// Every named register of the block, in ascending offset.
std::vector<Tsi148NamedRegister> tsi148_named_registers();

// The name of the register at `offset`, or "" where the list names none.
std::string tsi148_register_name(uint32_t offset);

// ---- the byte-order rule --------------------------------------------------

// The 32-bit byte reversal.
constexpr uint32_t bswap(uint32_t value)
{
    return ((value & 0x000000ffu) << 24) | ((value & 0x0000ff00u) << 8) |
           ((value & 0x00ff0000u) >> 8) | ((value & 0xff000000u) >> 24);
}

// Offsets from this one up hold their values byte-reversed.
constexpr uint32_t kTsi148ReversedFrom = 0x100;

// The word held at `offset` turned into the value it stands for, or back:
// the rule is its own inverse.
constexpr uint32_t tsi148_byte_order(uint32_t offset, uint32_t word)
{
    return offset >= kTsi148ReversedFrom ? bswap(word) : word;
}

// Read or write the register at a byte offset (a multiple of 4, at most
// 0xFFC) of the block at `block`, each with one 32-bit access.
uint32_t tsi148_read(const volatile void *block, uint32_t offset);
void tsi148_write(volatile void *block, uint32_t offset, uint32_t value);

// ---- bits -----------------------------------------------------------------
//
// Per register: a flag as its bit, a field as its mask, and the field's
// named values at the field's own position.

// mbarl, 0x010: register space base address, low word. The block decodes
// 4 KiB, so the low 12 bits are flag bits, not address.
constexpr uint32_t kMbarlAddressMask = 0xFFFFF000u;

// otat, 0x11C + 0x20 * n: outbound window attributes
constexpr uint32_t kOtatEnable = 1u << 31;
constexpr uint32_t kOtatPrefetchDisable = 1u << 22;  // MRPFD
constexpr uint32_t kOtatPrefetchSizeMask = 0x3u << 16;
constexpr uint32_t kOtat2eSSTRateMask = 0x7u << 11;
constexpr uint32_t kOtatTransferModeMask = 0x7u << 8;
constexpr uint32_t kOtatTransferSingle = 0x0u << 8;
constexpr uint32_t kOtatDataWidthMask = 0x3u << 6;
constexpr uint32_t kOtatDataWidth16 = 0x0u << 6;
constexpr uint32_t kOtatDataWidth32 = 0x1u << 6;
constexpr uint32_t kOtatSupervisor = 1u << 5;
constexpr uint32_t kOtatProgram = 1u << 4;
constexpr uint32_t kOtatAmMask = 0xFu << 0;
constexpr uint32_t kOtatAmA16 = 0x0u << 0;
constexpr uint32_t kOtatAmA24 = 0x1u << 0;
constexpr uint32_t kOtatAmA32 = 0x2u << 0;

// veat, 0x268: VMEbus exception attributes, the capture of the last cycle
// that ended in an error
constexpr uint32_t kVeatHeld = 1u << 31;      // a capture is held
constexpr uint32_t kVeatOverflow = 1u << 30;  // a further error came while held
constexpr uint32_t kVeatRearm = 1u << 29;     // written alone: release the capture
constexpr uint32_t kVeat2eOddTermination = 1u << 21;
constexpr uint32_t kVeat2eSlaveTermination = 1u << 20;
constexpr uint32_t kVeatBerr = 1u << 19;
constexpr uint32_t kVeatLword = 1u << 18;
constexpr uint32_t kVeatWrite = 1u << 17;
constexpr uint32_t kVeatIack = 1u << 16;
constexpr uint32_t kVeatDs1 = 1u << 15;
constexpr uint32_t kVeatDs0 = 1u << 14;
constexpr uint32_t kVeatAmMask = 0x3Fu << 8;
constexpr uint32_t kVeatXamMask = 0xFFu << 0;

// itat, 0x318 + 0x20 * n: inbound window attributes
constexpr uint32_t kItatEnable = 1u << 31;
constexpr uint32_t kItatThreshold = 1u << 18;
constexpr uint32_t kItatFifoSizeMask = 0x3u << 16;
constexpr uint32_t kItat2eSSTRateMask = 0x7u << 12;
constexpr uint32_t kItatBroadcast = 1u << 11;
constexpr uint32_t kItat2eSST = 1u << 10;
constexpr uint32_t kItat2eVME = 1u << 9;
constexpr uint32_t kItatMblt = 1u << 8;
constexpr uint32_t kItatBlt = 1u << 7;
constexpr uint32_t kItatSpaceMask = 0x7u << 4;
constexpr uint32_t kItatSupervisor = 1u << 3;
constexpr uint32_t kItatUser = 1u << 2;
constexpr uint32_t kItatProgram = 1u << 1;
constexpr uint32_t kItatData = 1u << 0;

// gcsrat, 0x408: attributes of the VMEbus image of the bridge's registers
constexpr uint32_t kGcsratEnable = 1u << 7;
constexpr uint32_t kGcsratSpaceMask = 0x7u << 4;
constexpr uint32_t kGcsratSupervisor = 1u << 3;
constexpr uint32_t kGcsratUser = 1u << 2;
constexpr uint32_t kGcsratProgram = 1u << 1;
constexpr uint32_t kGcsratData = 1u << 0;

// cbal, 0x410: combined register group base address, lower word. The
// image is one register block, so its base is block-aligned.
constexpr uint32_t kCbalAddressMask = ~(kTsi148BlockSize - 1);

// crgat, 0x414: combined register group attributes (bit 6 is reserved)
constexpr uint32_t kCrgatEnable = 1u << 7;
constexpr uint32_t kCrgatSpaceMask = 0x3u << 4;
constexpr uint32_t kCrgatSpaceA16 = 0x0u << 4;
constexpr uint32_t kCrgatSpaceA24 = 0x1u << 4;
constexpr uint32_t kCrgatSpaceA32 = 0x2u << 4;
constexpr uint32_t kCrgatSpaceA64 = 0x3u << 4;
constexpr uint32_t kCrgatSupervisor = 1u << 3;
constexpr uint32_t kCrgatUser = 1u << 2;
constexpr uint32_t kCrgatProgram = 1u << 1;
constexpr uint32_t kCrgatData = 1u << 0;

// cbar, 0xFFC: CR/CSR base address. Bits 7:3 are address bits 23:19 of
// the CR/CSR image (512 KiB slots).
constexpr uint32_t kCbarSlotMask = 0x1Fu << 3;
constexpr unsigned kCbarSlotAddressShift = 19;

#endif
