// vme_vbx_interrupt_loop end to end under the board simulator: what it
// prints, the driver requests it makes (the trace) and its status, for the
// defaults, vectors and counts typed, and a VME library that fails.
#include <gtest/gtest.h>

#include <string>

#include "simulated_board.h"

namespace {

const char *const kInterruptLoop = VBX_INTERRUPT_LOOP_PATH;

// The prompts for one interrupt stand on one line because the typed answers are not echoed into
// the output. Each of the three takes one line of input.
const std::string kItemPrompts = "vector = level = interrupt type ( ROAK =  1, RORA =  2) = ";

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// The code holds the package in its upper digits and the error in its low byte: 0x30f is package
// 3, error 0x0f, 15.
const std::string kTimeout = "error: 0x30f      => major: Error  15 in package   3 => VME library: "
                             "Time-out while waiting for an interrupt\n";
const std::string kNotOpen = "error: 0x301      => major: Error   1 in package   3 => VME library: "
                             "Library has not yet been opened\n";
const std::string kIllegalHandle =
    "error: 0x307      => major: Error   7 in package   3 => VME library: Illegal handle\n";

// Vector 130 arrives twice, then nothing.
const std::string kTwice130 = "[vme]\ninterrupts = [130, 130]\n";

TEST(InterruptLoop, AllDefaults)
{
    SimulatedBoard board(kTwice130);
    // The five returns accept one interrupt, its vector, level and type, and the number of loops,
    // which defaults to 10: two waits succeed and eight time out.
    const RunResult run = board.run("\n\n\n\n\n", {kInterruptLoop});
    // Two waits receive vector 130 and print nothing; eight time out.
    EXPECT_EQ(run.out, "# interrupts = " + kItemPrompts +
                           " IRQ Handle = 0\n# loops = " + repeated(kTimeout, 8))
        << run.err;
    EXPECT_EQ(run.status, 0);
    const std::string received = "vme int_wait handle=0x0 timeout=0x1 -> vector=0x82\n";
    const std::string timed_out = "vme int_wait handle=0x0 timeout=0x1 -> errno=ETIMEDOUT\n";
    // The trace fixes the order of the requests: open, link, the ten waits, then unlink before
    // close. Vector 0x82 is the default 130.
    EXPECT_EQ(board.trace(), "vme open -> ok\n"
                             "vme int_link vectors=0x82 -> handle=0x0\n" +
                                 repeated(received, 2) + repeated(timed_out, 8) +
                                 "vme int_unlink handle=0x0 -> ok\n"
                                 "vme close -> ok\n");
}

TEST(InterruptLoop, ListsAndCountsTyped)
{
    struct Case {
        const char *what;
        std::string input;
        std::string out;
        std::string trace;
    };
    const std::string linked = " IRQ Handle = 0\n# loops = ";
    const std::string wait_timed_out = "vme int_wait handle=0x0 timeout=0x1 -> errno=ETIMEDOUT\n";
    const std::string unlink_close = "vme int_unlink handle=0x0 -> ok\nvme close -> ok\n";
    // The first vector, 300, is 0x12c, of which the low byte 0x2c is 44. In the count case, 33
    // becomes 32, so the input has 3 * 32 returns, and the vectors end at 130 + 31, 161 or 0xa1.
    // The refused list asks for no items and leaves no int_link in the trace; its two illegal
    // handle errors come from the one wait and the unlink, where -1 shows as 0xffffffff.
    const Case cases[] = {
        {"vector 300 is stored as 44, and no loops still unlink and close", "1\n300\n\n\n0\n",
         "# interrupts = " + kItemPrompts + linked,
         "vme open -> ok\nvme int_link vectors=0x2c -> handle=0x0\n" + unlink_close},
        {"an empty list gets no interrupt", "0\n1\n", "# interrupts = " + linked + kTimeout,
         "vme open -> ok\nvme int_link vectors= -> handle=0x0\n" + wait_timed_out + unlink_close},
        {"the default vectors count up from 130", "2\n\n\n\n\n\n\n0\n",
         "# interrupts = " + repeated(kItemPrompts, 2) + linked,
         "vme open -> ok\nvme int_link vectors=0x82,0x83 -> handle=0x0\n" + unlink_close},
        {"a count beyond the list's room is cut to 32", "33\n" + repeated("\n", 3 * 32) + "0\n",
         "# interrupts = # interrupts cut to 32, the most that one list holds\n" +
             repeated(kItemPrompts, 32) + linked,
         "vme open -> ok\nvme int_link vectors=0x82,0x83,0x84,0x85,0x86,0x87,0x88,0x89,0x8a,"
         "0x8b,0x8c,0x8d,0x8e,0x8f,0x90,0x91,0x92,0x93,0x94,0x95,0x96,0x97,0x98,0x99,0x9a,"
         "0x9b,0x9c,0x9d,0x9e,0x9f,0xa0,0xa1 -> handle=0x0\n" +
             unlink_close},
        {"a refused list: the wait and the unlink go on with handle -1", "-1\n1\n",
         "# interrupts = "
         "error: 0x30c      => major: Error  12 in package   3 => VME library: Illegal interrupt "
         "list: count must be 0 to 32, level 1 to 7, type 1 (ROAK) or 2 (RORA)\n"
         "# loops = " +
             kIllegalHandle + kIllegalHandle,
         "vme open -> ok\n"
         "vme int_wait handle=0xffffffff timeout=0x1 -> errno=ENOENT\n"
         "vme int_unlink handle=0xffffffff -> errno=ENOENT\n"
         "vme close -> ok\n"},
    };
    for (const Case &c : cases) {
        // A new board for each case, so that the two pending interrupts and the trace start
        // afresh.
        SimulatedBoard board(kTwice130);
        const RunResult run = board.run(c.input, {kInterruptLoop});
        EXPECT_EQ(run.out, c.out) << c.what << "\n" << run.err;
        EXPECT_EQ(run.status, 0) << c.what;
        EXPECT_EQ(board.trace(), c.trace) << c.what;
    }
}

// Every later call reports that the library is not open, and the test
// still goes on to its end.
TEST(InterruptLoop, FailedOpen)
{
    SimulatedBoard board("[faults]\nvme_open = true\n");
    const RunResult run = board.run("\n\n\n\n2\n", {kInterruptLoop});
    // The first not-open error comes from the link, and the four after the loop prompt from the
    // two waits, the unlink and the close.
    EXPECT_EQ(run.out, "error: 0x302      => major: Error   2 in package   3 => VME library: "
                       "Failed to open /dev/vme_vbx\n"
                       "# interrupts = " +
                           kItemPrompts + kNotOpen + "# loops = " + repeated(kNotOpen, 4))
        << run.err;
    EXPECT_EQ(run.status, 0);
    // The failed open is the only request made: the later calls are turned down before they reach
    // the driver.
    EXPECT_EQ(board.trace(), "vme open -> errno=ENODEV\n");
}

}  // namespace
