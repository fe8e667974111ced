// The Tsi148 bridge's 4 KiB register block as the inspector addresses it.
//
// Offsets 0x000-0x0FF (the PCI configuration header) hold their values in
// the processor's byte order; every register from 0x100 up holds its value
// byte-reversed. Read and write registers through reg_read / reg_write,
// which apply that rule in this one place; all bit numbers in the decoders
// count in the value after the rule.
#ifndef BUSPROBE_TSI148_H
#define BUSPROBE_TSI148_H

#include <cstddef>
#include <cstdint>

using reg32 = volatile uint32_t;

// One outbound window (PCI to VMEbus), eight registers at 0x100 + 0x20 * n.
struct Tsi148Outbound {
    reg32 otsau;  // start address, upper word
    reg32 otsal;  // start address, lower word
    reg32 oteau;  // end address, upper word
    reg32 oteal;  // end address, lower word
    reg32 otofu;  // translation offset, upper word
    reg32 otofl;  // translation offset, lower word
    reg32 otbs;   // 2eSST broadcast select
    reg32 otat;   // attributes
};

// One inbound window (VMEbus to PCI), seven registers at 0x300 + 0x20 * n.
struct Tsi148Inbound {
    reg32 itsau;  // start address, upper word
    reg32 itsal;  // start address, lower word
    reg32 iteau;  // end address, upper word
    reg32 iteal;  // end address, lower word
    reg32 itofu;  // translation offset, upper word
    reg32 itofl;  // translation offset, lower word
    reg32 itat;   // attributes
    reg32 unused;
};

struct Tsi148Registers {
    reg32 devi_veni;            // 0x000 PCI device and vendor identification
    reg32 stat_cmmd;            // 0x004 PCI status and command
    reg32 clas_revi;            // 0x008 class code and revision (low byte: chip revision)
    reg32 head_mlat_clsz;       // 0x00C header type, latency timer, cache line size
    reg32 mbarl;                // 0x010 register space base address, low word
    reg32 mbaru;                // 0x014 register space base address, high word
    reg32 gap_018[9];
    reg32 mxla_mngn_intp_intl;  // 0x03C max latency, min grant, interrupt pin and line
    reg32 gap_040;
    reg32 pcixstat;             // 0x044 PCI-X status
    reg32 gap_048[46];
    Tsi148Outbound outbound[8]; // 0x100
    reg32 gap_200[13];
    reg32 vmctrl;               // 0x234 VMEbus master control
    reg32 vctrl;                // 0x238 VMEbus control
    reg32 vstat;                // 0x23C VMEbus status
    reg32 pcsr;                 // 0x240 PCI control and status
    reg32 gap_244[3];
    reg32 vmefl;                // 0x250 VMEbus filter
    reg32 gap_254[3];
    reg32 veau;                 // 0x260 VMEbus exception address, upper word
    reg32 veal;                 // 0x264 VMEbus exception address, lower word
    reg32 veat;                 // 0x268 VMEbus exception attributes
    reg32 gap_26c;
    reg32 edpau;                // 0x270 PCI error diagnostic address, upper word
    reg32 edpal;                // 0x274 PCI error diagnostic address, lower word
    reg32 edpxa;                // 0x278 PCI-X error diagnostic attribute
    reg32 edpxs;                // 0x27C PCI-X error diagnostic split completion
    reg32 edpat;                // 0x280 PCI error diagnostic attributes
    reg32 gap_284[31];
    Tsi148Inbound inbound[8];   // 0x300
    reg32 gbau;                 // 0x400 VMEbus base address of the register image, upper
    reg32 gbal;                 // 0x404 VMEbus base address of the register image, lower
    reg32 gcsrat;               // 0x408 attributes of that image
    reg32 cbau;                 // 0x40C combined register group base address, upper
    reg32 cbal;                 // 0x410 combined register group base address, lower
    reg32 crgat;                // 0x414 combined register group attributes
    reg32 gap_418[2];
    reg32 crat;                 // 0x420 CR/CSR space attributes
    reg32 gap_424[7];
    reg32 vicr;                 // 0x440 VMEbus interrupt control
    reg32 gap_444;
    reg32 inten;                // 0x448 interrupt enable
    reg32 inteo;                // 0x44C interrupt enable out
    reg32 ints;                 // 0x450 interrupt status
    reg32 gap_454;
    reg32 intm1;                // 0x458 interrupt map 1
    reg32 intm2;                // 0x45C interrupt map 2
    reg32 gap_460[40];
    reg32 dctl0;                // 0x500 DMA control
    reg32 dsta0;                // 0x504 DMA status
    reg32 dcsau0;               // 0x508 current source address, upper
    reg32 dcsal0;               // 0x50C current source address, lower
    reg32 dcdau0;               // 0x510 current destination address, upper
    reg32 dcdal0;               // 0x514 current destination address, lower
    reg32 dclau0;               // 0x518 current linked-list address, upper
    reg32 dclal0;               // 0x51C current linked-list address, lower
    reg32 dsau0;                // 0x520 initial source address, upper
    reg32 dsal0;                // 0x524 initial source address, lower
    reg32 ddau0;                // 0x528 initial destination address, upper
    reg32 ddal0;                // 0x52C initial destination address, lower
    reg32 dsat0;                // 0x530 source attributes
    reg32 ddat0;                // 0x534 destination attributes
    reg32 dnlau0;               // 0x538 initial linked-list address, upper
    reg32 dnlal0;               // 0x53C initial linked-list address, lower (bit 0: last element)
    reg32 dcnt0;                // 0x540 byte count
    reg32 ddbs0;                // 0x544 2eSST broadcast select
    reg32 gap_548[46];
    reg32 devi_veni_2;          // 0x600 device and vendor identification, second copy
    reg32 gctrl;                // 0x604 global control (reset, SYSFAIL, slot, revision)
    reg32 gap_608[635];
    reg32 csrbcr;               // 0xFF4 CR/CSR bit clear
    reg32 csrbsr;               // 0xFF8 CR/CSR bit set
    reg32 cbar;                 // 0xFFC CR/CSR base address
};

