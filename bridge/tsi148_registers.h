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
//   REG(name, offset, access)   a register of the block
//   OUT(name, offset, access)   a register of each outbound window, by its
//                               offset inside the window's group
//   IN(name, offset, access)    the same for each inbound window
// `access` is how the register answers a store (the access rules below).
// The record's layout checks, the name table, the access table and
// vbxsnapshot's capture list are all made from this list.
// The list is a table in columns: the formatter leaves it as written.
// clang-format off
#define TSI148_REGISTER_LIST(REG, OUT, IN) \
    REG(devi_veni, 0x000, kReadOnly)                /* PCI device and vendor identification */ \
    REG(stat_cmmd, 0x004, kStatCmmdAccess)          /* PCI status and command */ \
    REG(clas_revi, 0x008, kReadOnly)                /* class code and revision (low byte: chip revision) */ \
    REG(head_mlat_clsz, 0x00C, kHeadMlatClszAccess) /* header type, latency timer, cache line size */ \
    REG(mbarl, 0x010, kMbarlAccess)                 /* register space base address, low word */ \
    REG(mbaru, 0x014, kPlain)                       /* register space base address, high word */ \
    REG(mxla_mngn_intp_intl, 0x03C, kMxlaAccess)    /* max latency, min grant, interrupt pin and line */ \
    REG(pcixstat, 0x044, kPcixstatAccess)           /* PCI-X status */ \
    OUT(otsau, 0x00, kPlain)                        /* start address, upper word */ \
    OUT(otsal, 0x04, kPlain)                        /* start address, lower word */ \
    OUT(oteau, 0x08, kPlain)                        /* end address, upper word */ \
    OUT(oteal, 0x0C, kPlain)                        /* end address, lower word */ \
    OUT(otofu, 0x10, kPlain)                        /* translation offset, upper word */ \
    OUT(otofl, 0x14, kPlain)                        /* translation offset, lower word */ \
    OUT(otbs, 0x18, kPlain)                         /* 2eSST broadcast select */ \
    OUT(otat, 0x1C, kPlain)                         /* attributes */ \
    REG(vmctrl, 0x234, kPlain)                      /* VMEbus master control */ \
    REG(vctrl, 0x238, kPlain)                       /* VMEbus control */ \
    REG(vstat, 0x23C, kVstatAccess)                 /* VMEbus status */ \
    REG(pcsr, 0x240, kPlain)                        /* PCI control and status */ \
    REG(vmefl, 0x250, kPlain)                       /* VMEbus filter */ \
    REG(veau, 0x260, kReadOnly)                     /* VMEbus exception address, upper word */ \
    REG(veal, 0x264, kReadOnly)                     /* VMEbus exception address, lower word */ \
    REG(veat, 0x268, kVeatAccess)                   /* VMEbus exception attributes */ \
    REG(edpau, 0x270, kReadOnly)                    /* PCI error diagnostic address, upper word */ \
    REG(edpal, 0x274, kReadOnly)                    /* PCI error diagnostic address, lower word */ \
    REG(edpxa, 0x278, kReadOnly)                    /* PCI-X error diagnostic attribute */ \
    REG(edpxs, 0x27C, kReadOnly)                    /* PCI-X error diagnostic split completion */ \
    REG(edpat, 0x280, kEdpatAccess)                 /* PCI error diagnostic attributes */ \
    IN(itsau, 0x00, kPlain)                         /* start address, upper word */ \
    IN(itsal, 0x04, kPlain)                         /* start address, lower word */ \
    IN(iteau, 0x08, kPlain)                         /* end address, upper word */ \
    IN(iteal, 0x0C, kPlain)                         /* end address, lower word */ \
    IN(itofu, 0x10, kPlain)                         /* translation offset, upper word */ \
    IN(itofl, 0x14, kPlain)                         /* translation offset, lower word */ \
    IN(itat, 0x18, kPlain)                          /* attributes */ \
    REG(gbau, 0x400, kPlain)                        /* VMEbus base address of the register image, upper */ \
    REG(gbal, 0x404, kPlain)                        /* VMEbus base address of the register image, lower */ \
    REG(gcsrat, 0x408, kPlain)                      /* attributes of that image */ \
    REG(cbau, 0x40C, kPlain)                        /* combined register group base address, upper */ \
    REG(cbal, 0x410, kPlain)                        /* combined register group base address, lower */ \
    REG(crgat, 0x414, kPlain)                       /* combined register group attributes */ \
    REG(crat, 0x420, kPlain)                        /* CR/CSR space attributes */ \
    REG(vicr, 0x440, kPlain)                        /* VMEbus interrupt control */ \
    REG(inten, 0x448, kPlain)                       /* interrupt enable */ \
    REG(inteo, 0x44C, kPlain)                       /* interrupt enable out */ \
    REG(ints, 0x450, kReadOnly)                     /* interrupt status */ \
    REG(intc, 0x454, kIntcAccess)                   /* interrupt clear (write-only) */ \
    REG(intm1, 0x458, kPlain)                       /* interrupt map 1 */ \
    REG(intm2, 0x45C, kPlain)                       /* interrupt map 2 */ \
    REG(dctl0, 0x500, kDctlAccess)                  /* DMA control */ \
    REG(dsta0, 0x504, kReadOnly)                    /* DMA status */ \
    REG(dcsau0, 0x508, kReadOnly)                   /* current source address, upper */ \
    REG(dcsal0, 0x50C, kReadOnly)                   /* current source address, lower */ \
    REG(dcdau0, 0x510, kReadOnly)                   /* current destination address, upper */ \
    REG(dcdal0, 0x514, kReadOnly)                   /* current destination address, lower */ \
    REG(dclau0, 0x518, kReadOnly)                   /* current linked-list address, upper */ \
    REG(dclal0, 0x51C, kReadOnly)                   /* current linked-list address, lower */ \
    REG(dsau0, 0x520, kPlain)                       /* initial source address, upper */ \
    REG(dsal0, 0x524, kPlain)                       /* initial source address, lower */ \
    REG(ddau0, 0x528, kPlain)                       /* initial destination address, upper */ \
    REG(ddal0, 0x52C, kPlain)                       /* initial destination address, lower */ \
    REG(dsat0, 0x530, kPlain)                       /* source attributes */ \
    REG(ddat0, 0x534, kPlain)                       /* destination attributes */ \
    REG(dnlau0, 0x538, kPlain)                      /* initial linked-list address, upper */ \
    REG(dnlal0, 0x53C, kPlain)                      /* initial linked-list address, lower (bit 0: last element) */ \
    REG(dcnt0, 0x540, kPlain)                       /* byte count */ \
    REG(ddbs0, 0x544, kPlain)                       /* 2eSST broadcast select */ \
    REG(devi_veni_2, 0x600, kReadOnly)              /* device and vendor identification, second copy */ \
    REG(gctrl, 0x604, kGctrlAccess)                 /* global control (reset, SYSFAIL, slot, revision) */ \
    REG(csrbcr, 0xFF4, kCsrbcrAccess)               /* CR/CSR bit clear */ \
    REG(csrbsr, 0xFF8, kCsrbsrAccess)               /* CR/CSR bit set */ \
    REG(cbar, 0xFFC, kPlain)                        /* CR/CSR base address */
