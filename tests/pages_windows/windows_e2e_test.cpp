// The window tables end to end: busprobe under the board simulator, main
// menu choice 2, then the outbound (2) and inbound (7) tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated_board.h"
#include "window_pages.h"

namespace {

using namespace window_pages;

// Main menu 2 (VME menu), 2 and 7 there, back with 0 and quit with 0.
const char *const kShowBothTables = "2\n2\n7\n0\n0\n";

// What the VME menu prints for kShowBothTables.
std::string vme_visit(const std::vector<std::string> &outbound,
                      const std::vector<std::string> &inbound)
{
    // The menu stands three times because it is printed again after each table: before the 2,
    // before the 7 and before the 0. The pieces are joined with nothing between them, so a stray
    // line between two pages makes the later search fail.
    return kVmeMenu + table_page(kOutboundHeading, kOutboundRule, outbound) + kVmeMenu +
           table_page(kInboundHeading, kInboundRule, inbound) + kVmeMenu;
}

// Looks for the visit as one unbroken piece of the output, so the start-up text and the main menu
// around it are not compared here.
void expect_visit(const RunResult &run, const std::string &visit)
{
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(visit), std::string::npos) << "printed:\n"
                                                      << run.out << "\nexpected within:\n"
                                                      << visit;
}

// Rows of the windows that both boards set up alike.
const std::string kOutbound0 =
    "  0| 0x0000000008000000 - 0x0000000017ffffff| 0x0000000080000000 - 0x000000008fffffff|"
    " Yes|    No| 2 lines|  160 MB/s|    single|    32 bit| User| Data|    A32| 0x00000\n";
// Both ranges of a row cover the same number of bytes, and their ends are inclusive: 0x00ffffff
// and 0x90ffffff each close a window of 0x1000000 bytes.
const std::string kOutbound1 =
    "  1| 0x0000000000000000 - 0x0000000000ffffff| 0x0000000090000000 - 0x0000000090ffffff|"
    " Yes|    No| 2 lines|  160 MB/s|    single|    32 bit| User| Data|    A24| 0x00000\n";
// Unlike the outbound rows, the end here has its low bits clear: 0x200f0000, not 0x200fffff. The
// second range is the first moved by one offset, here down by 0x10000000.
const std::string kInbound0 =
    "  0|0x0000000020000000 - 0x00000000200f0000|0x0000000010000000 - 0x00000000100f0000|"
    " Yes| empty|   3| 160 MB/s|    No|    No|    No|  Yes| Yes|  A32| Yes| Yes| Yes| Yes\n";
const std::string kInbound1 =
    "  1|0x0000000000400000 - 0x000000000040f000|0x0000000010100000 - 0x000000001010f000|"
    " Yes| empty|   0| 160 MB/s|    No|    No|    No|   No| Yes|  A24| Yes| Yes|  No| Yes\n";

TEST(WindowTablesEndToEnd, DefaultBoard)
{
    SimulatedBoard board;
    std::vector<std::string> outbound = {kOutbound0, kOutbound1};
    std::vector<std::string> inbound = {kInbound0, kInbound1};
    // Rows 0 and 1 are already in the lists, so the loop adds 2 to 7 and brings each table to its
    // eight rows.
    for (int n = 2; n < 8; ++n) {
        outbound.push_back(zero_outbound_row(n));
        inbound.push_back(zero_inbound_row(n));
    }
    expect_visit(board.run(kShowBothTables), vme_visit(outbound, inbound));
}

