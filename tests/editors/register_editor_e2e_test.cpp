// The register editor (main menu choice 6) and the self-addressing test
// (choice 7) end to end under the board simulator: the pages, the board's
// registers afterwards and, for the test, its VMEbus requests in the trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor_pages.h"
#include "simulated_board.h"

namespace {

using namespace editor_pages;

constexpr uint32_t kCbau = 0x40c, kCbal = 0x410, kCrgat = 0x414;

// What busprobe printed from the main menu's first prompt on.
std::string after_first_prompt(const RunResult &run)
{
    const std::string prompt = "Your choice: ";
    const size_t at = run.out.find(prompt);
    return at == std::string::npos ? std::string() : run.out.substr(at + prompt.size());
}

// ---- register editor ----------------------------------------------------

std::string edit_page(uint32_t shown)
{
    char line[64];
    snprintf(line, sizeof line, "The register currently contains 0x%08x\n", shown);
    return kRule58 + "\nEnter the offset of the register: " + line +
           "Enter the new data: " + kRule58 + "\n" + kMainMenu;
}

std::string refused_page(const char *offset)
{
    return kRule58 + "\nEnter the offset of the register: Offset " + offset +
           " is not a register: registers are at offsets 0x000 to 0xffc, multiples of 4\n" +
           kRule58 + "\n" + kMainMenu;
}

// The first call offers offset 0; each later one the offset typed last.
TEST(RegisterEditor, OffersZeroFirstThenTheLastOffset)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    const RunResult run = board.run("6\n\n\n6\n234\n\n6\n\n\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    // devi_veni at 0, then vmctrl at 0x234 twice.
    EXPECT_EQ(after_first_prompt(run),
              edit_page(0x014810e3) + edit_page(0x0000120f) + edit_page(0x0000120f));
    // Return at the data prompt stores the word shown: nothing changes.
    EXPECT_EQ(board.reg(0x000), 0x014810e3u);
    EXPECT_EQ(board.reg(0x234), 0x0000120fu);
}

// Below 0x100 a word is stored as typed, from 0x100 on byte-reversed; both
// read back as typed, and the simulator's decoded view agrees.
TEST(RegisterEditor, StoresTheWordTypedOnBothSidesOf0x100)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    const RunResult run = board.run("6\nfc\n11223344\n6\n100\n12345678\n6\nfc\n\n6\n100\n\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(after_first_prompt(run),
              edit_page(0) + edit_page(0x00000001) + edit_page(0x11223344) + edit_page(0x12345678));
    EXPECT_EQ(board.reg(0x0fc), 0x11223344u);
    EXPECT_EQ(board.reg(0x100), 0x12345678u);
    EXPECT_EQ(board.reg(0x104), 0x80000000u);  // its neighbour untouched
}

// Offsets past the block, unaligned ones, and numbers wider than 32 bits
// whose low word would be a register: refused before any access, and the
// refused offset is the next default.
TEST(RegisterEditor, RefusesOffsetsThatAreNoRegisterAndTouchesNothing)
{
    SimulatedBoard board = SimulatedBoard::file(EDITORS_BOARD);
    ASSERT_EQ(board.run("0\n").status, 0);
    const std::string before = board.show();

    const RunResult run = board.run("6\n1000\n6\n\n6\n102\n6\n100000100\n6\nffd\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(after_first_prompt(run), refused_page("0x1000") + refused_page("0x1000") +
                                           refused_page("0x102") + refused_page("0x100000100") +
                                           refused_page("0xffd"));
    EXPECT_EQ(board.show(), before);
}

// ---- self-addressing test -----------------------------------------------

const std::string kSelfAddrPrompts = "Enter the A24 base address for the CGR register base: "
                                     "Enter the AM code for the CGR register base: (1=A24, 2=A32)";

std::string data_line(const char *offset, uint32_t value)
{
    char line[96];
    snprintf(line, sizeof line, "The register at offset %s contains data pattern 0x%08x", offset,
             value);
    return line;
}

struct SelfAddrCase {
    const char *name;
    const char *answers;                // base address and AM code
    const char *faults;                 // a [faults] section, or ""
    std::vector<std::string> lines;     // printed after the two prompts
    std::vector<std::string> requests;  // VMEbus requests in the trace
};

