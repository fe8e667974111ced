// VMEbus-side registers outside the window, DMA and interrupt groups:
// master control and arbitration, bus status, filters, the VMEbus image of
// the bridge's registers, CR/CSR space, global control and the CR/CSR base
// address. Reads only.
#include <cstdio>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

constexpr const char *kNotSetSet[] = {"Not set", "Set"};

// vmctrl
constexpr const char *kTimeOff[] = {"0 us", "1 us",  "2 us",  "4 us",
                                    "8 us", "16 us", "32 us", "64 us"};
// The time is 4 << n us. The byte limit stays at 128 for entries 0 to 2 and doubles from there: 3
// reads as 32 us / 256 bytes, 5 as 128 us / 1024 bytes.
constexpr const char *kTimeOn[] = {
    "4 us / 128 bytes",  "8 us / 128 bytes",    "16 us / 128 bytes",   "32 us / 256 bytes",
    "64 us / 512 bytes", "128 us / 1024 bytes", "256 us / 2048 bytes", "512 us / 4096 bytes"};
constexpr const char *kReleaseMode[] = {"TIME ON or DONE", "(TIME ON and REQ) or DONE",
                                        "(TIME ON and BCLR) or DONE", "(TIME ON or DONE) and REQ"};

// The request level of the same register is not listed here, since it is printed as a number and
// needs no texts.
constexpr Field kMasterControl[] = {
    {"VMEbus time off", kVmctrlTimeOffMask, texts(kTimeOff)},
    {"VMEbus time on", kVmctrlTimeOnMask, texts(kTimeOn)},
    {"VMEbus release mode", kVmctrlReleaseModeMask, texts(kReleaseMode)},
    {"Fair arbitration", kVmctrlFair, texts(kDisabledEnabled)},
};

// vctrl
constexpr const char *kArbitrationMode[] = {"Priority", "Round Robin"};
// Entries 0 to 8 are 8 << n us, so 4 reads as 128 us and 8 as 2048 us. Values 9 to 15 name no
// time; their entries keep the lookup of a four-bit value inside the table.
constexpr const char *kBusTimeOut[] = {
    "8 us",         "16 us",        "32 us",        "64 us",        "128 us",       "256 us",
    "512 us",       "1024 us",      "2048 us",      "Out of range", "Out of range", "Out of range",
    "Out of range", "Out of range", "Out of range", "Out of range"};

// The label is a negative: the flag set means that the bus is not released early. It stands apart
// from kArbiter because the broadcast ID is printed between the two.
constexpr Field kEarlyRelease = {"No early release of bus", kVctrlNoEarlyRelease,
                                 texts(kDisabledEnabled)};
// The first two labels stand without a colon.
constexpr Field kArbiter[] = {
    {"16 us arbiter tiomeout", kVctrlArbiterTimeout, texts(kDisabledEnabled), LabelEnd::kAsIs},
    {"Arbitratinon mode", kVctrlRoundRobin, texts(kArbitrationMode), LabelEnd::kAsIs},
    {"VMEbus time out", kVctrlBusTimeoutMask, texts(kBusTimeOut)},
};

// vstat
constexpr Field kBusStatus[] = {
    {"Power up reset", kVstatPowerUpReset, texts(kNotSetSet)},
    {"Board fail", kVstatBoardFail, texts(kNotSetSet)},
    {"System fail", kVstatSysfail, texts(kNotSetSet)},
    {"AC fail", kVstatAcfail, texts(kNotSetSet)},
    {"Slot 1 functions", kVstatSystemController, texts(kDisabledEnabled)},
};

// vmefl
constexpr const char *kAcknowledgeDelay[] = {"Slow", "Medium", "Fast", "Out of range"};
// The acknowledge delay is the one entry here with four choices; the filters are on or off.
constexpr Field kFilters[] = {
    {"Acknowledge delay", kVmeflAckDelayMask, texts(kAcknowledgeDelay)},
    {"Bus grant filter", kVmeflBusGrantFilter, texts(kDisabledEnabled)},
    {"Bus request filter", kVmeflBusRequestFilter, texts(kDisabledEnabled)},
    {"Bus clear filter", kVmeflBusClearFilter, texts(kDisabledEnabled)},
    {"Bus busy filter", kVmeflBusBusyFilter, texts(kDisabledEnabled)},
    {"Acknowledge filter", kVmeflAckFilter, texts(kDisabledEnabled)},
    {"Strobe filter", kVmeflStrobeFilter, texts(kDisabledEnabled)},
};

// gcsrat
constexpr const char *kImageSpace[] = {"A16",       "A24",       "A32",       "A64",
                                       "Undefined", "Undefined", "Undefined", "Undefined"};
constexpr Field kRegisterImage[] = {
    {"Mapping of TIS148 registers to VMEbus", kGcsratEnable, texts(kDisabledEnabled)},
    {"Address space for Tis148 registers", kGcsratSpaceMask, texts(kImageSpace)},
};
// The answers to each AM-code class stand one column further left, "No"
// right-aligned under "Yes".
constexpr Field kAmCodeResponses[] = {
    {"Response to SUPERVISOR AM codes", kGcsratSupervisor, texts(kNoYes)},
    {"Response to USER AM codes", kGcsratUser, texts(kNoYes)},
    {"Response to PROGRAM AM codes", kGcsratProgram, texts(kNoYes)},
    {"Response to DATA AM codes", kGcsratData, texts(kNoYes)},
};
// decode_misc right-aligns these answers in 3 characters. A longer text would overrun that width
// and break the alignment, so the build stops here instead.
static_assert(widest(texts(kNoYes)) == 3);