TEST(WindowTablesEndToEnd, BoardWithAllEightWindowsSet)
{
    SimulatedBoard board = SimulatedBoard::file(WINDOWS_BOARDS_DIR "/eight_windows.toml");
    // Window 3 spans 4 GB, and its second range lies wholly above 32 bits, so a row cut to 32 bits
    // would not match. Rows 6 and 7 show that a window marked No still has its ranges and
    // attributes printed, with the undefined settings named as such.
    const std::vector<std::string> outbound = {
        kOutbound0,
        kOutbound1,
        "  2| 0x0000000000000000 - 0x000000000000ffff| 0x0000000091000000 - 0x000000009100ffff|"
        " Yes|    No| 2 lines|  160 MB/s|    single|    16 bit| Sup.| Prgm|  User1| 0x00000\n",
        "  3| 0x0000000000000000 - 0x00000000ffffffff| 0x0000000100000000 - 0x00000001ffffffff|"
        " Yes|   Yes| 2 lines|  160 MB/s|       BLT|    32 bit| User| Data|    A32| 0x00000\n",
        "  4| 0x00000000b0000000 - 0x00000000b0ffffff| 0x00000000a0000000 - 0x00000000a0ffffff|"
        " Yes|    No| 4 lines|  160 MB/s|      MBLT|    32 bit| User| Data|    A32| 0x00000\n",
        "  5| 0x00000000b0000000 - 0x00000000b00fffff| 0x00000000b0000000 - 0x00000000b00fffff|"
        " Yes|    No| 8 lines|  267 MB/s|     2eSST|    32 bit| User| Data|    A64| 0x0abcd\n",
        "  6| 0x00000000c0000000 - 0x00000000c000ffff| 0x00000000c0000000 - 0x00000000c000ffff|"
        "  No|    No|16 lines| undefined|    b-cast| undefined| User| Data| CR/CSR| 0x00000\n",
        "  7| 0x00000000d0000000 - 0x00000000d000ffff| 0x00000000d0000000 - 0x00000000d000ffff|"
        "  No|    No| 2 lines| undefined| undefined| undefined| Sup.| Prgm| undef.| 0xfffff\n",
    };
    // Several rows test the 64-bit sum of address and offset. In row 3 the start 0x200000000
    // becomes 0x10300000, and the same shift takes the end 0x2ffff0000 to 0x1102f0000, past 4 GB.
    // Row 6 adds 1 to 0xffffffff and must carry to 0x100000000. Row 7 goes down by 0x10, to 0. Row
    // 4 starts and ends at the same address.
    const std::vector<std::string> inbound = {
        kInbound0,
        kInbound1,
        "  2|0x0000000000001000 - 0x0000000000001ff0|0x0000000010201000 - 0x0000000010201ff0|"
        " Yes|  half|   0| 160 MB/s|    No|    No|    No|   No|  No|  A16| Yes| Yes| Yes| Yes\n",
        "  3|0x0000000200000000 - 0x00000002ffff0000|0x0000000010300000 - 0x00000001102f0000|"
        " Yes| empty|   0| 320 MB/s|   Yes|   Yes|    No|   No|  No|  A64| Yes|  No|  No| Yes\n",
        "  4|0x0000000030000000 - 0x0000000030000000|0x0000000110000000 - 0x0000000110000000|"
        " Yes| empty|   1| 267 MB/s|    No|    No|   Yes|   No|  No|  A32|  No| Yes|  No|  No\n",
        "  5|0x0000000012345678 - 0x000000009abcdef0|0x0000000012345679 - 0x000000009abcdef1|"
        "  No| empty|   0|undefined|    No|    No|    No|   No|  No|  ???|  No|  No|  No|  No\n",
        "  6|0x00000000ffffffff - 0x00000000ffffffff|0x0000000100000000 - 0x0000000100000000|"
        "  No| empty|   2|undefined|    No|    No|    No|   No|  No|  ???|  No|  No|  No|  No\n",
        "  7|0x0000000000000010 - 0x0000000000000020|0x0000000000000000 - 0x0000000000000010|"
        " Yes|  half|   3|undefined|   Yes|   Yes|   Yes|  Yes| Yes|  ???| Yes| Yes| Yes| Yes\n",
    };
    expect_visit(board.run(kShowBothTables), vme_visit(outbound, inbound));
}

// The tables only read: the board's registers are as described afterwards.
TEST(WindowTablesEndToEnd, TablesChangeNothing)
{
    SimulatedBoard board = SimulatedBoard::file(WINDOWS_BOARDS_DIR "/eight_windows.toml");
    // The printed result is dropped on purpose, as this test looks only at the registers left
    // behind.
    board.run(kShowBothTables);
    // These four values repeat what the board file sets, so a change to those registers there has
    // to be made here too.
    EXPECT_EQ(board.reg(0x11c), 0x80000042u);
    // With all bits set, a write that cleared even one bit of this register would show.
    EXPECT_EQ(board.reg(0x1f8), 0xffffffffu);
    EXPECT_EQ(board.reg(0x3f8), 0xffffffffu);
    EXPECT_EQ(board.reg(0x36c), 0xffff0000u);
}

}  // namespace
