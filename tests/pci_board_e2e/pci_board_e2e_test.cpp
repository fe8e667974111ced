// busprobe end to end under the board simulator: the PCI submenu (main
// menu choice 3), the board's control registers (4) and the SYSRESET
// toggle (5), on boards described here.
#include <gtest/gtest.h>

#include <string>

#include "page_text.h"
#include "simulated_board.h"
#include "startup_texts.h"

namespace {

using startup::kMenu;
using startup::kPciMenu;
// Start-up has its own tests: the pages are compared from the first main menu on.
using startup::after_first_menu;

// Frames the control register page and opens the SYSRESET confirmation; the PCI pages use the
// wider rule73() instead.
const std::string kRule58 = std::string(58, '=') + "\n";

// A VE917 with a revision-1 bridge, its PCI header and board registers
// given here; `more` adds lines (bridge registers first).
std::string board(const std::string &more_bridge = "", const std::string &ports = "",
                  const std::string &sections = "")
{
    // A key belongs to the last section header above it, which fixes the order: more_bridge must
    // follow the [tsi148] keys directly, and sections comes last because it opens headers of its
    // own. A non-empty ports replaces the whole default port list, so a caller has to repeat the
    // ports it still needs.
    return "[firmware]\n" + startup::structure_at(0x1fe40, startup::kVE917) +
           "\n[tsi148]\n"
           "0x000 = 0x014810e3\n"
           "0x004 = 0x30100006\n"
           "0x008 = 0x06800001\n"
           "0x00c = 0x0000f810\n"
           "0x010 = 0xfeb0000c\n"
           "0x014 = 0x00000000\n"
           "0x03c = 0x0000010b\n"
           "0x044 = 0x00080000\n"
           "0x240 = 0x03000000\n" +
           more_bridge + "\n[ports]\n" +
           (ports.empty() ? "0x210 = 0xa9\n0x211 = 0x24\n0x212 = 0x01\n0x214 = 0x01\n0x31e = 0x23\n"
                          : ports) +
           sections;
}

// What the page makes of the header words in board(). In stat_cmmd, 0x30000000 gives the two
// received aborts and the final 6 gives bus master and memory space. The latency timer is the byte
// 0xf8, 248. The base address is 0xfeb0000c without its low four flag bits, joined to the upper
// word 0. The interrupt line is the low byte 0x0b, 11. In pcixstat, bit 19 alone is set, the
// unexpected split completion.
const std::string kDecodePage = "\n" + rule73() + "PCI configuration registers\n" +
                                std::string(27, '-') +
                                "\n"
                                "stat_cmmd (0x30100006):\n"
                                "Parity error:           No\n"
                                "System error:           No\n"
                                "Master abort received:  Yes\n"
                                "Target abort received:  Yes\n"
                                "Target abort signalled: No\n"
                                "Data parity error:      No\n"
                                "Bus master enebled:     Yes\n"
                                "Memory space enabled:   Yes\n"
                                "\n"
                                "head_mlat_clsz (0x0000f810):\n"
                                "Master latency timer: 248\n"
                                "\n"
                                "mbarl/u (0xfeb0000c / 0x00000000):\n"
                                "PCI MEM base address of the registers: 0x00000000feb00000\n"
                                "\n"
                                "mxla_mngn_intp_intl (0x0000010b):\n"
                                "Interrupt line: 11\n"
                                "\n"
                                "pcixstat (0x00080000):\n"
                                "Received split completion error: No\n"
                                "Unexpected split completion:     Yes\n"
                                "Split completion discarded:      No\n"
                                "\n"
                                "Other PCI registers\n" +
                                std::string(19, '-') +
                                "\n"
                                "pcsr (0x03000000):\n"
                                "Split response time out:      128 us\n"
                                "Maximum retry count:          Disabled\n"
                                "Split response time out:      Not seen\n"
                                "Delayed transaction time out: Not seen\n"
                                "Maximum retry count error:    Not seen\n"
                                "PCI bus width:                64 bit\n" +
                                rule73() + "\n";

// The error page for a board whose description lists none of the registers 0x270 to 0x280.
const std::string kNoErrorPage = "\n" + rule73() + "No PCI error detected\n" + rule73() + "\n";

// Code 0x5 splits into package 0 and error 5, which is the plain errno EIO. The simulated port
// faults below end in this line.
const std::string kEioLine =
    "error: 0x5        => major: Error   5 in package   0 => <vbx_error_init not called Maybe "
    "you have called a function of another library without opening it.>\n";

TEST(PciSubmenu, DefaultsAndPages)
{
    SimulatedBoard sim(board());
    // Return runs the register page; 2, then return, runs the error page
    // twice; back in the main menu return re-enters the submenu (3), whose
    // default is 1 again.
    const RunResult run = sim.run("3\n\n2\n\n0\n\n\n0\n0\n");
    // The first main menu is already cut off, so the text starts with the answer to the 3. The
    // whole rest is compared, which pins the defaults: within one visit return repeats the last
    // choice, the main menu also keeps its last choice, but the submenu starts again at 1 when it
    // is entered anew.
    EXPECT_EQ(after_first_menu(run), kPciMenu + kDecodePage + kPciMenu + kNoErrorPage + kPciMenu +
                                         kNoErrorPage + kPciMenu + kMenu + kPciMenu + kDecodePage +
                                         kPciMenu + kMenu)
        << run.err;
    EXPECT_EQ(run.status, 0);
    // The pcsr word is held byte-reversed: the bytes 03 00 00 00.
    EXPECT_EQ(sim.reg(0x240), 0x03000000u);
}

TEST(PciSubmenu, CapturedErrorIsShownAndKept)
{
    // The five values all differ, so a page that swapped two registers or printed one of them
    // twice would not match.
    SimulatedBoard sim(board("0x270 = 0x00000001\n0x274 = 0xfedcba98\n0x278 = 0x00c01234\n"
                             "0x27c = 0x0000f00d\n0x280 = 0x80001005\n"));
    const RunResult run = sim.run("3\n2\n0\n0\n");
    // With an error captured, the page lists the raw words in the order of their offsets and
    // leaves out the no-error line.
    EXPECT_EQ(after_first_menu(run), kPciMenu + "\n" + rule73() +
                                         "register edpau = 0x00000001\n"
                                         "register edpal = 0xfedcba98\n"
                                         "register edpxa = 0x00c01234\n"
                                         "register edpxs = 0x0000f00d\n"
                                         "register edpat = 0x80001005\n" +
                                         rule73() + "\n" + kPciMenu + kMenu)
        << run.err;
    EXPECT_EQ(sim.reg(0x280), 0x80001005u);  // not cleared
}

TEST(BoardRegisters, Page)
{
    SimulatedBoard sim(board());
    const RunResult run = sim.run("4\n0\n");
    // The register numbers on the page do not follow the port offsets: register 2 is port 0x211,
    // the one holding 0x24. The slot byte 0x23 is 0x20 plus 3, read as parity bit 1 and slot 3.
    EXPECT_EQ(after_first_menu(run), kRule58 +
                                         "Decoding control and status register 0 (0xa9):\n"
                                         "H/W revision:                    1\n"
                                         "VME byte swap master enable:     enabled\n"
                                         "VME byte swap slave enable:      disabled\n"
                                         "VME byte swap fast write enable: enabled\n"
                                         "Console:                         COM port\n"
                                         "\n"
                                         "Decoding control and status register 1 (0x01):\n"
                                         "PMC1 present:                    yes\n"
                                         "PMC2 present:                    no\n"
                                         "\n"
                                         "Decoding control and status register 2 (0x24):\n"
                                         "Effect of VMEbus SYSRESET#:      SBC reset\n"
                                         "\n"
                                         "Decoding control and status register 4 (0x01):\n"
                                         "Board fail signal is:            not active\n"
                                         "\n"
                                         "Decoding VME slot ID register(0x23):\n"
                                         "The card is installed in slot:   3\n"
                                         "The GA parity bit is:            1\n" +
                                         kRule58 + kMenu)
        << run.err;
}

TEST(BoardRegisters, FailedReadOfRegister2PrintsOnlyTheError)
{
    // Only port 0x211 fails to read; the other ports still answer.
    SimulatedBoard sim(board("", "", "\n[faults]\nport_read = [0x211]\n"));
    const RunResult run = sim.run("4\n0\n");
    // Not even the opening rule is expected, so the failing read has to come before the page
    // prints anything. The program then returns to its menu and still ends with status 0.
    EXPECT_EQ(after_first_menu(run), kEioLine + kMenu) << run.err;
    EXPECT_EQ(run.status, 0);
}

TEST(BoardRegisters, ToggleTwiceAcrossRuns)
{
    // One board serves both runs, because the second toggle depends on the port value that the
    // first one stored.
    SimulatedBoard sim(board());
    RunResult run = sim.run("5\n0\n");
    EXPECT_EQ(after_first_menu(run), kRule58 + "SYSRESET now has no effect\n" + kMenu) << run.err;
    // Toggling flips bit 5 alone: 0x24 without 0x20 is 0x04, and the other set bit must survive.
    EXPECT_EQ(sim.port(0x211), 0x04);

    // The next run sees the stored 0x04; toggling sets bit 5 again, and the
    // page then reports that a SYSRESET resets the board.
    run = sim.run("5\n4\n0\n");
    EXPECT_EQ(sim.port(0x211), 0x24);
    const std::string tail = after_first_menu(run);
    // From here the text is taken apart step by step, and the offsets below hold only if the rule
    // comes first, hence an ASSERT.
    ASSERT_EQ(tail.compare(0, kRule58.size(), kRule58), 0) << tail;
    // The search starts behind the rule, whose own newline would otherwise be found first.
    const size_t confirmation_end = tail.find('\n', kRule58.size());
    ASSERT_NE(confirmation_end, std::string::npos);
    const std::string confirmation = tail.substr(kRule58.size(), confirmation_end - kRule58.size());
    // The wording of this message is not fixed: it has to differ from the one for the opposite
    // state and to name SYSRESET.
    EXPECT_NE(confirmation, "SYSRESET now has no effect");
    EXPECT_NE(confirmation.find("SYSRESET"), std::string::npos) << confirmation;
    // The + 1 steps over the newline of the confirmation, so the menu must follow it directly.
    EXPECT_EQ(tail.substr(confirmation_end + 1, kMenu.size()), kMenu);
    // Choice 4 in the same run reads the register back, so the page must already show the new
    // value.
    EXPECT_NE(tail.find("Decoding control and status register 2 (0x24):\n"
                        "Effect of VMEbus SYSRESET#:      SBC reset\n"),
              std::string::npos)
        << tail;
}

TEST(BoardRegisters, FailedWriteIsReported)
{
    SimulatedBoard sim(board("", "", "\n[faults]\nport_write = [0x211]\n"));
    const RunResult run = sim.run("5\n0\n");
    // Here the rule does come before the error, unlike on the register page: it is printed before
    // the write is tried. No confirmation may follow a failed write.
    EXPECT_EQ(after_first_menu(run), kRule58 + kEioLine + kMenu) << run.err;
    // The port keeps its default value from board().
    EXPECT_EQ(sim.port(0x211), 0x24);
}

}  // namespace
