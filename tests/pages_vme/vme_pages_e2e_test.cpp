// The DMA, interrupt, miscellaneous and exception pages end to end:
// busprobe under the board simulator, main menu choice 2, then choices 3 to
// 6 of the VME menu, on boards described here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_text.h"
#include "simulated_board.h"
#include "startup_texts.h"
#include "vme_pages.h"

namespace {

using namespace vme_pages;
using Lines = std::vector<std::string>;

using startup::after_first_menu;
using startup::kVmeMenu;

// A VE917 with a revision-1 bridge; `bridge` adds [tsi148] lines.
std::string board(const std::string &bridge = "")
{
    return "[firmware]\n" + startup::structure_at(0x1000, startup::kVE917) +
           "\n[tsi148]\n"
           "0x008 = 0x06800001\n" +
           bridge;
}

TEST(VmePagesEndToEnd, AllRegistersZero)
{
    SimulatedBoard sim(board());
    const RunResult run = sim.run("2\n3\n4\n5\n6\n0\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(after_first_menu(run), kVmeMenu + kZeroDmaPage + kVmeMenu + kZeroInterruptPage +
                                         kVmeMenu + kZeroMiscPage + kVmeMenu +
                                         no_error_page("00000000") + kVmeMenu + startup::kMenu);
    // An empty capture is left alone.
    EXPECT_EQ(sim.reg(0x268), 0u);
}

TEST(VmePagesEndToEnd, CaptureShownOnceThenRearmed)
{
    // Overflow, BERR, WRITE, DS1 and DS0, AM code 0x0d (A32 supervisor data).
    SimulatedBoard sim(board("0x260 = 0x00000000\n"
                             "0x264 = 0x08100004\n"
                             "0x268 = 0xc00acd00\n"));
    const RunResult run = sim.run("2\n6\n6\n0\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string held = "\n" + rule73() + kBerrNote +
                             "veat (0xc00acd00):\n"
                             "Exception status:           Error seen\n"
                             "Overflow:                   Yes\n"
                             "2e odd termination:         No\n"
                             "2e slave termination:       No\n"
                             "BERR:                       Yes\n"
                             "LWORD:                      Not asserted\n"
                             "WRITE:                      Asserted\n"
                             "IACK:                       Not asserted\n"
                             "DS1:                        Asserted\n"
                             "DS0:                        Asserted\n"
                             "AM code:                    13\n"
                             "XAM code:                   0\n"
                             "VMEbus address:             0x0000000008100004\n" +
                             rule73();
    // The re-arm acts at the store, as on the chip: the second call finds
    // the capture empty and veat reads 0 (the clear bit is not kept).
    EXPECT_EQ(after_first_menu(run),
              kVmeMenu + held + kVmeMenu + no_error_page("00000000") + kVmeMenu + startup::kMenu);
    EXPECT_EQ(sim.reg(0x268), 0u);
    EXPECT_EQ(sim.reg(0x264), 0x08100004u);

    // The capture stays empty for the next run on the same board.
    const RunResult again = sim.run("2\n6\n0\n0\n");
    EXPECT_EQ(after_first_menu(again),
              kVmeMenu + no_error_page("00000000") + kVmeMenu + startup::kMenu);
}

// After the re-arm the bridge captures the next bus error afresh: its own
// address and attributes, no overflow. Without it, the next error would
// only have raised the overflow flag of the capture still held.
TEST(VmePagesEndToEnd, RearmedCaptureTakesTheNextError)
{
    SimulatedBoard sim(board("0x264 = 0x08100004\n"
                             "0x268 = 0xc00acd00\n"));
    RunResult run = sim.run("2\n6\n0\n0\n");
    EXPECT_EQ(count_lines_starting(run.out, "Exception status:           Error seen"), 1u);

    run = sim.run("", {VME_BUS_ERROR_PATH});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    run = sim.run("2\n6\n6\n0\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // A D32 read with AM code 0x09 (A32 non-privileged data) that ended in BERR.
    const std::string captured = "\n" + rule73() + kBerrNote +
                                 "veat (0x800cc900):\n"
                                 "Exception status:           Error seen\n"
                                 "Overflow:                   No\n"
                                 "2e odd termination:         No\n"
                                 "2e slave termination:       No\n"
                                 "BERR:                       Yes\n"
                                 "LWORD:                      Asserted\n"
                                 "WRITE:                      Not asserted\n"
                                 "IACK:                       Not asserted\n"
                                 "DS1:                        Asserted\n"
                                 "DS0:                        Asserted\n"
                                 "AM code:                    9\n"
                                 "XAM code:                   0\n"
                                 "VMEbus address:             0x0000000030000000\n" +
                                 rule73();
    EXPECT_EQ(after_first_menu(run), kVmeMenu + captured + kVmeMenu + no_error_page("00000000") +
                                         kVmeMenu + startup::kMenu);
}

// Values set in the board description arrive in the decoders through the
// simulated register block and its byte order.
TEST(VmePagesEndToEnd, FieldsThroughTheRegisterBlock)
{
    SimulatedBoard sim(board("0x238 = 0x00000009\n"     // vctrl: bus time-out code 9
                             "0x408 = 0x000000a5\n"     // gcsrat: enabled, A32, USER, DATA
                             "0x448 = 0x02000002\n"     // inten: DMA1, VME1
                             "0x458 = 0x00090000\n"     // intm1: DMA1 INTC, DMA0 INTB
                             "0x45c = 0x0000000c\n"     // intm2: VME1 INTD
                             "0x504 = 0x10120000\n"     // dsta0: PCI error, undefined type
                             "0x530 = 0x30000500\n"     // dsat0: data pattern, 2eSST broadcast
                             "0x534 = 0x10000500\n"     // ddat0: VMEbus, transfer mode 5
                             "0x53c = 0x12345677\n"     // dnlal0: last element
                             "0x544 = 0xffffffff\n"     // ddbs0
                             "0xffc = 0x000000ff\n"));  // cbar
    const RunResult run = sim.run("2\n3\n4\n5\n0\n0\n");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string &out = run.out;

    EXPECT_EQ(lines_after(out, "dsta0 (0x10120000):", 7),
              (Lines{"PCI/X or VME error:        Yes", "DMA aborted:               No",
                     "DMA paused:                No", "DMA done wihtout error:    No",
                     "DMA controller still busy: No", "Source of error:           PCI",
                     "Type details:              undefined"}));
    EXPECT_EQ(lines_after(out, "dsat0 (0x30000500):", 3),
              (Lines{"Data source bus:     Data pattern", "2eSST speed:         160 MB/s",
                     "Transfer mode:       2eSST broadcast"}));
    EXPECT_EQ(
        lines_after(out, "ddat0 (0x10000500):", 13),
        (Lines{"Data source bus:     VMEbus", "2eSST speed:         160 MB/s",
               "Transfer mode:       undefined", "VMEbus data width:   16 bit",
               "VMEbus AM-code type: User / Data", "VMEbus base AM-code: A16", "",
               "Initial linked list PCI address:   0x0000000012345670", "Last element in list: Yes",
               "(Current) linked list PCI address: 0x0000000000000000",
               "DMA count:                         0x00000000",
               "2eSST broadcast select:            0x001fffff", std::string(73, '=')}));

    EXPECT_EQ(lines_after(out, kFlagRule, 1),
              Lines{"Enabled:  Yes|   No|      No|      No|    No|     No|      No|     No|"
                    "   No|   No|   No|   No|   No|   No|  Yes"});
    EXPECT_EQ(lines_after(out, kRouteRule, 1),
              Lines{"Mapping:  INTC| INTB|    INTA|    INTA|  INTA|   INTA|    INTA|   INTA|"
                    " INTA| INTA| INTA| INTA| INTA| INTA| INTD"});

    EXPECT_EQ(lines_after(out, "vctrl (0x00000009):", 5).back(),
              "VMEbus time out:         Out of range");
    EXPECT_EQ(lines_after(out, "gcsrat (0x000000a5):", 6),
              (Lines{"Mapping of TIS148 registers to VMEbus: Enabled",
                     "Address space for Tis148 registers:    A32",
                     "Response to SUPERVISOR AM codes:       No",
                     "Response to USER AM codes:            Yes",
                     "Response to PROGRAM AM codes:          No",
                     "Response to DATA AM codes:            Yes"}));
    EXPECT_EQ(lines_after(out, "cbar (0x000000ff):", 1),
              Lines{"CR/CSR VMEbus base address: 0x00f80000"});
}

}  // namespace