// crat
constexpr Field kCrCsrSpace = {"The CR/CSR space is", kCratEnable, texts(kDisabledEnabled)};

// gctrl
constexpr const char *kLocalReset[] = {"Not active", "In progress"};
// Like kNoYes but for the second text, which names the state of the signal.
constexpr const char *kBoardFail[] = {"No", "Asserted"};
constexpr const char *kSlot1[] = {"Not active", "Active"};
constexpr Field kGlobalControl[] = {
    {"Local reset", kGctrlLocalReset, texts(kLocalReset)},
    {"SYSFAIL enabled", kGctrlSysfailEnable, texts(kNoYes)},
    {"Board fail", kGctrlBoardFail, texts(kBoardFail)},
    {"Slot1 functionality", kGctrlSystemController, texts(kSlot1)},
};

}  // namespace

// Registers are read in the order in which the page shows them, and the mode makes no difference.
// A block sets its value column after the heading and before its fields, as the setting applies
// only to lines added later.
void decode_misc(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kPageRuleWidth);

    const size_t vmctrl = page.read_with_heading(tsi->vmctrl);
    // The widest label, that of the request level, takes 21 characters with its colon; one blank
    // more puts the values in column 23.
    page.value_column(23);
    page.fields(vmctrl, kMasterControl);
    page.number(vmctrl, "VMEbus request level", kVmctrlRequestLevelMask);

    page.blank();
    const size_t vctrl = page.read_with_heading(tsi->vctrl);
    page.value_column(26);
    page.field(vctrl, kEarlyRelease);
    // Added between the two tables to keep its place on the page, after the early release flag and
    // before the arbiter settings.
    page.number(vctrl, "2eSST broadcast ID", kVctrlBroadcastIdMask);
    page.fields(vctrl, kArbiter);

    page.blank();
    const size_t vstat = page.read_with_heading(tsi->vstat);
    page.value_column(23);
    page.fields(vstat, kBusStatus);
    // The last two values of vstat are plain numbers, so they follow the table and share its
    // column.
    page.number(vstat, "GA parity", kVstatGaParity);
    page.number(vstat, "Geographical address", kVstatGaMask);

    page.blank();
    const size_t vmefl = page.read_with_heading(tsi->vmefl);
    page.value_column(21);
    page.fields(vmefl, kFilters);

    page.blank();
    // Plain reads without headings: both values go into one heading line, which can be built only
    // after the second read.
    const size_t gbau = page.read(tsi->gbau), gbal = page.read(tsi->gbal);
    page.text_printf("gbau (0x%08x) - gbal (0x%08x):", page.value_of(gbau), page.value_of(gbal));
    page.value_column(DecodedPage::kAfterLabel);
    // The mask is left at its default, so all 32 bits of gbal enter the address.
    page.address(gbau, gbal, "VMEbus base address of the registers of the Tsi148");

    page.blank();
    const size_t gcsrat = page.read_with_heading(tsi->gcsrat);
    page.value_column(40);
    // Both lines are shown whether or not the mapping is enabled, so the address space alone does
    // not tell that the registers are visible on the VMEbus.
    page.fields(gcsrat, kRegisterImage);
    // Labels are padded to 38 characters and the answer fills columns 39 to 41: "Yes" starts in
    // 39, "No" in 40.
    page.value_column(39, 3);
    page.fields(gcsrat, kAmCodeResponses);

    page.blank();
    const size_t crat = page.read_with_heading(tsi->crat);
    // Leaving out the second argument also sets the value width back to 0, which ends the right
    // alignment of the answers above.
    page.value_column(DecodedPage::kAfterLabel);
    page.field(crat, kCrCsrSpace);

    page.blank();
    // No field is decoded here: the heading with name and raw value is the whole entry, so the
    // returned index is not needed. csrbcr and csrbsr below are shown in the same way.
    page.read_with_heading(tsi->devi_veni_2);

    page.blank();
    const size_t gctrl = page.read_with_heading(tsi->gctrl);
    page.value_column(22);
    page.fields(gctrl, kGlobalControl);
    // Parity, slot number and revision are printed in decimal, each shifted down from its own mask
    // in the one stored value of gctrl.
    page.number(gctrl, "GA Parity", kGctrlGaParity);
    page.number(gctrl, "GA slot number", kGctrlGaMask);
    page.number(gctrl, "Tsi148 revision", kGctrlRevisionMask);

    page.blank();
    page.read_with_heading(tsi->csrbcr);
    page.blank();
    page.read_with_heading(tsi->csrbsr);

    page.blank();
    const size_t cbar = page.read_with_heading(tsi->cbar);
    page.value_column(DecodedPage::kAfterLabel);
    // The slot bits are shifted up to form the address that is printed, while the field's recorded
    // value stays the unshifted number. That is why the text is built here rather than by hex(),
    // which would print the slot bits themselves.
    page.field(cbar, "CR/CSR VMEbus base address", kCbarSlotMask,
               format_text("0x%08x", field_value(page.value_of(cbar), kCbarSlotMask)
                                         << kCbarSlotAddressShift));
    page.rule('=', kPageRuleWidth);
}
