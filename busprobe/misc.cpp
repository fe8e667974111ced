// VMEbus-side registers outside the window, DMA and interrupt groups:
// master control and arbitration, bus status, filters, the VMEbus image of
// the bridge's registers, CR/CSR space, global control and the CR/CSR base
// address. Reads only.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

// Shared by the four single-bit flags at bits 12 to 9 of vstat, where the bit itself is the index.
constexpr const char *kNotSetSet[] = {"Not set", "Set"};

// vmctrl
constexpr const char *kTimeOff[] = {"0 us", "1 us", "2 us", "4 us", "8 us", "16 us", "32 us", "64 us"};
// The time doubles with each step, but the byte count stays at 128 for values 0 to 2 and doubles
// only from 3 on, so neither half of a text can be derived from the other by one factor.
constexpr const char *kTimeOn[] = {"4 us / 128 bytes",    "8 us / 128 bytes",    "16 us / 128 bytes",
                                   "32 us / 256 bytes",   "64 us / 512 bytes",   "128 us / 1024 bytes",
                                   "256 us / 2048 bytes", "512 us / 4096 bytes"};
constexpr const char *kReleaseMode[] = {"TIME ON or DONE", "(TIME ON and REQ) or DONE",
                                        "(TIME ON and BCLR) or DONE", "(TIME ON or DONE) and REQ"};

// Each row gives a label, the high and low bit of its field, and the texts picked by the field's
// value. With vmctrl 0x00003210, bits 14 to 12 hold 3 (4 us), bits 10 to 8 hold 2 (16 us / 128
// bytes) and bits 4 to 3 hold 2, the BCLR release mode.
constexpr Field kMasterControl[] = {
    {"VMEbus time off:      ", 14, 12, texts(kTimeOff)},
    {"VMEbus time on:       ", 10, 8, texts(kTimeOn)},
    {"VMEbus release mode:  ", 4, 3, texts(kReleaseMode)},
    {"Fair arbitration:     ", 2, 2, texts(kDisabledEnabled)},
};

// vctrl
constexpr const char *kArbitrationMode[] = {"Priority", "Round Robin"};
// The four-bit field can hold 0 to 15, but only 0 to 8 name a time: 8 us doubled per step, so 8
// gives 2048 us. The filler entries keep values 9 to 15 inside the table.
constexpr const char *kBusTimeOut[] = {"8 us",         "16 us",        "32 us",        "64 us",
                                       "128 us",       "256 us",       "512 us",       "1024 us",
                                       "2048 us",      "Out of range", "Out of range", "Out of range",
                                       "Out of range", "Out of range", "Out of range", "Out of range"};

// Kept apart from kArbiter because the broadcast ID is printed between the two. The label is a
// negative one: Enabled means the bus is not released early.
constexpr Field kEarlyRelease = {"No early release of bus: ", 20, 20, texts(kDisabledEnabled)};
constexpr Field kArbiter[] = {
    {"16 us arbiter tiomeout   ", 7, 7, texts(kDisabledEnabled)},
    {"Arbitratinon mode        ", 6, 6, texts(kArbitrationMode)},
    {"VMEbus time out:         ", 3, 0, texts(kBusTimeOut)},
};

// vstat
constexpr Field kBusStatus[] = {
    {"Power up reset:       ", 12, 12, texts(kNotSetSet)},
    {"Board fail:           ", 11, 11, texts(kNotSetSet)},
    {"System fail:          ", 10, 10, texts(kNotSetSet)},
    {"AC fail:              ", 9, 9, texts(kNotSetSet)},
    {"Slot 1 functions:     ", 8, 8, texts(kDisabledEnabled)},
};

// vmefl
constexpr const char *kAcknowledgeDelay[] = {"Slow", "Medium", "Fast", "Out of range"};
// The delay field is two bits wide, so its table needs a fourth entry for value 3; the filters are
// single bits.
constexpr Field kFilters[] = {
    {"Acknowledge delay:  ", 25, 24, texts(kAcknowledgeDelay)},
    {"Bus grant filter:   ", 11, 11, texts(kDisabledEnabled)},
    {"Bus request filter: ", 10, 10, texts(kDisabledEnabled)},
    {"Bus clear filter:   ", 9, 9, texts(kDisabledEnabled)},
    {"Bus busy filter:    ", 8, 8, texts(kDisabledEnabled)},
    {"Acknowledge filter: ", 4, 4, texts(kDisabledEnabled)},
    {"Strobe filter:      ", 0, 0, texts(kDisabledEnabled)},
};

// gcsrat
constexpr const char *kImageSpace[] = {"A16",       "A24",       "A32",       "A64",
                                       "Undefined", "Undefined", "Undefined", "Undefined"};
