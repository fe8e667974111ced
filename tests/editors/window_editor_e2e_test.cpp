// The raw values of the outbound windows (VME menu choice 8) and the
// editor of window 0 (choice 9), end to end under the board simulator:
// what lands in the board's registers, the update request in the trace,
// and what the pages show afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_pages.h"
#include "simulated_board.h"

namespace {

using namespace editor_pages;

// Offsets of the registers of outbound window 0, in the editor's order,
// then otbs0 and otat0.
constexpr uint32_t kWindow0[8] = {0x100, 0x104, 0x108, 0x10c, 0x110, 0x114, 0x118, 0x11c};

const std::string kEditorPrompts =
    "Enter new value for otsau0: Enter new value for otsal0: Enter new value for oteau0: "
    "Enter new value for oteal0: Enter new value for otofu0: Enter new value for otofl0: "
    "Enable (1) or disable (0) the mapping?: ";

// The editor's page, from the VME menu's prompt on to the menu again.
const std::string kEditorPage = "\n" + kRule87 + "\n" + kEditorPrompts + kRule87 + "\n" + kVmeMenu;

// Main menu 2, VME menu 9 and the seven answers; then back and quit.
std::string edit_window0(const std::string &answers)
{
    return "2\n9\n" + answers + "0\n0\n";
}

std::string raw_line(int window, const uint32_t (&r)[8])
{
    char line[256];
    snprintf(line, sizeof line,
             "Decoder %d: otsau = 0x%08x, otsal = 0x%08x, oteau = 0x%08x, oteal = 0x%08x "
             "otofu = 0x%08x, otofl = 0x%08x, otbs = 0x%08x, otat = 0x%08x\n",
             window, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
    return line;
}

const uint32_t kZeros[8] = {};

// Window 0 of the editors' board, as described there.
const uint32_t kDescribedWindow0[8] = {0x00000001, 0x80000000, 0x00000001, 0x8fff0000,
                                       0xffffffff, 0x88000000, 0x000abcde, 0x80000042};

TEST(MasterMapRawValues, EveryWindowWholeRegistersInOrder)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    const RunResult run = board.run("2\n8\n0\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;

    const uint32_t window7[8] = {0x11223344, 0, 0, 0, 0x55667788, 0, 0, 0};
    std::string page = "\n" + kRule87 + "\n" + raw_line(0, kDescribedWindow0);
    for (int n = 1; n < 7; ++n)
        page += raw_line(n, kZeros);
    page += raw_line(7, window7) + kRule87 + "\n";
    EXPECT_NE(run.out.find(kVmeMenu + page + kVmeMenu), std::string::npos) << run.out;
    // Spelled out once, not through raw_line: a window of zeros.
    EXPECT_NE(run.out.find("\nDecoder 3: otsau = 0x00000000, otsal = 0x00000000, oteau = "
                           "0x00000000, oteal = 0x00000000 otofu = 0x00000000, otofl = "
                           "0x00000000, otbs = 0x00000000, otat = 0x00000000\n"),
              std::string::npos);
}

struct EditCase {
    const char *name;
    const char *answers;  // six register values and the enable answer
    uint32_t after[8];    // window 0 afterwards: six address words, otbs0, otat0
};

// The board's window 0 is enabled, with otbs0 non-zero, before each case.
const EditCase kEditCases[] = {
    {"AllDefaultsKeepAddressesAndDisable",
     "\n\n\n\n\n\n\n",
     {0x00000001, 0x80000000, 0x00000001, 0x8fff0000, 0xffffffff, 0x88000000, 0, 0x00000042}},
    {"NewValuesStoredWholeAndEnabled",
     "0\na0000000\n\na0ff1234\n1\nffffffff\n1\n",
     {0x00000000, 0xa0000000, 0x00000001, 0xa0ff1234, 0x00000001, 0xffffffff, 0, 0x80000042}},
    {"AnswerZeroDisables",
     "\n\n\n\n\n\n0\n",
     {0x00000001, 0x80000000, 0x00000001, 0x8fff0000, 0xffffffff, 0x88000000, 0, 0x00000042}},
    {"AnswerTwoDisables",
     "\n\n\n\n\n\n2\n",
     {0x00000001, 0x80000000, 0x00000001, 0x8fff0000, 0xffffffff, 0x88000000, 0, 0x00000042}},
    {"AnswerMinusOneDisables",
     "\n\n\n\n\n\n-1\n",
     {0x00000001, 0x80000000, 0x00000001, 0x8fff0000, 0xffffffff, 0x88000000, 0, 0x00000042}},
};

void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

class MasterMapEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(MasterMapEditor, RegistersAfterTheEdit)
{
    const EditCase &c = GetParam();
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    const RunResult run = board.run(edit_window0(c.answers));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(kVmeMenu + kEditorPage), std::string::npos) << run.out;

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(board.reg(kWindow0[i]), c.after[i]) << std::hex << "offset 0x" << kWindow0[i];
    // One update request, and nothing else on the bus.
    EXPECT_EQ(vme_requests(board.trace()), std::vector<std::string>{"vme update -> ok"});
}

INSTANTIATE_TEST_SUITE_P(Answers, MasterMapEditor, ::testing::ValuesIn(kEditCases),
                         [](const auto &info) { return std::string(info.param.name); });

// After enabling, the table shows window 0 with the values typed, and the
// raw page shows the attribute word written.
TEST(MasterMapEditorThenPages, EnabledWindowInTableAndRawValues)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    const RunResult run = board.run("2\n9\n0\na0000000\n\na0ff1234\n1\nffffffff\n1\n2\n8\n0\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;

    // PCI 0xa0000000-0x1a0ffffff (oteau0 kept at 1), offset 0x1ffff0000
    // (bits 15..0 of otofl0 do not count), so VMEbus 0x29fff0000-0x3a0feffff.
    const std::string row0 =
        "\n  0| 0x000000029fff0000 - 0x00000003a0feffff| 0x00000000a0000000 - 0x00000001a0ffffff|"
        " Yes|    No| 2 lines|  160 MB/s|    single|    32 bit| User| Data|    A32| 0x00000\n  1|";
    EXPECT_NE(run.out.find(row0), std::string::npos) << run.out;
    const uint32_t edited[8] = {0, 0xa0000000, 1, 0xa0ff1234, 1, 0xffffffff, 0, 0x80000042};
    EXPECT_NE(run.out.find("\n" + kRule87 + "\n" + raw_line(0, edited)), std::string::npos)
        << run.out;
}

// Each answer is in the register before the next prompt, and the window
// keeps its enable state and mask while its addresses change.
TEST(MasterMapEditorWhileRunning, EachAnswerWrittenAtOnce)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    RunningProgram p = board.start();
    p.send("2\n9\n");
    ASSERT_TRUE(p.wait_for("Enter new value for otsau0: "));
    p.send("7\n");
    ASSERT_TRUE(p.wait_for("Enter new value for otsal0: "));
    EXPECT_EQ(board.reg(0x100), 7u);
    EXPECT_EQ(board.reg(0x104), 0x80000000u);
    EXPECT_EQ(board.reg(0x118), 0x000abcdeu);
    EXPECT_EQ(board.reg(0x11c), 0x80000042u);
    p.send("12340000\n");
    ASSERT_TRUE(p.wait_for("Enter new value for oteau0: "));
    EXPECT_EQ(board.reg(0x104), 0x12340000u);
    p.send("\n\n\n\n");
    ASSERT_TRUE(p.wait_for("Enable (1) or disable (0) the mapping?: "));
    EXPECT_EQ(board.reg(0x118), 0u);  // the mask is cleared before the question
    EXPECT_EQ(board.reg(0x11c), 0x80000042u);
    p.send("0\n0\n0\n");
    const RunResult run = p.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(board.reg(0x11c), 0x00000042u);
}

// A failed update ends the program at once with -1: no closing rule, no
// menu; the registers keep what was written.
TEST(MasterMapEditorUpdateFails, EndsWithStatusMinusOne)
{
    SimulatedBoard board(read_file(EDITORS_BOARD) + "\n[faults]\nvme_update = true\n");
    const RunResult run = board.run(edit_window0("5\n\n\n\n\n\n1\n"));
    EXPECT_EQ(run.status, 255) << run.err;

    const std::string head = kVmeMenu + "\n" + kRule87 + "\n" + kEditorPrompts;
    const size_t at = run.out.find(head);
    ASSERT_NE(at, std::string::npos) << run.out;
    expect_lines(run.out.substr(at + head.size()), {error_line(0x30b)});

    EXPECT_EQ(board.reg(0x100), 5u);
    EXPECT_EQ(board.reg(0x104), 0x80000000u);
    EXPECT_EQ(board.reg(0x118), 0u);
    EXPECT_EQ(board.reg(0x11c), 0x80000042u);
    EXPECT_EQ(vme_requests(board.trace()), std::vector<std::string>{"vme update -> errno=EIO"});
}

}  // namespace
