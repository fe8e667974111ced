// Stores of every form to the register block under vbxsim, through the
// registers' access rules, and the program's own signal habits beside the
// store trap (the program is store_forms.cpp).
#include <gtest/gtest.h>

#include <string>

#include "simulated_board.h"

namespace {

// Registers the program works on, with what they hold first.
const char kBoard[] = R"(
[tsi148]
0x234 = 0x00000010
0x238 = 0x00000003
0x044 = 0x20040000
0x260 = 0x00000001
0x264 = 0x00000002
0x268 = 0xc00acd00
)";

// Runs the store_forms program in the given mode on this board; its exit status, output and error
// text come back for the test to compare.
RunResult run(SimulatedBoard &board, const char *what)
{
    return board.run("", {STORE_FORMS, what});
}

TEST(StoreForms, EachFormLandsThroughTheAccessRules)
{
    // The block holds words byte-reversed, so the program's constants appear here swapped: its orl
    // of 0x01000000 sets bit 0, and 0x00000010 becomes 0x00000011.
    SimulatedBoard board(kBoard);
    const RunResult r = run(board, "forms");
    ASSERT_EQ(r.status, 0) << r.err;
    // vctrl starts as 0x00000003, which a little-endian load from the block sees as 0x03000000;
    // the exchange must hand back that old word.
    EXPECT_EQ(r.out, "xchg old 0x03000000\nforms done\n");
    EXPECT_FALSE(sanitizer_spoke(r.err)) << r.err;
    struct Expected {
        const char *what;
        uint32_t offset, value;
    };
    // Read back after the program has ended. The last four rows come from one 16-byte store of
    // ones, which has to be split into words that follow different access rules.
    const Expected expected[] = {
        {"orl: vmctrl bit 0 set beside bit 4", 0x234, 0x00000011},
        {"lock or: the flags read as 1 are written back as 1 and clear", 0x044, 0x00000000},
        {"xchg: vctrl takes the program's word", 0x238, 0x12345678},
        {"rep movsd: dsau0", 0x520, 1},
        {"rep movsd: dsal0", 0x524, 2},
        {"rep movsd: ddau0", 0x528, 3},
        {"rep movsd: ddal0", 0x52C, 4},
        {"vector store: veau is read-only", 0x260, 0x00000001},
        {"vector store: veal is read-only", 0x264, 0x00000002},
        {"vector store: veat's re-arm bit releases the capture", 0x268, 0x00000000},
        {"vector store: the reserved word after it", 0x26C, 0x00000000},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(board.reg(e.offset), e.value) << e.what;
}

TEST(StoreForms, AHandlerInstalledAfterMappingGetsTheProgramsFaultsAndNoStore)
{
    SimulatedBoard board(kBoard);
    const RunResult r = run(board, "own-handler");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "own handler installed: yes\nfaults before: 0\nfaults after: 1\n");
    // 0x02000000 in the block's order is bit 1, so 0x10 becomes 0x12. The zero count before the
    // program's own fault shows that its handler saw neither store.
    EXPECT_EQ(board.reg(0x234), 0x00000012u);
    EXPECT_EQ(board.reg(0x238), 0x00000005u);
}

TEST(StoreForms, AThreadThatBlocksEverySignalStores)
{
    SimulatedBoard board(kBoard);
    const RunResult r = run(board, "blocking-thread");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "SIGSEGV blocked as asked: yes\nthread done\n");
    // 0x10 with bit 2 added by the locked or; the plain store then leaves 6 in vctrl.
    EXPECT_EQ(board.reg(0x234), 0x00000014u);
    EXPECT_EQ(board.reg(0x238), 0x00000006u);
}

TEST(StoreForms, StoresFromASignalHandlerAmidStoresAreAllApplied)
{
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "with --trace-registers" : "untraced");
        // A new board for each pass, so the count in dcnt0 does not carry over from the untraced
        // pass to the traced one.
        SimulatedBoard board;
        board.trace_registers = traced;
        const RunResult r = run(board, "handler-stores");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        unsigned stores = 0;
        // How often the handler ran differs from run to run, so the expected count is taken from
        // the program's own output.
        ASSERT_EQ(std::sscanf(r.out.c_str(), "stores %u", &stores), 1) << r.out;
        // Each `lock addl $1` adds 1 to the word as the block holds it.
        EXPECT_EQ(board.reg(0x540), __builtin_bswap32(stores));
        // One trace line per store: a line lost or doubled when the signal interrupts a store or a
        // driver request would break the equality.
        EXPECT_EQ(count_of(board.trace(), "name=dcnt0 "), traced ? stores : 0u);
    }
}

}  // namespace
