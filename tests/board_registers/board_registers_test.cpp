// The board's control registers and the SYSRESET toggle, on a simulated
// board in this process (the simulator library is linked ahead of the C
// library, so libio_vbx reaches its /dev/io_vbx).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "busprobe.h"
#include "captured_output.h"
#include "io_vbx.h"
#include "page_text.h"
#include "vbxsim_api.h"

namespace {

// This line frames what hwconf prints, first and last, while togglesysreset prints it once, before
// its message.
const std::string kRule58 = std::string(58, '=') + "\n";

// What libvbx_error prints for 5 (EIO from the driver): package 0 has no
// text function.
const std::string kEioLine =
    "error: 0x5        => major: Error   5 in package   0 => <vbx_error_init not called Maybe "
    "you have called a function of another library without opening it.>\n";

// The library is opened before a board text is loaded, so board() swaps the port values under an
// open libio_vbx. A test may call it again to start over with other values.
class BoardRegisters : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, but TearDown, and with it
    // IO_Close, still runs.
    void SetUp() override { ASSERT_EQ(IO_Open(), 0u); }
    void TearDown() override { IO_Close(); }

    // A private board with these five port values.
    void board(unsigned r0, unsigned r1, unsigned r2, unsigned r4, unsigned slot)
    {
        // Even with eight hex digits for each value the text takes 103 characters, so nothing is
        // cut off.
        char text[256];
        // The arguments follow the register numbers on the page, not the addresses: r1 goes to
        // port 0x212 and r2 to 0x211.
        snprintf(text, sizeof text,
                 "[ports]\n0x210 = 0x%x\n0x212 = 0x%x\n0x211 = 0x%x\n0x214 = 0x%x\n"
                 "0x31e = 0x%x\n",
                 r0, r1, r2, r4, slot);
        // An assertion in a helper returns from the helper alone. After a failed load the test is
        // marked failed but its body goes on.
        ASSERT_EQ(vbxsim_load_text(text, "board.toml"), 0) << vbxsim_last_error();
        // Clearing here makes trace() start with the first access of the code under test.
        vbxsim_trace_clear();
    }
    // Asks the simulator for the port's value without going through libio_vbx. A fault set on
    // port_read does not reach it: ToggleReportsFailures still gets 0x24 here while reads of 0x211
    // fail with EIO. If the simulator refuses, the test is marked failed and 0 comes back.
    unsigned port(unsigned address)
    {
        unsigned char value = 0;
        EXPECT_EQ(vbxsim_port_read(address, &value), 0) << vbxsim_last_error();
        return value;
    }
    std::vector<std::string> trace() { return lines_of(vbxsim_trace()); }
};