const SelfAddrCase kSelfAddrCases[] = {
    // The image answers at A24 0x10000: devi_veni as is, otsau7 (0x11223344)
    // as the block stores it, byte-reversed.
    {"BothDefaults",
     "\n\n",
     "",
     {"Handle = 0", data_line("0", 0x014810e3), data_line("0x1e0", 0x44332211),
      data_line("0x1e0", 0xffffffff), data_line("0x1e0", 0x44332211), "Handle = 0 unmapped"},
     {"vme master_map address=0x10000 window_size=0x1000 am=0x1 options=0x0 -> handle=0x0",
      "vme read handle=0x0 offset=0x0 -> data=0x14810e3",
      "vme read handle=0x0 offset=0x1e0 -> data=0x44332211",
      "vme write handle=0x0 offset=0x1e0 data=0xffffffff -> ok",
      "vme read handle=0x0 offset=0x1e0 -> data=0xffffffff",
      "vme write handle=0x0 offset=0x1e0 data=0x44332211 -> ok",
      "vme read handle=0x0 offset=0x1e0 -> data=0x44332211", "vme master_unmap handle=0x0 -> ok"}},
    // A32 image at 0x20000000; the window starts 0x10 into it, so its
    // offset 0 is mbarl and 0x1e0 is otofu7 (0x55667788).
    {"A32BaseWithLowBitsSet",
     "20000010\n2\n",
     "",
     {"Handle = 0", data_line("0", 0xfeb00004), data_line("0x1e0", 0x88776655),
      data_line("0x1e0", 0xffffffff), data_line("0x1e0", 0x88776655), "Handle = 0 unmapped"},
     {"vme master_map address=0x20000010 window_size=0x1000 am=0x2 options=0x0 -> handle=0x0",
      "vme read handle=0x0 offset=0x0 -> data=0xfeb00004",
      "vme read handle=0x0 offset=0x1e0 -> data=0x88776655",
      "vme write handle=0x0 offset=0x1e0 data=0xffffffff -> ok",
      "vme read handle=0x0 offset=0x1e0 -> data=0xffffffff",
      "vme write handle=0x0 offset=0x1e0 data=0x88776655 -> ok",
      "vme read handle=0x0 offset=0x1e0 -> data=0x88776655", "vme master_unmap handle=0x0 -> ok"}},
    // AM code 3 puts an address space into crgat that no image decodes;
    // the window is A32. Both reads end in a bus error, and with no first
    // value of 0x1e0 nothing is written.
    {"AmCode3",
     "\n3\n",
     "",
     {"Handle = 0", error_line(0x309), error_line(0x309), "Handle = 0 unmapped"},
     {"vme master_map address=0x10000 window_size=0x1000 am=0x2 options=0x0 -> handle=0x0",
      "vme read handle=0x0 offset=0x0 -> errno=EIO",
      "vme read handle=0x0 offset=0x1e0 -> errno=EIO", "vme master_unmap handle=0x0 -> ok"}},
    // The window starts 0xe20 into the image: offset 0 answers, offset
    // 0x1e0 lies past the image's end.
    {"FirstReadOf0x1e0Fails",
     "10e20\n1\n",
     "",
     {"Handle = 0", data_line("0", 0), error_line(0x309), "Handle = 0 unmapped"},
     {"vme master_map address=0x10e20 window_size=0x1000 am=0x1 options=0x0 -> handle=0x0",
      "vme read handle=0x0 offset=0x0 -> data=0x0", "vme read handle=0x0 offset=0x1e0 -> errno=EIO",
      "vme master_unmap handle=0x0 -> ok"}},
    // Without a window nothing is read, written or unmapped.
    {"MasterMapFails",
     "\n\n",
     "[faults]\nvme_master_map = true\n",
     {error_line(0x30a)},
     {"vme master_map address=0x10000 window_size=0x1000 am=0x1 options=0x0 -> errno=EIO"}},
};

void PrintTo(const SelfAddrCase &c, std::ostream *os)
{
    *os << c.name;
}

class SelfAddressing : public ::testing::TestWithParam<SelfAddrCase> {};

TEST_P(SelfAddressing, PagesRequestsAndCleanUp)
{
    const SelfAddrCase &c = GetParam();
    SimulatedBoard board(read_file(EDITORS_BOARD) + "\n" + c.faults);
    const RunResult run = board.run(std::string("7\n") + c.answers + "0\n");
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string page = after_first_prompt(run);
    ASSERT_EQ(page.rfind(kSelfAddrPrompts, 0), 0u) << page;
    const size_t end = page.find(kMainMenu);
    ASSERT_NE(end, std::string::npos) << page;
    expect_lines(page.substr(kSelfAddrPrompts.size(), end - kSelfAddrPrompts.size()), c.lines);
    EXPECT_EQ(vme_requests(board.trace()), c.requests);

    // The image is off the bus again, and the words written through it
    // are back.
    EXPECT_EQ(board.reg(kCbau), 0u);
    EXPECT_EQ(board.reg(kCbal), 0u);
    EXPECT_EQ(board.reg(kCrgat), 0u);
    EXPECT_EQ(board.reg(0x1e0), 0x11223344u);
    EXPECT_EQ(board.reg(0x1f0), 0x55667788u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfAddressing, ::testing::ValuesIn(kSelfAddrCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
