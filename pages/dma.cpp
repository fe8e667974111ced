// DMA controller 0: control, status with error details, addresses and
// attributes of source and destination, linked list, count and 2eSST
// broadcast select. Reads only.
#include <cstdio>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

// dctl0
constexpr const char *kMode[] = {"Linked list", "Direct"};
// Entry n is 32 << n bytes, so a field value of 3 reads as 256 bytes. The VMEbus and the PCI block
// size share the table.
constexpr const char *kBlockSize[] = {"32 bytes",  "64 bytes",   "128 bytes",  "256 bytes",
                                      "512 bytes", "1024 bytes", "2048 bytes", "4096 bytes"};
// From entry 1 on the time doubles, 1 << (n - 1) us: a field value of 5 reads as 16 us. Entry 0
// stands for no wait.
constexpr const char *kBackOff[] = {"0 us", "1 us",  "2 us",  "4 us",
                                    "8 us", "16 us", "32 us", "64 us"};

// The order of the entries is the order of the lines on the page, as fields() walks the table from
// the front.
constexpr Field kControl[] = {
    {"DMA mode", kDctlDirect, texts(kMode)},
    {"Deliver buffered data on VMEbus error", kDctlVmeFlushOnError, texts(kNoYes)},
    {"Deliver buffered data on PCI error", kDctlPciFlushOnError, texts(kNoYes)},
    {"VMEbus (read) block size", kDctlVmeBlockSizeMask, texts(kBlockSize)},
    {"VMEbus back off time", kDctlVmeBackOffMask, texts(kBackOff)},
    {"PCI (read) block size", kDctlPciBlockSizeMask, texts(kBlockSize)},
    {"PCI back off time", kDctlPciBackOffMask, texts(kBackOff)},
};

// dsta0
constexpr Field kStatus[] = {
    {"PCI/X or VME error", kDstaError, texts(kNoYes)},
    {"DMA aborted", kDstaAborted, texts(kNoYes)},
    {"DMA paused", kDstaPaused, texts(kNoYes)},
    {"DMA done wihtout error", kDstaDone, texts(kNoYes)},
    {"DMA controller still busy", kDstaBusy, texts(kNoYes)},
};

constexpr const char *kErrorSourceName[] = {"VME", "PCI"};
// Kept out of kStatus because its line appears only when the error flag is set.
constexpr Field kErrorSource = {"Source of error", kDstaErrorSourcePci, texts(kErrorSourceName)};

// Indexed by (error source << 2) | error type (bits 17:16).
constexpr const char *kErrorType[] = {
    "Bus error (SCT, BLT, MBLT, 2eVME even data, 2eSST)",
    "Bus error (2eVME odd data)",
    "Slave termination (2eVME even data, 2eSST read)",
    "Slave termination (2eVME odd data, 2eSST read last word invalid)",
    "PXI/X error",
    "undefined",
    "undefined",
    "undefined",
};
// This field has no Field entry: its text depends on two fields of dsta0, while a Field looks its
// text up by one mask.
constexpr const char *kErrorTypeLabel = "Type details";

// dsat0 / ddat0
constexpr const char *kSourceBus[] = {"PCI", "VMEbus", "Data pattern", "Data pattern"};
// Two entries suffice here, as the destination cannot be a data pattern.
constexpr const char *kDestinationBus[] = {"PCI", "VMEbus"};
constexpr const char *kSpeed[] = {"160 MB/s", "267 MB/s", "320 MB/s", "undefined"};
// The two attribute registers differ at transfer mode 5.
constexpr const char *kSourceMode[] = {"Single cycle",    "BLT",       "MBLT",     "2eVME", "2eSST",
                                       "2eSST broadcast", "undefined", "undefined"};
constexpr const char *kDestinationMode[] = {"Single cycle", "BLT",       "MBLT",      "2eVME",
                                            "2eSST",        "undefined", "undefined", "undefined"};
constexpr const char *kWidth[] = {"16 bit", "32 bit", "undefined", "undefined"};
// Bit 0 of the index chooses Data or Program, bit 1 User or Supervisor: 2 reads as Supervisor /
// Data.
constexpr const char *kAmType[] = {"User / Data", "User / Program", "Supervisor / Data",
                                   "Supervisor / Program"};
// The undefined entries hold the places of unassigned codes, so that the others keep their index:
// 4 is CR-CSR, 8 is User1 and 11 is User4.
constexpr const char *kBaseAm[] = {
    "A16",   "A24",   "A32",   "A64",   "CR-CSR",    "undefined", "undefined", "undefined",
    "User1", "User2", "User3", "User4", "undefined", "undefined", "undefined", "undefined"};

// The kDmaAt masks serve both attribute registers. What differs between the two tables is the bus
// field and the texts of the transfer mode, so a change to a shared field belongs in both.
constexpr Field kSourceAttributes[] = {
    {"Data source bus", kDsatSourceBusMask, texts(kSourceBus)},
    {"2eSST speed", kDmaAt2eSSTRateMask, texts(kSpeed)},
    {"Transfer mode", kDmaAtTransferModeMask, texts(kSourceMode)},
    {"VMEbus data width", kDmaAtDataWidthMask, texts(kWidth)},
    {"VMEbus AM-code type", kDmaAtAmTypeMask, texts(kAmType)},
    {"VMEbus base AM-code", kDmaAtAmMask, texts(kBaseAm)},
};