// Registers of window n lie at the window's base + 0x20 * n.
#define TSI148_WINDOW_AT(window, member, offset) \
    static_assert(offsetof(window, member) == (offset), #member)
TSI148_WINDOW_AT(Tsi148Outbound, otsau, 0x00);
TSI148_WINDOW_AT(Tsi148Outbound, otsal, 0x04);
TSI148_WINDOW_AT(Tsi148Outbound, oteau, 0x08);
TSI148_WINDOW_AT(Tsi148Outbound, oteal, 0x0C);
TSI148_WINDOW_AT(Tsi148Outbound, otofu, 0x10);
TSI148_WINDOW_AT(Tsi148Outbound, otofl, 0x14);
TSI148_WINDOW_AT(Tsi148Outbound, otbs, 0x18);
TSI148_WINDOW_AT(Tsi148Outbound, otat, 0x1C);
TSI148_WINDOW_AT(Tsi148Inbound, itsau, 0x00);
TSI148_WINDOW_AT(Tsi148Inbound, itsal, 0x04);
TSI148_WINDOW_AT(Tsi148Inbound, iteau, 0x08);
TSI148_WINDOW_AT(Tsi148Inbound, iteal, 0x0C);
TSI148_WINDOW_AT(Tsi148Inbound, itofu, 0x10);
TSI148_WINDOW_AT(Tsi148Inbound, itofl, 0x14);
TSI148_WINDOW_AT(Tsi148Inbound, itat, 0x18);
#undef TSI148_WINDOW_AT
static_assert(sizeof(Tsi148Outbound) == 0x20);
static_assert(sizeof(Tsi148Inbound) == 0x20);
static_assert(sizeof(Tsi148Registers) == 0x1000);
#define TSI148_AT(member, offset) \
    static_assert(offsetof(Tsi148Registers, member) == (offset), #member)
TSI148_AT(devi_veni, 0x000);
TSI148_AT(stat_cmmd, 0x004);
TSI148_AT(clas_revi, 0x008);
TSI148_AT(head_mlat_clsz, 0x00C);
TSI148_AT(mbarl, 0x010);
TSI148_AT(mbaru, 0x014);
TSI148_AT(mxla_mngn_intp_intl, 0x03C);
TSI148_AT(pcixstat, 0x044);
TSI148_AT(outbound, 0x100);
TSI148_AT(vmctrl, 0x234);
TSI148_AT(vctrl, 0x238);
TSI148_AT(vstat, 0x23C);
TSI148_AT(pcsr, 0x240);
TSI148_AT(vmefl, 0x250);
TSI148_AT(veau, 0x260);
TSI148_AT(veal, 0x264);
TSI148_AT(veat, 0x268);
TSI148_AT(edpau, 0x270);
TSI148_AT(edpal, 0x274);
TSI148_AT(edpxa, 0x278);
TSI148_AT(edpxs, 0x27C);
TSI148_AT(edpat, 0x280);
TSI148_AT(inbound, 0x300);
TSI148_AT(gbau, 0x400);
TSI148_AT(gbal, 0x404);
TSI148_AT(gcsrat, 0x408);
TSI148_AT(cbau, 0x40C);
TSI148_AT(cbal, 0x410);
TSI148_AT(crgat, 0x414);
TSI148_AT(crat, 0x420);
TSI148_AT(vicr, 0x440);
TSI148_AT(inten, 0x448);
TSI148_AT(inteo, 0x44C);
TSI148_AT(ints, 0x450);
TSI148_AT(intm1, 0x458);
TSI148_AT(intm2, 0x45C);
TSI148_AT(dctl0, 0x500);
TSI148_AT(dsta0, 0x504);
TSI148_AT(dcsau0, 0x508);
TSI148_AT(dcsal0, 0x50C);
TSI148_AT(dcdau0, 0x510);
TSI148_AT(dcdal0, 0x514);
TSI148_AT(dclau0, 0x518);
TSI148_AT(dclal0, 0x51C);
TSI148_AT(dsau0, 0x520);
TSI148_AT(dsal0, 0x524);
TSI148_AT(ddau0, 0x528);
TSI148_AT(ddal0, 0x52C);
TSI148_AT(dsat0, 0x530);
TSI148_AT(ddat0, 0x534);
TSI148_AT(dnlau0, 0x538);
TSI148_AT(dnlal0, 0x53C);
TSI148_AT(dcnt0, 0x540);
TSI148_AT(ddbs0, 0x544);
TSI148_AT(devi_veni_2, 0x600);
TSI148_AT(gctrl, 0x604);
TSI148_AT(csrbcr, 0xFF4);
TSI148_AT(csrbsr, 0xFF8);
TSI148_AT(cbar, 0xFFC);
#undef TSI148_AT

// Address of the register block, filled by VME_Tsi148Map at start-up.
extern unsigned long long tsibase;
// The pointer through which every decoder reaches the registers.
extern Tsi148Registers *tsi;

// The 32-bit byte reversal of the byte-order rule.
unsigned int bswap(unsigned int value);

// Offsets from this one up hold their values byte-reversed.
constexpr uint32_t kTsi148ReversedFrom = 0x100;

// Read or write a register of the block at *tsi with the byte-order rule.
uint32_t reg_read(const reg32 &reg);
void reg_write(reg32 &reg, uint32_t value);
// The same for a byte offset (a multiple of 4, at most 0xFFC).
uint32_t reg_read_at(uint32_t offset);
void reg_write_at(uint32_t offset, uint32_t value);

#endif