// clang-format on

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
    reg32 intc;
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

#define TSI148_CHECK_REG(name, offset, access) \
    static_assert(offsetof(Tsi148Registers, name) == (offset), #name);
#define TSI148_CHECK_OUT(name, offset, access) \
    static_assert(offsetof(Tsi148Outbound, name) == (offset), #name);
#define TSI148_CHECK_IN(name, offset, access) \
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

#define TSI148_ENTRY_REG(name, offset, access) {#name, offset, Tsi148Group::kBlock},
#define TSI148_ENTRY_OUT(name, offset, access) {#name, offset, Tsi148Group::kOutbound},
#define TSI148_ENTRY_IN(name, offset, access) {#name, offset, Tsi148Group::kInbound},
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
// Per register, in offset order: a flag as its bit, a field as its mask,
// and the field's named values at the field's own position.

// devi_veni, 0x000 (and its copy devi_veni_2, 0x600): the bridge's PCI
// identification, device in the upper half, vendor in the lower.
constexpr uint32_t kDeviVeniVendorMask = 0xFFFFu << 0;
constexpr uint32_t kDeviVeniDeviceMask = 0xFFFFu << 16;
constexpr uint32_t kTsi148VendorId = 0x10E3;
constexpr uint32_t kTsi148DeviceId = 0x0148;
constexpr uint32_t kTsi148DeviVeni = field_place(kDeviVeniDeviceMask, kTsi148DeviceId) |
                                     field_place(kDeviVeniVendorMask, kTsi148VendorId);

// stat_cmmd, 0x004: PCI status in the upper half, command in the lower.
constexpr uint32_t kStatusHalfMask = 0xFFFFu << 16;
constexpr uint32_t kStatParityError = 1u << 31;  // detected parity error
constexpr uint32_t kStatSystemError = 1u << 30;  // signalled system error
constexpr uint32_t kStatMasterAbortReceived = 1u << 29;
constexpr uint32_t kStatTargetAbortReceived = 1u << 28;
constexpr uint32_t kStatTargetAbortSignalled = 1u << 27;
constexpr uint32_t kStatDataParityError = 1u << 24;  // master data parity error
constexpr uint32_t kStatErrorFlags = kStatParityError | kStatSystemError |
                                     kStatMasterAbortReceived | kStatTargetAbortReceived |
                                     kStatTargetAbortSignalled | kStatDataParityError;
constexpr uint32_t kStatInterruptStatus = 1u << 19;   // the function's INTx is asserted
constexpr uint32_t kCmmdInterruptDisable = 1u << 10;  // INTx held off, the status still set
constexpr uint32_t kCmmdBusMaster = 1u << 2;
constexpr uint32_t kCmmdMemorySpace = 1u << 1;

// clas_revi, 0x008: the chip's revision in the low byte. The inspector
// knows revision 1 and warns about any other.
constexpr uint32_t kClasReviRevisionMask = 0xFFu;
constexpr uint32_t kTsi148KnownRevision = 1;

// head_mlat_clsz, 0x00C
constexpr uint32_t kHeadBistTypeMask = 0xFFFFu << 16;  // BIST and header type
constexpr uint32_t kMlatTimerMask = 0xFFu << 8;        // master latency timer

// mbarl, 0x010: register space base address, low word. The block decodes
// 4 KiB, so the low 12 bits are flag bits, not address.
constexpr uint32_t kMbarlAddressMask = 0xFFFFF000u;

// mxla_mngn_intp_intl, 0x03C: max latency, min grant, interrupt pin, and
// the interrupt line in the low byte.
constexpr uint32_t kIntpPinMask = 0xFFu << 8;
constexpr uint32_t kIntpPinInta = 1;  // of the pin field: INTA
constexpr uint32_t kIntlLineMask = 0xFFu << 0;

// pcixstat, 0x044: PCI-X status, its split completion flags
constexpr uint32_t kPcixstatSplitErrorMessage = 1u << 29;  // received split completion error
constexpr uint32_t kPcixstatUnexpectedSplit = 1u << 19;
constexpr uint32_t kPcixstatSplitDiscarded = 1u << 18;
constexpr uint32_t kPcixstatErrorFlags =
    kPcixstatSplitErrorMessage | kPcixstatUnexpectedSplit | kPcixstatSplitDiscarded;

// otsal, oteal, otofl, 0x104/0x10C/0x114 + 0x20 * n: outbound windows have
// a 64 KiB granule, so the low 16 bits of these words are no address.
constexpr uint32_t kOutboundGranuleMask = 0xFFFFu << 0;

// otbs, 0x118 + 0x20 * n: 2eSST broadcast select, 20 bits
constexpr uint32_t kOtbsSelectMask = 0xFFFFFu << 0;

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

// vmctrl, 0x234: VMEbus master control
constexpr uint32_t kVmctrlTimeOffMask = 0x7u << 12;
constexpr uint32_t kVmctrlTimeOnMask = 0x7u << 8;
constexpr uint32_t kVmctrlReleaseModeMask = 0x3u << 3;
constexpr uint32_t kVmctrlFair = 1u << 2;
constexpr uint32_t kVmctrlRequestLevelMask = 0x3u << 0;

// vctrl, 0x238: VMEbus control
constexpr uint32_t kVctrlNoEarlyRelease = 1u << 20;
constexpr uint32_t kVctrlBroadcastIdMask = 0x1Fu << 8;  // 2eSST broadcast ID
constexpr uint32_t kVctrlArbiterTimeout = 1u << 7;      // 16 us arbiter time-out
constexpr uint32_t kVctrlRoundRobin = 1u << 6;          // arbitration mode
constexpr uint32_t kVctrlBusTimeoutMask = 0xFu << 0;

// vstat, 0x23C: VMEbus status
constexpr uint32_t kVstatClearPowerUpReset = 1u << 15;  // written 1: clears the status below
constexpr uint32_t kVstatPowerUpReset = 1u << 12;
constexpr uint32_t kVstatBoardFail = 1u << 11;
constexpr uint32_t kVstatSysfail = 1u << 10;
constexpr uint32_t kVstatAcfail = 1u << 9;
constexpr uint32_t kVstatSystemController = 1u << 8;  // slot 1 functions
constexpr uint32_t kVstatGaParity = 1u << 5;
constexpr uint32_t kVstatGaMask = 0x1Fu << 0;  // geographical address

// pcsr, 0x240: PCI control and status
constexpr uint32_t kPcsrSplitTimeoutMask = 0x7u << 24;  // split response time-out setting
constexpr uint32_t kPcsrMaxRetry = 1u << 17;            // maximum retry count enabled
constexpr uint32_t kPcsrSplitTimeoutSeen = 1u << 10;
constexpr uint32_t kPcsrDelayedTimeoutSeen = 1u << 9;
constexpr uint32_t kPcsrMaxRetryError = 1u << 8;
constexpr uint32_t kPcsrBus32 = 1u << 6;  // the PCI bus is 32 bits wide, not 64

// vmefl, 0x250: VMEbus filters
constexpr uint32_t kVmeflAckDelayMask = 0x3u << 24;
constexpr uint32_t kVmeflBusGrantFilter = 1u << 11;
constexpr uint32_t kVmeflBusRequestFilter = 1u << 10;
constexpr uint32_t kVmeflBusClearFilter = 1u << 9;
constexpr uint32_t kVmeflBusBusyFilter = 1u << 8;
constexpr uint32_t kVmeflAckFilter = 1u << 4;
constexpr uint32_t kVmeflStrobeFilter = 1u << 0;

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

// edpat, 0x280: PCI error diagnostic attributes, the capture of the last
// PCI error
constexpr uint32_t kEdpatHeld = 1u << 31;   // a capture is held
constexpr uint32_t kEdpatClear = 1u << 29;  // written: release the capture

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

// crgat, 0x414: combined register group attributes, laid out as gcsrat's
constexpr uint32_t kCrgatEnable = 1u << 7;
constexpr uint32_t kCrgatSpaceMask = 0x7u << 4;
constexpr uint32_t kCrgatSpaceA16 = 0x0u << 4;
constexpr uint32_t kCrgatSpaceA24 = 0x1u << 4;
constexpr uint32_t kCrgatSpaceA32 = 0x2u << 4;
constexpr uint32_t kCrgatSpaceA64 = 0x4u << 4;
constexpr uint32_t kCrgatSupervisor = 1u << 3;
constexpr uint32_t kCrgatUser = 1u << 2;
constexpr uint32_t kCrgatProgram = 1u << 1;
constexpr uint32_t kCrgatData = 1u << 0;

// crat, 0x420: CR/CSR space attributes
constexpr uint32_t kCratEnable = 1u << 7;

// VIACK1-VIACK7, 0x204-0x21C: a load of the register of a level runs the
// VMEbus interrupt acknowledge cycle at that level; the vector is the low
// byte of the value (byte 3 of the word, after the byte-order rule).
constexpr uint32_t kViackBase = 0x204;
constexpr uint32_t kViackVectorMask = 0xFFu << 0;
constexpr uint32_t viack_offset(unsigned level)
{
    return kViackBase + 4 * (level - 1);
}

// vicr, 0x440: VMEbus interrupt control
constexpr uint32_t kVicrIrq1FunctionMask = 0x3u << 26;
constexpr uint32_t kVicrIrq2FunctionMask = 0x3u << 24;
constexpr uint32_t kVicrLevelMask = 0x7u << 12;  // of the outgoing interrupt
constexpr uint32_t kVicrAcknowledged = 1u << 11;
constexpr uint32_t kVicrVectorMask = 0xFFu << 0;

// inten, 0x448, inteo, 0x44C, ints, 0x450, intc, 0x454: one flag per
// interrupt source, the same bit in all four. A source sets its ints bit
// where inten enables it; a 1 stored to intc clears it.
constexpr uint32_t kIntDma1 = 1u << 25;
constexpr uint32_t kIntDma0 = 1u << 24;
constexpr uint32_t kIntPciError = 1u << 13;
constexpr uint32_t kIntVmeError = 1u << 12;
constexpr uint32_t kIntVie = 1u << 11;  // VIEEN
constexpr uint32_t kIntIack = 1u << 10;
constexpr uint32_t kIntSysfail = 1u << 9;
constexpr uint32_t kIntAcfail = 1u << 8;
// VMEbus interrupt request `level`, 1 to 7, at bit `level`.
constexpr uint32_t int_vme_irq(unsigned level)
{
    return 1u << level;
}

// intm1, 0x458, intm2, 0x45C: the PCI interrupt line (INTA to INTD) of
// each source, two bits each; the DMA controllers' in intm1, the others'
// in intm2.
constexpr uint32_t kIntm1Dma1Mask = 0x3u << 18;
constexpr uint32_t kIntm1Dma0Mask = 0x3u << 16;
constexpr uint32_t kIntm2PciErrorMask = 0x3u << 26;
constexpr uint32_t kIntm2VmeErrorMask = 0x3u << 24;
constexpr uint32_t kIntm2VieMask = 0x3u << 22;
constexpr uint32_t kIntm2IackMask = 0x3u << 20;
constexpr uint32_t kIntm2SysfailMask = 0x3u << 18;
constexpr uint32_t kIntm2AcfailMask = 0x3u << 16;
// VMEbus interrupt request `level`, 1 to 7, at bits 2 * level + 1..2 * level.
constexpr uint32_t intm2_vme_irq_mask(unsigned level)
{
    return 0x3u << (2 * level);
}

// dctl0, 0x500: DMA control
constexpr uint32_t kDctlCommands = 0x7u << 25;       // abort, pause and go
constexpr uint32_t kDctlDirect = 1u << 23;           // direct mode, else linked list
constexpr uint32_t kDctlVmeFlushOnError = 1u << 17;  // deliver buffered data on a VMEbus error
constexpr uint32_t kDctlPciFlushOnError = 1u << 16;  // the same on a PCI error
constexpr uint32_t kDctlVmeBlockSizeMask = 0x7u << 12;
constexpr uint32_t kDctlVmeBackOffMask = 0x7u << 8;
constexpr uint32_t kDctlPciBlockSizeMask = 0x7u << 4;
constexpr uint32_t kDctlPciBackOffMask = 0x7u << 0;

// dsta0, 0x504: DMA status
constexpr uint32_t kDstaError = 1u << 28;  // a PCI or VMEbus error
constexpr uint32_t kDstaAborted = 1u << 27;
constexpr uint32_t kDstaPaused = 1u << 26;
constexpr uint32_t kDstaDone = 1u << 25;
constexpr uint32_t kDstaBusy = 1u << 24;
constexpr uint32_t kDstaErrorSourcePci = 1u << 20;  // the error came from PCI, else VMEbus
constexpr uint32_t kDstaErrorTypeMask = 0x3u << 16;

// dsat0, 0x530, ddat0, 0x534: DMA source and destination attributes,
// alike but for the bus field.
constexpr uint32_t kDsatSourceBusMask = 0x3u << 28;  // PCI, VMEbus or a data pattern
constexpr uint32_t kDdatVmebus = 1u << 28;           // the destination is VMEbus, else PCI
constexpr uint32_t kDmaAt2eSSTRateMask = 0x3u << 11;
constexpr uint32_t kDmaAtTransferModeMask = 0x7u << 8;
constexpr uint32_t kDmaAtDataWidthMask = 0x3u << 6;
constexpr uint32_t kDmaAtAmTypeMask = 0x3u << 4;  // supervisor, program
constexpr uint32_t kDmaAtAmMask = 0xFu << 0;

// dnlal0, 0x53C: the next linked-list element, 8-byte aligned; bit 0
// marks the last one.
constexpr uint32_t kDnlalAddressMask = ~0x7u;
constexpr uint32_t kDnlalLast = 1u << 0;

// ddbs0, 0x544: DMA 2eSST broadcast select, 21 bits
constexpr uint32_t kDdbsSelectMask = 0x1FFFFFu << 0;

// gctrl, 0x604: global control
constexpr uint32_t kGctrlLocalReset = 1u << 31;  // in progress
constexpr uint32_t kGctrlSysfailEnable = 1u << 30;
constexpr uint32_t kGctrlBoardFail = 1u << 29;
constexpr uint32_t kGctrlSystemController = 1u << 28;  // slot 1 functions
constexpr uint32_t kGctrlGaParity = 1u << 13;
constexpr uint32_t kGctrlGaMask = 0x1Fu << 8;  // geographical address, the slot
constexpr uint32_t kGctrlRevisionMask = 0xFFu << 0;

// csrbcr, 0xFF4, csrbsr, 0xFF8: the CR/CSR bit clear and bit set
// registers, two views of one set of bits: a 1 stored to csrbcr clears the
// bit, to csrbsr sets it, and both read the bits as they are.
constexpr uint32_t kCsrLocalReset = 1u << 7;
constexpr uint32_t kCsrSysfailEnable = 1u << 6;
constexpr uint32_t kCsrBoardFail = 1u << 5;
constexpr uint32_t kCsrModuleEnable = 1u << 4;
constexpr uint32_t kCsrBerr = 1u << 3;  // the bridge signalled a bus error
constexpr uint32_t kCsrBits =
    kCsrLocalReset | kCsrSysfailEnable | kCsrBoardFail | kCsrModuleEnable | kCsrBerr;

// cbar, 0xFFC: CR/CSR base address. Bits 7:3 are address bits 23:19 of
// the CR/CSR image (512 KiB slots).
constexpr uint32_t kCbarSlotMask = 0x1Fu << 3;
constexpr unsigned kCbarSlotAddressShift = 19;

// ---- access rules ---------------------------------------------------------
//
// How a register answers a store, bit by bit, in the value after the
// byte-order rule. A bit in none of the masks is plain read-write.

struct Tsi148Access {
    uint32_t read_only;         // a store leaves them as they are
    uint32_t write_1_to_clear;  // a 1 stored clears the bit, a 0 leaves it
    uint32_t self_clearing;     // a 1 stored acts at once; they read back as 0
    uint32_t reserved;          // read as 0 whatever is stored
    uint32_t write_1_to_set;    // a 1 stored sets the bit, a 0 leaves it
};

constexpr Tsi148Access kPlain = {0, 0, 0, 0, 0};
// Identification, revision, status and capture words: set by the chip only.
constexpr Tsi148Access kReadOnly = {0xFFFFFFFFu, 0, 0, 0, 0};
constexpr Tsi148Access kReserved = {0, 0, 0, 0xFFFFFFFFu, 0};

// stat_cmmd: the PCI status half. Its error flags are cleared by writing
// 1; its other bits (DEVSEL timing, capabilities, speed) are fixed.
constexpr Tsi148Access kStatCmmdAccess = {kStatusHalfMask & ~kStatErrorFlags, kStatErrorFlags, 0, 0,
                                          0};
// head_mlat_clsz: BIST and header type are fixed.
constexpr Tsi148Access kHeadMlatClszAccess = {kHeadBistTypeMask, 0, 0, 0, 0};
// mbarl: the flag bits below the 4 KiB address are fixed.
constexpr Tsi148Access kMbarlAccess = {~kMbarlAddressMask, 0, 0, 0, 0};
// mxla_mngn_intp_intl: only the interrupt line is the system's to set.
constexpr Tsi148Access kMxlaAccess = {~kIntlLineMask, 0, 0, 0, 0};
// pcixstat: the split completion flags are cleared by writing 1.
constexpr Tsi148Access kPcixstatAccess = {~kPcixstatErrorFlags, kPcixstatErrorFlags, 0, 0, 0};
// vstat: the power-up reset, board fail, system fail, AC fail and system
// controller status bits, the geographical address and its parity are the
// chip's; writing the clear bit clears the power-up reset status.
constexpr Tsi148Access kVstatAccess = {kVstatPowerUpReset | kVstatBoardFail | kVstatSysfail |
                                           kVstatAcfail | kVstatSystemController | kVstatGaParity |
                                           kVstatGaMask,
                                       0, kVstatClearPowerUpReset, 0, 0};
// veat: the capture is the chip's; writing the re-arm bit releases it.
constexpr Tsi148Access kVeatAccess = {~kVeatRearm, 0, kVeatRearm, 0, 0};
// edpat: the capture is the chip's; writing the clear bit releases it.
constexpr Tsi148Access kEdpatAccess = {~kEdpatClear, 0, kEdpatClear, 0, 0};
// dctl0: abort, pause and go are commands, read back as 0.
constexpr Tsi148Access kDctlAccess = {0, 0, kDctlCommands, 0, 0};
// gctrl: board fail and system controller status, the geographical
// address, its parity and the chip revision are the chip's.
constexpr Tsi148Access kGctrlAccess = {kGctrlBoardFail | kGctrlSystemController | kGctrlGaParity |
                                           kGctrlGaMask | kGctrlRevisionMask,
                                       0, 0, 0, 0};

// intc: write-only; a 1 stored clears that source's ints bit, and every
// bit reads 0.
constexpr Tsi148Access kIntcAccess = {0, 0, 0xFFFFFFFFu, 0, 0};

// csrbcr and csrbsr: the CR/CSR bits, cleared through the one and set
// through the other; both words read the same bits.
constexpr Tsi148Access kCsrbcrAccess = {0, kCsrBits, 0, 0, 0};
constexpr Tsi148Access kCsrbsrAccess = {0, 0, 0, 0, kCsrBits};
struct Tsi148SharedBits {
    uint32_t first, second;  // offsets of the two registers
    uint32_t bits;
};
inline constexpr Tsi148SharedBits kTsi148SharedBits[] = {
    {offsetof(Tsi148Registers, csrbcr), offsetof(Tsi148Registers, csrbsr), kCsrBits},
};

// Words of the block between the named registers that the chip leaves
// reserved, first and last offset of each run. In the configuration
// header these are the unused base address registers (so that a BAR
// probe finds only mbarl/mbaru), the expansion ROM and 0x38.
struct Tsi148WordRange {
    uint32_t first, last;
};
inline constexpr Tsi148WordRange kTsi148ReservedWords[] = {
    {0x018, 0x028}, {0x030, 0x030}, {0x038, 0x038}, {0x244, 0x24C}, {0x254, 0x25C},
    {0x26C, 0x26C}, {0x284, 0x2FC}, {0x444, 0x444}, {0x460, 0x4FC}, {0x548, 0x57C},
};

// The access rule of the word at `offset` (a multiple of 4): its register's
// in the list, kReserved for a reserved word, else kPlain.
const Tsi148Access &tsi148_access(uint32_t offset);

// The value a register holds after a store of `value` to the bytes under
// `lanes` (a mask of whole bytes, in the value after the byte-order rule)
// when it held `held`.
constexpr uint32_t tsi148_stored(const Tsi148Access &access, uint32_t held, uint32_t value,
                                 uint32_t lanes)
{
    const uint32_t plain =
        lanes & ~(access.read_only | access.write_1_to_clear | access.self_clearing |
                  access.reserved | access.write_1_to_set);
    const uint32_t cleared = value & lanes & access.write_1_to_clear;
    const uint32_t set = value & lanes & access.write_1_to_set;
    return ((((held & ~plain) | (value & plain)) & ~cleared) | set) &
           ~(access.self_clearing | access.reserved);
}

// A register that holds nothing: every bit acts on a store and reads 0.
constexpr bool tsi148_write_only(const Tsi148Access &access)
{
    return access.self_clearing == 0xFFFFFFFFu;
}

// The self-clearing bits that a store sets off.
constexpr uint32_t tsi148_fired(const Tsi148Access &access, uint32_t value, uint32_t lanes)
{
    return value & lanes & access.self_clearing;
}

// The rule of the register at `offset` with its masks in the byte order of
// the word as the block holds it. The rule is bitwise, so tsi148_stored and
// tsi148_fired apply it to a word as stored, and its lanes as stored, once
// its masks are turned.
constexpr Tsi148Access tsi148_access_as_stored(uint32_t offset, const Tsi148Access &access)
{
    return {tsi148_byte_order(offset, access.read_only),
            tsi148_byte_order(offset, access.write_1_to_clear),
            tsi148_byte_order(offset, access.self_clearing),
            tsi148_byte_order(offset, access.reserved),
            tsi148_byte_order(offset, access.write_1_to_set)};
}

#endif