// The destination's bus line bears the source's label.
constexpr Field kDestinationAttributes[] = {
    {"Data source bus", kDdatVmebus, texts(kDestinationBus)},
    {"2eSST speed", kDmaAt2eSSTRateMask, texts(kSpeed)},
    {"Transfer mode", kDmaAtTransferModeMask, texts(kDestinationMode)},
    {"VMEbus data width", kDmaAtDataWidthMask, texts(kWidth)},
    {"VMEbus AM-code type", kDmaAtAmTypeMask, texts(kAmType)},
    {"VMEbus base AM-code", kDmaAtAmMask, texts(kBaseAm)},
};

// dnlal0
constexpr Field kLastElement = {"Last element in list", kDnlalLast, texts(kNoYes)};

constexpr const char *kCountLabel = "DMA count";
constexpr const char *kBroadcastSelectLabel = "2eSST broadcast select";

}  // namespace

// The mode is ignored, so the page is the same wherever it is shown. Each block sets its value
// column before adding fields, because a line takes over the column in force when it is added.
void decode_dma(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kPageRuleWidth);
    page.text("NOTE: Only DMA controller #0 is currently supported");

    const size_t dctl = page.read_with_heading(tsi->dctl0);
    // The longest label of the table has 37 characters; with its colon and one blank it fills 39,
    // which puts the values in column 40. A longer label would push its own value out of line.
    page.value_column(40);
    page.fields(dctl, kControl);

    page.blank();
    const size_t dsta = page.read_with_heading(tsi->dsta0);
    page.value_column(28);
    page.fields(dsta, kStatus);
    // Taken from the stored register, so the error details below belong to the same read as the
    // flags above.
    const uint32_t status = page.value_of(dsta);
    if (status & kDstaError) {
        // The source gives bit 2 of the index and the type bits 1 and 0. Source PCI with type 0
        // gives 4, "PXI/X error"; source VME with type 2 gives 2. The largest index, 7, is the
        // last entry of kErrorType.
        page.field(dsta, kErrorSource);
        // The type's meaning depends on the source: both index one table.
        const uint32_t type = (field_value(status, kDstaErrorSourcePci) << 2) |
                              field_value(status, kDstaErrorTypeMask);
        // The field records the two type bits alone as its value; only the text takes the source
        // into account.
        page.field(dsta, kErrorTypeLabel, kDstaErrorTypeMask, texts(kErrorType)[type]);
    }

    page.blank();
    // The declarators are evaluated from left to right, so the upper word is read and recorded
    // before the lower one. These registers get no heading; their values appear only as the
    // combined address.
    const size_t sau = page.read(tsi->dsau0), sal = page.read(tsi->dsal0);
    page.value_column(27);
    page.address(sau, sal, "Initial source address");
    const size_t csau = page.read(tsi->dcsau0), csal = page.read(tsi->dcsal0);
    page.address(csau, csal, "(Current) source address");

    page.blank();
    const size_t dsat = page.read_with_heading(tsi->dsat0);
    page.value_column(22);
    page.fields(dsat, kSourceAttributes);

    page.blank();
    const size_t dau = page.read(tsi->ddau0), dal = page.read(tsi->ddal0);
    // Column 32 leaves one blank after the longer of the two labels, the one for the current
    // address.
    page.value_column(32);
    page.address(dau, dal, "Initial destination address");
    const size_t cdau = page.read(tsi->dcdau0), cdal = page.read(tsi->dcdal0);
    page.address(cdau, cdal, "(Current) destination address");

    page.blank();
    const size_t ddat = page.read_with_heading(tsi->ddat0);
    page.value_column(22);
    page.fields(ddat, kDestinationAttributes);

    // One read of dnlal0 serves both the address and the last-element flag,
    // so that the two lines describe the same list element. The flag's value
    // stands right after its label, the addresses' and the count's in
    // column 36.
    page.blank();
    const size_t nlau = page.read(tsi->dnlau0), nlal = page.read(tsi->dnlal0);
    page.value_column(36);
    // The mask keeps the other bits of dnlal0, which are not part of the address, out of the
    // printed number.
    page.address(nlau, nlal, "Initial linked list PCI address", kDnlalAddressMask);
    page.value_column(DecodedPage::kAfterLabel);
    page.field(nlal, kLastElement);
    // Set again because the flag's line switched to kAfterLabel; the current address, the count
    // and the broadcast select all rely on it.
    page.value_column(36);
    const size_t clau = page.read(tsi->dclau0), clal = page.read(tsi->dclal0);
    // No mask is passed, so the lower word enters the address whole, unlike that of the initial
    // address.
    page.address(clau, clal, "(Current) linked list PCI address");

    // The count takes up the whole register, hence the mask of all ones.
    page.hex(page.read(tsi->dcnt0), kCountLabel, ~0u);
    // Only the select bits are shown, still as eight digits; the rest of ddbs0 remains in the
    // recorded register value.
    page.hex(page.read(tsi->ddbs0), kBroadcastSelectLabel, kDdbsSelectMask);
    page.rule('=', kPageRuleWidth);
}
