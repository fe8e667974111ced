// Pages of the VME register decoders as their formats give them, for the
// tests in one process and under the simulator.
#ifndef VBX_TEST_VME_PAGES_H
#define VBX_TEST_VME_PAGES_H

#include <string>

#include "page_text.h"

namespace vme_pages {

// Headings and rules of the two interrupt tables.
inline const std::string kFlagHeading = "         DMA1| DMA0| PCI-ERR| VME-ERR| VIEEN| IACKEN| "
                                        "SYSFAIL| ACFAIL| VME7| VME6| VME5| VME4| "
                                        "VME3| VME2| VME1";
// The widths follow from the rows below: an eight-character label such as "Enabled:", two blanks
// and a value of up to three characters make 13, so "Enabled:   No" and "Enabled:  Yes" both end
// at the first separator. The string carries no line break, since kZeroInterruptPage adds one and
// FieldsThroughTheRegisterBlock looks the rule up as a line to reach the Enabled row after it. It
// equals the tail of kRouteRule, which has one more "=" in front, so a search for part of a line
// would match in both tables.
inline const std::string kFlagRule =
    "=============|=====|========|========|======|=======|========|=======|=====|=====|=====|=====|"
    "=====|=====|=====";
// One blank longer at the front than kFlagHeading, with the same fifteen columns in the same
// order. The cells here hold names of four characters, INTA to INTD, so label, two blanks and
// value take 8 + 2 + 4 = 14 characters in the first column instead of 13. The later columns keep
// their widths, because " INTA" fits the five characters that " DMA0" already needs. A column
// added or moved in one heading has to change in the other one, in both rules and in the rows of
// kZeroInterruptPage.
inline const std::string kRouteHeading =
    "          DMA1| DMA0| PCI-ERR| VME-ERR| VIEEN| IACKEN| SYSFAIL| ACFAIL| VME7| VME6| VME5| "
    "VME4| VME3| VME2| VME1";
// Each run of "=" is as long as the heading cell above it: 14 for the first column, 5 for " DMA0",
// 8 for " PCI-ERR". The end-to-end test finds the Mapping row as the line after this one, so the
// rule must match the printed line exactly and stay free of a line break. The four heading and
// rule strings have to be defined above kZeroInterruptPage, because its initialiser joins them
// when the program starts and would otherwise read strings that are not yet constructed.
inline const std::string kRouteRule =
    "==============|=====|========|========|======|=======|========|=======|=====|=====|=====|"
    "=====|=====|=====|=====";


// DMA controller 0 with all registers zero.
inline const std::string kZeroDmaPage = "\n" + rule73() +
                                        "NOTE: Only DMA controller #0 is currently supported\n"
                                        "dctl0 (0x00000000):\n"
                                        "DMA mode:                              Linked list\n"
                                        "Deliver buffered data on VMEbus error: No\n"
                                        "Deliver buffered data on PCI error:    No\n"
                                        "VMEbus (read) block size:              32 bytes\n"
                                        "VMEbus back off time:                  0 us\n"
                                        "PCI (read) block size:                 32 bytes\n"
                                        "PCI back off time:                     0 us\n"
                                        "\n"
                                        "dsta0 (0x00000000):\n"
                                        "PCI/X or VME error:        No\n"
                                        "DMA aborted:               No\n"
                                        "DMA paused:                No\n"
                                        "DMA done wihtout error:    No\n"
                                        "DMA controller still busy: No\n"
                                        "\n"
                                        "Initial source address:   0x0000000000000000\n"
                                        "(Current) source address: 0x0000000000000000\n"
                                        "\n"
                                        "dsat0 (0x00000000):\n"
                                        "Data source bus:     PCI\n"
                                        "2eSST speed:         160 MB/s\n"
                                        "Transfer mode:       Single cycle\n"
                                        "VMEbus data width:   16 bit\n"
                                        "VMEbus AM-code type: User / Data\n"
                                        "VMEbus base AM-code: A16\n"
                                        "\n"
                                        "Initial destination address:   0x0000000000000000\n"
                                        "(Current) destination address: 0x0000000000000000\n"
                                        "\n"
                                        "ddat0 (0x00000000):\n"
                                        "Data source bus:     PCI\n"
                                        "2eSST speed:         160 MB/s\n"
                                        "Transfer mode:       Single cycle\n"
                                        "VMEbus data width:   16 bit\n"
                                        "VMEbus AM-code type: User / Data\n"
                                        "VMEbus base AM-code: A16\n"
                                        "\n"
                                        "Initial linked list PCI address:   0x0000000000000000\n"
                                        "Last element in list: No\n"
                                        "(Current) linked list PCI address: 0x0000000000000000\n"
                                        "DMA count:                         0x00000000\n"
                                        "2eSST broadcast select:            0x00000000\n" +
                                        rule73();

// Interrupts with all registers zero.
inline const std::string kZeroInterruptPage =
    "\n" + rule73() +
    "vicr (0x00000000):\n"
    "Function of IRQ1:                         Normal interrupts\n"
    "Function of IRQ2:                         Normal interrupts\n"
    "Level of outgoing interrupt:              0\n"
    "Outgoing interrupt has been acknowledged: No\n"
    "Outgoing Interrupt vector:                0\n"
    "inten = 0x00000000, inteo = 0x00000000, ints = 0x00000000, intm1 = 0x00000000, "
    "intm2 = 0x00000000\n"
    "\n" +
    kFlagHeading + "\n" + kFlagRule + "\n" +
    "Enabled:   No|   No|      No|      No|    No|     No|      No|     No|   No|   No|   No|"
    "   No|   No|   No|   No\n"
    "En. out:   No|   No|      No|      No|    No|     No|      No|     No|   No|   No|   No|"
    "   No|   No|   No|   No\n"
    "Pending:   No|   No|      No|      No|    No|     No|      No|     No|   No|   No|   No|"
    "   No|   No|   No|   No\n"
    "\n" +
    kRouteHeading + "\n" + kRouteRule + "\n" +
    "Mapping:  INTA| INTA|    INTA|    INTA|  INTA|   INTA|    INTA|   INTA| INTA| INTA| INTA|"
    " INTA| INTA| INTA| INTA\n" +
    rule73();

// The miscellaneous registers, all zero.
inline const std::string kZeroMiscPage =
    "\n" + rule73() +
    "vmctrl (0x00000000):\n"
    "VMEbus time off:      0 us\n"
    "VMEbus time on:       4 us / 128 bytes\n"
    "VMEbus release mode:  TIME ON or DONE\n"
    "Fair arbitration:     Disabled\n"
    "VMEbus request level: 0\n"
    "\n"
    "vctrl (0x00000000):\n"
    "No early release of bus: Disabled\n"
    "2eSST broadcast ID:      0\n"
    "16 us arbiter tiomeout   Disabled\n"
    "Arbitratinon mode        Priority\n"
    "VMEbus time out:         8 us\n"
    "\n"
    "vstat (0x00000000):\n"
    "Power up reset:       Not set\n"
    "Board fail:           Not set\n"
    "System fail:          Not set\n"
    "AC fail:              Not set\n"
    "Slot 1 functions:     Disabled\n"
    "GA parity:            0\n"
    "Geographical address: 0\n"
    "\n"
    "vmefl (0x00000000):\n"
    "Acknowledge delay:  Slow\n"
    "Bus grant filter:   Disabled\n"
    "Bus request filter: Disabled\n"
    "Bus clear filter:   Disabled\n"
    "Bus busy filter:    Disabled\n"
    "Acknowledge filter: Disabled\n"
    "Strobe filter:      Disabled\n"
    "\n"
    "gbau (0x00000000) - gbal (0x00000000):\n"
    "VMEbus base address of the registers of the Tsi148: 0x0000000000000000\n"
    "\n"
    "gcsrat (0x00000000):\n"
    "Mapping of TIS148 registers to VMEbus: Disabled\n"
    "Address space for Tis148 registers:    A16\n"
    "Response to SUPERVISOR AM codes:       No\n"
    "Response to USER AM codes:             No\n"
    "Response to PROGRAM AM codes:          No\n"
    "Response to DATA AM codes:             No\n"
    "\n"
    "crat (0x00000000):\n"
    "The CR/CSR space is: Disabled\n"
    "\n"
    "devi_veni_2 (0x00000000):\n"
    "\n"
    "gctrl (0x00000000):\n"
    "Local reset:         Not active\n"
    "SYSFAIL enabled:     No\n"
    "Board fail:          No\n"
    "Slot1 functionality: Not active\n"
    "GA Parity:           0\n"
    "GA slot number:      0\n"
    "Tsi148 revision:     0\n"
    "\n"
    "csrbcr (0x00000000):\n"
    "\n"
    "csrbsr (0x00000000):\n"
    "\n"
    "cbar (0x00000000):\n"
    "CR/CSR VMEbus base address: 0x00000000\n" +
    rule73();

// The exception capture: its note, and the page of an empty capture whose
// veat reads `veat` (in hexadecimal, as in the heading).
inline const std::string kBerrNote =
    "NOTE: After dumping the information the registers will be reset to prepare them for "
    "capturing the next error\n";

// The argument is text and goes into the heading unchanged, so the caller passes the eight digits
// without "0x", which is added here: "00000000" gives "veat (0x00000000):". A number formatted by
// the caller must keep its leading zeros, or the heading will not match. The end-to-end tests
// expect this page in two situations: on a board whose capture was empty from the start, and on
// the second call after a held error was shown and the capture re-armed.
inline std::string no_error_page(const std::string &veat)
{
    // A single status line stands between the heading and the closing rule; the twelve lines from
    // "Overflow:" to "VMEbus address:" belong only to the page of a held error. This matters after
    // a re-arm: in CaptureShownOnceThenRearmed register 0x264 still reads 0x08100004, yet the
    // expected page names no address. The note is part of the page even when there is nothing to
    // reset. kBerrNote ends with its own line break, so the veat heading is joined straight to it.
    return "\n" + rule73() + kBerrNote + "veat (0x" + veat + "):\n" +
           "Exception status:           No error seen\n" + rule73();
}

}  // namespace vme_pages

#endif