// Compares the whole page, so a change in spacing, wording or section order shows up here.
TEST_F(BoardRegisters, Page)
{
    // The revision is the low three bits of the first value: 0xa9 & 7 = 1. The slot is the low
    // five bits of the last: 0x23 & 0x1f = 3, and bit 5 above them is the parity bit, here 1.
    board(0xa9, 0x02, 0x24, 0x01, 0x23);
    // Starts at a value other than the expected one, so the 0 checked below has to come from
    // hwconf.
    int result = 1;
    const std::string page = output_of([&] { result = hwconf(); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(page, kRule58 +
                        "Decoding control and status register 0 (0xa9):\n"
                        "H/W revision:                    1\n"
                        "VME byte swap master enable:     enabled\n"
                        "VME byte swap slave enable:      disabled\n"
                        "VME byte swap fast write enable: enabled\n"
                        "Console:                         COM port\n"
                        "\n"
                        "Decoding control and status register 1 (0x02):\n"
                        "PMC1 present:                    no\n"
                        "PMC2 present:                    yes\n"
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
                        kRule58);
    // Five single-byte reads, in this order.
    EXPECT_EQ(trace(), (std::vector<std::string>{
                           "io peek address=0x210 size=1 -> data=0xa9",
                           "io peek address=0x212 size=1 -> data=0x2",
                           "io peek address=0x211 size=1 -> data=0x24",
                           "io peek address=0x214 size=1 -> data=0x1",
                           "io peek address=0x31e size=1 -> data=0x23",
                       }));
}

// Each port value is the complement of the one in Page (0xa9 and 0x56, 0x24 and 0xdb), so every
// two-way field has to switch to its other text. The numbers follow the same masks: 0x56 & 7 = 6
// and 0xdc & 0x1f = 28.
TEST_F(BoardRegisters, OppositeBitsAndLowerCaseHeadings)
{
    // Bits that are not shown are set around the fields.
    board(0x56, 0xfd, 0xdb, 0xfe, 0xdc);
    const std::string page = output_of([] { hwconf(); });
    const std::vector<std::string> expected = {
        "Decoding control and status register 0 (0x56):",
        "H/W revision:                    6",
        "VME byte swap master enable:     disabled",
        "VME byte swap slave enable:      enabled",
        "VME byte swap fast write enable: disabled",
        "Console:                         VGA",
        "",
        "Decoding control and status register 1 (0xfd):",
        "PMC1 present:                    yes",
        "PMC2 present:                    no",
        "",
        "Decoding control and status register 2 (0xdb):",
        "Effect of VMEbus SYSRESET#:      No effect",
        "",
        "Decoding control and status register 4 (0xfe):",
        "Board fail signal is:            active",
        "",
        "Decoding VME slot ID register(0xdc):",
        "The card is installed in slot:   28",
        "The GA parity bit is:            0",
    };
    std::vector<std::string> lines = lines_of(page);
    // The two extra lines are the rules at the top and bottom. This has to be fatal, because the
    // iterator range below needs at least two lines.
    ASSERT_EQ(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end() - 1), expected);

    // A value below 0x10 with a letter digit shows the zero padding and the lower case together.
    board(0x0a, 0x00, 0x00, 0x00, 0x00);
    EXPECT_NE(output_of([] { hwconf(); }).find("register 0 (0x0a):\n"), std::string::npos);
}

// The fault sits on the third of five reads. Registers 0 and 1 have been read by then, yet the
// output holds no rule and no heading, so hwconf has to finish reading before it prints.
TEST_F(BoardRegisters, FailedReadPrintsOnlyTheError)
{
    board(0xa9, 0x02, 0x24, 0x01, 0x23);
    ASSERT_EQ(vbxsim_fault_set("port_read", "[0x211]"), 0) << vbxsim_last_error();
    int result = 0;
    EXPECT_EQ(output_of([&] { result = hwconf(); }), kEioLine);
    EXPECT_EQ(result, -1);
    // No read after the failing one.
    EXPECT_EQ(trace(), (std::vector<std::string>{
                           "io peek address=0x210 size=1 -> data=0xa9",
                           "io peek address=0x212 size=1 -> data=0x2",
                           "io peek address=0x211 size=1 -> errno=EIO",
                       }));
}

// The toggle inverts bit 5, mask 0x20, of port 0x211: 0x24 becomes 0x04 and the next call brings
// 0x24 back. The hwconf calls in between check that the page reads the same bit.
TEST_F(BoardRegisters, ToggleFlipsOnlyTheSysresetBit)
{
    board(0xa9, 0x02, 0x24, 0x01, 0x23);
    EXPECT_EQ(output_of(togglesysreset), kRule58 + "SYSRESET now has no effect\n");
    EXPECT_EQ(port(0x211), 0x04u);
    EXPECT_NE(output_of([] { hwconf(); }).find("SYSRESET#:      No effect\n"), std::string::npos);

    const std::string back = output_of(togglesysreset);
    EXPECT_EQ(port(0x211), 0x24u);
    // Fatal, since the lines at index 0 and 1 are used next. The wording for the restored state is
    // left open: it must name SYSRESET and differ from the "no effect" line.
    ASSERT_EQ(lines_of(back).size(), 2u);
    EXPECT_EQ(lines_of(back)[0] + "\n", kRule58);
    EXPECT_NE(lines_of(back)[1], "SYSRESET now has no effect");
    EXPECT_NE(lines_of(back)[1].find("SYSRESET"), std::string::npos);
    EXPECT_NE(output_of([] { hwconf(); }).find("SYSRESET#:      SBC reset\n"), std::string::npos);

    // The other seven bits go back as read.
    struct {
        unsigned before, after;
    } cases[] = {{0xdf, 0xff}, {0xff, 0xdf}, {0x00, 0x20}, {0x5a, 0x7a}};
    // The pairs differ in 0x20 alone, for example 0x5a ^ 0x20 = 0x7a. They start from both states
    // of the bit, with its neighbours all set, all clear and mixed.
    for (const auto &c : cases) {
        board(0, 0, c.before, 0, 0);
        output_of(togglesysreset);
        EXPECT_EQ(port(0x211), c.after) << "from 0x" << std::hex << c.before;
    }
}

// Unlike hwconf, the toggle prints its rule before it touches the port, so the rule precedes the
// error line in both failures.
TEST_F(BoardRegisters, ToggleReportsFailures)
{
    board(0xa9, 0x02, 0x24, 0x01, 0x23);
    ASSERT_EQ(vbxsim_fault_set("port_write", "[0x211]"), 0) << vbxsim_last_error();
    EXPECT_EQ(output_of(togglesysreset), kRule58 + kEioLine);
    EXPECT_EQ(port(0x211), 0x24u);

    // A failed read writes nothing.
    ASSERT_EQ(vbxsim_faults_clear(), 0);
    // The write fault had to be lifted first. With writes working again, a store made after the
    // failed read would change the port and appear in the trace.
    ASSERT_EQ(vbxsim_fault_set("port_read", "[0x211]"), 0) << vbxsim_last_error();
    // Drops the entries of the first toggle, so that the single expected line stands for the
    // second one alone.
    vbxsim_trace_clear();
    EXPECT_EQ(output_of(togglesysreset), kRule58 + kEioLine);
    EXPECT_EQ(trace(), std::vector<std::string>{"io peek address=0x211 size=1 -> errno=EIO"});
    EXPECT_EQ(port(0x211), 0x24u);
}

}  // namespace
