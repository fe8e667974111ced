// DMA controller 0: control, status with error details, addresses and
// attributes of source and destination, linked list, count and 2eSST
// broadcast select. Reads only.
#include <cstdio>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

// dctl0: every value starts in column 40.
constexpr const char *kMode[] = {"Linked list", "Direct"};
constexpr const char *kBlockSize[] = {"32 bytes",  "64 bytes",   "128 bytes",  "256 bytes",
                                      "512 bytes", "1024 bytes", "2048 bytes", "4096 bytes"};
constexpr const char *kBackOff[] = {"0 us", "1 us",  "2 us",  "4 us",
                                    "8 us", "16 us", "32 us", "64 us"};

constexpr Field kControl[] = {
    {"DMA mode:                              ", 23, 23, texts(kMode)},
    {"Deliver buffered data on VMEbus error: ", 17, 17, texts(kNoYes)},
    {"Deliver buffered data on PCI error:    ", 16, 16, texts(kNoYes)},
    {"VMEbus (read) block size:              ", 14, 12, texts(kBlockSize)},
    {"VMEbus back off time:                  ", 10, 8, texts(kBackOff)},
    {"PCI (read) block size:                 ", 6, 4, texts(kBlockSize)},
    {"PCI back off time:                     ", 2, 0, texts(kBackOff)},
};

// dsta0
constexpr unsigned kStatusError = 28;
constexpr unsigned kStatusErrorSource = 20;

constexpr Field kStatus[] = {
    {"PCI/X or VME error:        ", 28, 28, texts(kNoYes)},
    {"DMA aborted:               ", 27, 27, texts(kNoYes)},
    {"DMA paused:                ", 26, 26, texts(kNoYes)},
    {"DMA done wihtout error:    ", 25, 25, texts(kNoYes)},
    {"DMA controller still busy: ", 24, 24, texts(kNoYes)},
};

constexpr const char *kErrorSourceName[] = {"VME", "PCI"};
constexpr Field kErrorSource = {"Source of error:           ", kStatusErrorSource,
                                kStatusErrorSource, texts(kErrorSourceName)};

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
constexpr const char *kErrorTypeLabel = "Type details:              ";
constexpr uint32_t kErrorTypeMask = 0x3u << 16;

// dsat0 / ddat0: every value starts in column 22.
constexpr const char *kSourceBus[] = {"PCI", "VMEbus", "Data pattern", "Data pattern"};
constexpr const char *kDestinationBus[] = {"PCI", "VMEbus"};
constexpr const char *kSpeed[] = {"160 MB/s", "267 MB/s", "320 MB/s", "undefined"};
// The two attribute registers differ at transfer mode 5.
constexpr const char *kSourceMode[] = {"Single cycle",    "BLT",       "MBLT",     "2eVME", "2eSST",
                                       "2eSST broadcast", "undefined", "undefined"};
constexpr const char *kDestinationMode[] = {"Single cycle", "BLT",       "MBLT",      "2eVME",
                                            "2eSST",        "undefined", "undefined", "undefined"};
constexpr const char *kWidth[] = {"16 bit", "32 bit", "undefined", "undefined"};
constexpr const char *kAmType[] = {"User / Data", "User / Program", "Supervisor / Data",
                                   "Supervisor / Program"};
constexpr const char *kBaseAm[] = {
    "A16",   "A24",   "A32",   "A64",   "CR-CSR",    "undefined", "undefined", "undefined",
    "User1", "User2", "User3", "User4", "undefined", "undefined", "undefined", "undefined"};

constexpr Field kSourceAttributes[] = {
    {"Data source bus:     ", 29, 28, texts(kSourceBus)},
    {"2eSST speed:         ", 12, 11, texts(kSpeed)},
    {"Transfer mode:       ", 10, 8, texts(kSourceMode)},
    {"VMEbus data width:   ", 7, 6, texts(kWidth)},
    {"VMEbus AM-code type: ", 5, 4, texts(kAmType)},
    {"VMEbus base AM-code: ", 3, 0, texts(kBaseAm)},
};

