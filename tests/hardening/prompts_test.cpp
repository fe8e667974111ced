// Garbage at every prompt of busprobe and the two test programs, under the
// board simulator: text that is no number, very long lines, numbers beyond
// 64 bits, then the end of input. Every such line must be refused with a
// new read, the program must end normally at the end of input, no
// sanitizer may report, and the board (registers, ports, CMOS) must be as
// it was, since the user confirmed nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated_board.h"

namespace {

const char *const kPbufTest = VBX_PBUF_TEST_PATH;
const char *const kInterruptLoop = VBX_INTERRUPT_LOOP_PATH;

enum class Reads { Decimal, Hex, Text };

struct Prompt {
    const char *name;
    const char *program;  // nullptr: busprobe
    const char *path;     // input that leads to the prompt
    const char *prompt;   // the prompt's own text
    Reads reads;
};

const Prompt kPrompts[] = {
    {"MainMenu", nullptr, "", "Your choice: ", Reads::Decimal},
    {"PciMenu", nullptr, "3\n", "Your choice: ", Reads::Decimal},
    {"VmeMenu", nullptr, "2\n", "Your choice: ", Reads::Decimal},
    {"SetregOffset", nullptr, "6\n", "Enter the offset of the register: ", Reads::Hex},
    {"SetregData", nullptr, "6\n234\n", "Enter the new data: ", Reads::Hex},
    {"SelfaddrBase", nullptr, "7\n",
     "Enter the A24 base address for the CGR register base: ", Reads::Hex},
    {"SelfaddrAmCode", nullptr, "7\n\n",
     "Enter the AM code for the CGR register base: (1=A24, 2=A32)", Reads::Hex},
    {"SetmmapOtsau0", nullptr, "2\n9\n", "Enter new value for otsau0: ", Reads::Hex},
    {"SetmmapOtofl0", nullptr, "2\n9\n\n\n\n\n\n", "Enter new value for otofl0: ", Reads::Hex},
    {"SetmmapEnable", nullptr, "2\n9\n\n\n\n\n\n\n",
     "Enable (1) or disable (0) the mapping?: ", Reads::Decimal},
    {"PbufDebugLevel", kPbufTest, "", "Enter the debug level: ", Reads::Decimal},
    {"PbufDebugPackage", kPbufTest, "\n", "Enter the debug package: ", Reads::Decimal},
    {"PbufMemoryType", kPbufTest, "\n\n",
     "Enter the memory type (4 = Default BPA, 4 = GFPBPA): ", Reads::Decimal},
    {"PbufFirstSize", kPbufTest, "\n\n\n",
     "Enter the size [in bytes] of the first buffer: ", Reads::Hex},
    {"PbufFirstName", kPbufTest, "\n\n\n\n", "Enter the name of the first buffer: ", Reads::Text},
    {"PbufSecondSize", kPbufTest, "\n\n\n\n\n",
     "Enter the size [in bytes] of the second buffer: ", Reads::Hex},
    {"PbufSecondName", kPbufTest, "\n\n\n\n\n\n",
     "Enter the name of the second buffer: ", Reads::Text},
    {"LoopInterrupts", kInterruptLoop, "", "# interrupts = ", Reads::Decimal},
    {"LoopVector", kInterruptLoop, "\n", "vector = ", Reads::Decimal},
    {"LoopLevel", kInterruptLoop, "\n\n", "level = ", Reads::Decimal},
    {"LoopType", kInterruptLoop, "\n\n\n",
     "interrupt type ( ROAK =  1, RORA =  2) = ", Reads::Decimal},
    {"LoopLoops", kInterruptLoop, "\n\n\n\n", "# loops = ", Reads::Decimal},
};

// Lines that no number prompt may take: each gets one refusal.
std::vector<std::string> garbage(Reads reads)
{
    const std::string very_long(100000, '7');
    if (reads == Reads::Text)
        return {very_long, std::string(256, 'n')};  // text prompts keep at most 255 characters
    std::vector<std::string> lines = {
        "xyz",
        "12xyz",
        "0x",
        "--5",
        "1 2",
        "\x1b[2J\x01\xff",
        "%s%n%x",
        very_long,
        std::string(300, 'x'),
        "99999999999999999999999",
        "18446744073709551616",
        "-9223372036854775809",
        "0x10000000000000000",
    };
    if (reads == Reads::Decimal)
        lines.insert(lines.end(), {"0x10", "ff", "1.5"});
    else
        lines.insert(lines.end(), {"-1", "+5", "0xg"});
    return lines;
}

class GarbageAtPrompt : public ::testing::TestWithParam<Prompt> {};

}  // namespace

