// DMA controller 0: control, status with error details, addresses and
// attributes of source and destination, linked list, count and 2eSST
// broadcast select. Reads only.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

// dctl0: every value starts in column 40.
constexpr const char *kMode[] = {"Linked list", "Direct"};
// Each step of the three-bit code doubles the size, 32 << code, so code 3 gives 256 bytes. The
// VMEbus and PCI block size fields share the table.
constexpr const char *kBlockSize[] = {"32 bytes",   "64 bytes",   "128 bytes",  "256 bytes",
                                      "512 bytes",  "1024 bytes", "2048 bytes", "4096 bytes"};
// Code 0 is no delay; from 1 upwards the time is 1 << (code - 1) microseconds, so code 5 gives 16
// us.
constexpr const char *kBackOff[] = {"0 us", "1 us", "2 us", "4 us", "8 us", "16 us", "32 us", "64 us"};

// Example: 0x00803020 has bit 23 set (Direct), 3 in bits 14..12 (256 bytes for VMEbus) and 2 in
// bits 6..4 (128 bytes for PCI); both back off times are 0 us.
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
// Used twice: as a field of its own and as the upper bit of the index into kErrorType.
constexpr unsigned kStatusErrorSource = 20;

constexpr Field kStatus[] = {
    {"PCI/X or VME error:        ", 28, 28, texts(kNoYes)},
    {"DMA aborted:               ", 27, 27, texts(kNoYes)},
    {"DMA paused:                ", 26, 26, texts(kNoYes)},
    {"DMA done wihtout error:    ", 25, 25, texts(kNoYes)},
    {"DMA controller still busy: ", 24, 24, texts(kNoYes)},
};

constexpr const char *kErrorSourceName[] = {"VME", "PCI"};
// Kept out of kStatus because decdma prints it only when the error bit is set.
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
// Padded to the width of the kStatus labels. It is no Field, because its text depends on two
// separate bit ranges and a Field holds only one.
constexpr const char *kErrorTypeLabel = "Type details:              ";

// dsat0 / ddat0: every value starts in column 22.
constexpr const char *kSourceBus[] = {"PCI", "VMEbus", "Data pattern", "Data pattern"};
// Two texts suffice here: the destination's bus field is bit 28 alone, while the source's takes
// bits 29..28.
constexpr const char *kDestinationBus[] = {"PCI", "VMEbus"};
constexpr const char *kSpeed[] = {"160 MB/s", "267 MB/s", "320 MB/s", "undefined"};
// The two attribute registers differ at transfer mode 5.
constexpr const char *kSourceMode[] = {"Single cycle",    "BLT",       "MBLT",     "2eVME", "2eSST",
                                       "2eSST broadcast", "undefined", "undefined"};
constexpr const char *kDestinationMode[] = {"Single cycle", "BLT",       "MBLT",     "2eVME", "2eSST",
                                            "undefined",    "undefined", "undefined"};
constexpr const char *kWidth[] = {"16 bit", "32 bit", "undefined", "undefined"};
// The upper bit of the code selects supervisor and the lower one program, so 2 is Supervisor /
// Data.
constexpr const char *kAmType[] = {"User / Data", "User / Program", "Supervisor / Data",
                                   "Supervisor / Program"};
// Indexed by all four bits 3..0, so the codes without a name need their "undefined" entries to
// keep User1 at 8.
constexpr const char *kBaseAm[] = {"A16",       "A24",       "A32",       "A64",
                                   "CR-CSR",    "undefined", "undefined", "undefined",
                                   "User1",     "User2",     "User3",     "User4",
                                   "undefined", "undefined", "undefined", "undefined"};

// Example: 0x10000C62 prints VMEbus, 267 MB/s, 2eSST, 32 bit, Supervisor / Data and A32. The
// VMEbus lines are printed whichever bus is the source.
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
// This bit lies among the three that kLinkAddressMask clears, so the flag never shows up in the
// printed address.
constexpr unsigned kLastElement = 0;

// ddbs0 holds 21 broadcast select bits.
constexpr uint32_t kBroadcastSelectMask = 0x001fffffu;

}  // namespace

// Needs tsi to point at the mapped register block, which main sets before the menu runs. Control,
// status and attribute registers are each read once into a local, so the hexadecimal value and the
// decoded lines below it come from the same reading.
void decdma()
{
    printf("\n");
    rule('=', 73);
    printf("NOTE: Only DMA controller #0 is currently supported\n");

    uint32_t dctl = reg_read(tsi->dctl0);
    printf("dctl0 (0x%08x):\n", dctl);
    print_fields(dctl, kControl);

    uint32_t dsta = reg_read(tsi->dsta0);
    printf("\ndsta0 (0x%08x):\n", dsta);
    print_fields(dsta, kStatus);
    // Without the error bit, the source and type bits are left undecoded.
    if (bit(dsta, kStatusError)) {
        print_field(dsta, kErrorSource);
        // The source bit becomes 0 or 4 and the type adds 0 to 3, so the index stays within the
        // eight texts. Example: 0x10020000 gives 2, a slave termination, and 0x10100000 gives 4,
        // the first PCI entry.
        uint32_t type = (bit(dsta, kStatusErrorSource) << 2) | bits(dsta, 17, 16);
        printf("%s%s\n", kErrorTypeLabel, texts(kErrorType)[type]);
    }

    // Upper and lower halves are printed side by side as 16 digits: 0x1 and 0x80000000 appear as
    // 0x0000000180000000.
    uint32_t sau = reg_read(tsi->dsau0), sal = reg_read(tsi->dsal0);
    printf("\nInitial source address:   0x%08x%08x\n", sau, sal);
    uint32_t csau = reg_read(tsi->dcsau0), csal = reg_read(tsi->dcsal0);
    printf("(Current) source address: 0x%08x%08x\n", csau, csal);

    uint32_t dsat = reg_read(tsi->dsat0);
    printf("\ndsat0 (0x%08x):\n", dsat);
    print_fields(dsat, kSourceAttributes);

    uint32_t dau = reg_read(tsi->ddau0), dal = reg_read(tsi->ddal0);
    printf("\nInitial destination address:   0x%08x%08x\n", dau, dal);
    uint32_t cdau = reg_read(tsi->dcdau0), cdal = reg_read(tsi->dcdal0);
    printf("(Current) destination address: 0x%08x%08x\n", cdau, cdal);

    uint32_t ddat = reg_read(tsi->ddat0);
    printf("\nddat0 (0x%08x):\n", ddat);
    print_fields(ddat, kDestinationAttributes);

    // One read of dnlal0 serves both the address and the last-element flag,
    // so that the two lines describe the same list element.
    uint32_t nlau = reg_read(tsi->dnlau0), nlal = reg_read(tsi->dnlal0);
    // Example: a lower half of 0x00001001 prints as 0x00001000 here and as "Yes" on the next line.
    printf("\nInitial linked list PCI address:   0x%08x%08x\n", nlau, nlal & kLinkAddressMask);
    printf("Last element in list: %s\n", kNoYes[bit(nlal, kLastElement)]);
    uint32_t clau = reg_read(tsi->dclau0), clal = reg_read(tsi->dclal0);
    printf("(Current) linked list PCI address: 0x%08x%08x\n", clau, clal);

    printf("DMA count:                         0x%08x\n", reg_read(tsi->dcnt0));
    // The mask drops bits 31..21, so the printed value holds select bits only.
    printf("2eSST broadcast select:            0x%08x\n",
           reg_read(tsi->ddbs0) & kBroadcastSelectMask);
    rule('=', 73);
}