// The destination's bus line bears the source's label.
constexpr Field kDestinationAttributes[] = {
    {"Data source bus:     ", 28, 28, texts(kDestinationBus)},
    {"2eSST speed:         ", 12, 11, texts(kSpeed)},
    {"Transfer mode:       ", 10, 8, texts(kDestinationMode)},
    {"VMEbus data width:   ", 7, 6, texts(kWidth)},
    {"VMEbus AM-code type: ", 5, 4, texts(kAmType)},
    {"VMEbus base AM-code: ", 3, 0, texts(kBaseAm)},
};

// dnlal0: the element address is 8-byte aligned; bit 0 marks the last one.
constexpr uint32_t kLinkAddressMask = ~0x7u;
constexpr Field kLastElement = {"Last element in list: ", 0, 0, texts(kNoYes)};

constexpr const char *kCountLabel = "DMA count:                         ";
constexpr const char *kBroadcastSelectLabel = "2eSST broadcast select:            ";

// ddbs0 holds 21 broadcast select bits.
constexpr uint32_t kBroadcastSelectMask = 0x001fffffu;

}  // namespace

DecodedPage decode_dma()
{
    DecodedPage page("dma", "DMA controller 0");
    page.blank();
    page.rule('=', kPageRuleWidth);
    page.text("NOTE: Only DMA controller #0 is currently supported");

    const size_t dctl = page.read_with_heading(tsi->dctl0);
    page.fields(dctl, kControl);

    page.blank();
    const size_t dsta = page.read_with_heading(tsi->dsta0);
    page.fields(dsta, kStatus);
    const uint32_t status = page.value_of(dsta);
    if (bit(status, kStatusError)) {
        page.field(dsta, kErrorSource);
        // The type's meaning depends on the source: both index one table.
        const uint32_t type =
            (bit(status, kStatusErrorSource) << 2) | field_value(status, kErrorTypeMask);
        page.field(dsta, kErrorTypeLabel, kErrorTypeMask, texts(kErrorType)[type]);
    }

    page.blank();
    const size_t sau = page.read(tsi->dsau0), sal = page.read(tsi->dsal0);
    page.address(sau, sal, "Initial source address:   ");
    const size_t csau = page.read(tsi->dcsau0), csal = page.read(tsi->dcsal0);
    page.address(csau, csal, "(Current) source address: ");

    page.blank();
    const size_t dsat = page.read_with_heading(tsi->dsat0);
    page.fields(dsat, kSourceAttributes);

    page.blank();
    const size_t dau = page.read(tsi->ddau0), dal = page.read(tsi->ddal0);
    page.address(dau, dal, "Initial destination address:   ");
    const size_t cdau = page.read(tsi->dcdau0), cdal = page.read(tsi->dcdal0);
    page.address(cdau, cdal, "(Current) destination address: ");

    page.blank();
    const size_t ddat = page.read_with_heading(tsi->ddat0);
    page.fields(ddat, kDestinationAttributes);

    // One read of dnlal0 serves both the address and the last-element flag,
    // so that the two lines describe the same list element.
    page.blank();
    const size_t nlau = page.read(tsi->dnlau0), nlal = page.read(tsi->dnlal0);
    page.address(nlau, nlal, "Initial linked list PCI address:   ", kLinkAddressMask);
    page.field(nlal, kLastElement);
    const size_t clau = page.read(tsi->dclau0), clal = page.read(tsi->dclal0);
    page.address(clau, clal, "(Current) linked list PCI address: ");

    page.hex(page.read(tsi->dcnt0), kCountLabel, ~0u);
    page.hex(page.read(tsi->ddbs0), kBroadcastSelectLabel, kBroadcastSelectMask);
    page.rule('=', kPageRuleWidth);
    return page;
}