TEST_P(GarbageAtPrompt, IsRefusedAndChangesNothing)
{
    const Prompt &p = GetParam();
    const std::vector<std::string> program =
        p.program ? std::vector<std::string>{p.program} : std::vector<std::string>{kBusprobe};
    SimulatedBoard board;
    // A first run that only starts and ends gives the state to compare with.
    const RunResult first = board.run("", program);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    const std::string before = board.show();
    ASSERT_FALSE(before.empty());

    std::string input = p.path;
    const std::vector<std::string> lines = garbage(p.reads);
    for (const std::string &line : lines)
        input += line + "\n";
    const RunResult run = board.run(input, program);

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(sanitizer_spoke(run.err)) << run.err;
    EXPECT_NE(run.out.find(p.prompt), std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.out, "please try again."), lines.size()) << run.out;
    EXPECT_EQ(board.show(), before);
}

INSTANTIATE_TEST_SUITE_P(Prompts, GarbageAtPrompt, ::testing::ValuesIn(kPrompts),
                         [](const ::testing::TestParamInfo<Prompt> &info) {
                             return info.param.name;
                         });

// A number that fits 64 bits but not 32 must not act as the choice or
// answer that its low 32 bits would name.
TEST(NumbersBeyond32Bits, MainMenuChoiceTogglesNothing)
{
    SimulatedBoard board;
    ASSERT_EQ(board.run("").status, 0);
    const std::string before = board.show();
    // 4294967301 is 2^32 + 5, and 5 toggles SYSRESET; -4294967291 is 5 as well.
    const RunResult run = board.run("4294967301\n-4294967291\n0\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("SYSRESET now"), std::string::npos) << run.out;
    EXPECT_EQ(count_of(run.out, "Your choice: That number is out of range, please try again.\n"),
              2u)
        << run.out;
    EXPECT_EQ(board.show(), before);
}

TEST(NumbersBeyond32Bits, EnableAnswerThatIsNotExactlyOneDisables)
{
    SimulatedBoard board;
    // 4294967297 is 2^32 + 1.
    const RunResult run = board.run("2\n9\n\n\n\n\n\n\n4294967297\n0\n0\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(board.reg(0x11c), 0x00000042u);  // otat0: EN No
}

// Numbers at the ends of what the prompts take: the programs end as they
// should and touch no register or port.
TEST(ExtremeNumbers, TestProgramsEndNormally)
{
    const struct {
        const char *what;
        const char *program;
        std::string input;
        int status;
    } cases[] = {
        {"buffer larger than all memory", kPbufTest, "\n\n\nffffffffffffffff\n\n\n\n", 255},
        {"second buffer larger than all memory", kPbufTest, "\n\n\n\n\nffffffffffffffff\n\n", 255},
        {"extreme debug settings, smallest sizes", kPbufTest,
         "-2147483648\n9223372036854775807\n-1\n28\n\n3\n\n\n", 0},
        {"count beyond the list", kInterruptLoop,
         "2147483647\n" + std::string(3 * 32, '\n') + "-5\n", 0},
        {"most negative count and loops", kInterruptLoop, "-9223372036854775808\n-2147483648\n", 0},
        {"vector, level and type out of range", kInterruptLoop, "1\n99999\n-7\n4294967295\n3\n", 0},
    };
    for (const auto &c : cases) {
        SimulatedBoard board;
        ASSERT_EQ(board.run("", {kBusprobe}).status, 0);
        const std::string before = board.show();
        const RunResult run = board.run(c.input, {c.program});
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
        EXPECT_FALSE(sanitizer_spoke(run.err)) << c.what << "\n" << run.err;
        EXPECT_EQ(board.show(), before) << c.what;
    }
}