constexpr Field kRegisterImage[] = {
    {"Mapping of TIS148 registers to VMEbus: ", kGcsratEnable, texts(kDisabledEnabled)},
    {"Address space for Tis148 registers:    ", kGcsratSpaceMask, texts(kImageSpace)},
    // The AM-code class answers carry a leading blank on "No".
    {"Response to SUPERVISOR AM codes:      ", kGcsratSupervisor, texts(kBlankNoYes)},
    {"Response to USER AM codes:            ", kGcsratUser, texts(kBlankNoYes)},
    {"Response to PROGRAM AM codes:         ", kGcsratProgram, texts(kBlankNoYes)},
    {"Response to DATA AM codes:            ", kGcsratData, texts(kBlankNoYes)},
};

// crat
constexpr Field kCrCsrSpace = {"The CR/CSR space is: ", 7, 7, texts(kDisabledEnabled)};

// gctrl
constexpr const char *kLocalReset[] = {"Not active", "In progress"};
constexpr const char *kBoardFail[] = {"No", "Asserted"};
constexpr const char *kSlot1[] = {"Not active", "Active"};
// Labels are padded to 21 characters, the same width as the numeric gctrl lines printed in
// decmisc, so that the answers share one column.
constexpr Field kGlobalControl[] = {
    {"Local reset:         ", 31, 31, texts(kLocalReset)},
    {"SYSFAIL enabled:     ", 30, 30, texts(kNoYes)},
    {"Board fail:          ", 29, 29, texts(kBoardFail)},
    {"Slot1 functionality: ", 28, 28, texts(kSlot1)},
};

}  // namespace

// Walks the registers in ascending offset order, from 0x234 to 0xFFC. All of them lie above the
// PCI header, so reg_read byte-reverses each one, and tsi must already point at the mapped block.
void decmisc()
{
    printf("\n");
    rule('=', 73);

    // One read into a local serves both the raw value and the decoded lines, so they agree even if
    // the hardware changes meanwhile.
    uint32_t vmctrl = reg_read(tsi->vmctrl);
    printf("vmctrl (0x%08x):\n", vmctrl);
    print_fields(vmctrl, kMasterControl);
    printf("VMEbus request level: %u\n", bits(vmctrl, 1, 0));

    uint32_t vctrl = reg_read(tsi->vctrl);
    printf("\nvctrl (0x%08x):\n", vctrl);
    print_field(vctrl, kEarlyRelease);
    // Plain numbers need no text table. A vctrl of 0x00000548 prints ID 5 here, then Round Robin
    // from bit 6 and 2048 us from the low four bits.
    printf("2eSST broadcast ID:      %u\n", bits(vctrl, 12, 8));
    print_fields(vctrl, kArbiter);

    uint32_t vstat = reg_read(tsi->vstat);
    printf("\nvstat (0x%08x):\n", vstat);
    print_fields(vstat, kBusStatus);
    printf("GA parity:            %u\n", bits(vstat, 5, 5));
    // For example, vstat 0x00000125 gives slot 1 functions enabled, parity 1 and geographical
    // address 5.
    printf("Geographical address: %u\n", bits(vstat, 4, 0));

    uint32_t vmefl = reg_read(tsi->vmefl);
    printf("\nvmefl (0x%08x):\n", vmefl);
    print_fields(vmefl, kFilters);

    uint32_t gbau = reg_read(tsi->gbau), gbal = reg_read(tsi->gbal);
    printf("\ngbau (0x%08x) - gbal (0x%08x):\n", gbau, gbal);
    // Both words are printed with eight digits, since dropping the lower word's leading zeros
    // would shift the upper one: 0x1 and 0x20000 give 0x0000000100020000.
    printf("VMEbus base address of the registers of the Tsi148: 0x%08x%08x\n", gbau, gbal);

    uint32_t gcsrat = reg_read(tsi->gcsrat);
    printf("\ngcsrat (0x%08x):\n", gcsrat);
    print_fields(gcsrat, kRegisterImage);

    uint32_t crat = reg_read(tsi->crat);
    printf("\ncrat (0x%08x):\n", crat);
    print_field(crat, kCrCsrSpace);

    // Shown raw only, with no decoded lines below it.
    printf("\ndevi_veni_2 (0x%08x):\n", reg_read(tsi->devi_veni_2));

    uint32_t gctrl = reg_read(tsi->gctrl);
    printf("\ngctrl (0x%08x):\n", gctrl);
    print_fields(gctrl, kGlobalControl);
    printf("GA Parity:           %u\n", bits(gctrl, 13, 13));
    // With gctrl 0x00002301 the parity is 1, the slot number 3 and the revision 1.
    printf("GA slot number:      %u\n", bits(gctrl, 12, 8));
    printf("Tsi148 revision:     %u\n", bits(gctrl, 7, 0));

    printf("\ncsrbcr (0x%08x):\n", reg_read(tsi->csrbcr));
    printf("\ncsrbsr (0x%08x):\n", reg_read(tsi->csrbsr));

    uint32_t cbar = reg_read(tsi->cbar);
    printf("\ncbar (0x%08x):\n", cbar);
    // The slot field is taken out of cbar first and then moved up to its place in the VMEbus
    // address, so the printed base differs from the raw register value.
    printf("CR/CSR VMEbus base address: 0x%08x\n", field_value(cbar, kCbarSlotMask) << kCbarSlotAddressShift);
    rule('=', 73);
}
