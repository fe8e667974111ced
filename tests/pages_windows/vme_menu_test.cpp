// The VME menu and its help page.
#include <sstream>
#include <string>
#include <vector>

#include "busprobe.h"
#include "menu_child.h"
#include "register_block_fixture.h"
#include "window_pages.h"

namespace {

using namespace window_pages;

// Has no line break of its own, so the expected texts below add "\n" wherever the rule ends a
// line.
const std::string kRule73(73, '=');

// Compared as one block, so order counts, and SUP and PGM must both appear twice with their
// differing texts. Abbreviations are padded to eight characters, which puts "=" at index 9. A new
// entry also changes the count of 22 in the Page test.
const char *const kLegend[] = {
    "EN       = Map decoder enabled",
    "MRPFD    = Memory read prefetch",
    "PFS      = Prefetch size",
    "2eSST    = 2 edge source synchronous transfer",
    "TM       = Transfer mode",
    "DBW      = Data bus (VMEbus) width",
    "SUP      = Supervisor more",
    "PGM      = Program mode",
    "AM       = Address modifier",
    "OTBS     = 2eSST broadcast mask",
    "TH       = Prefetch threshold",
    "VFS      = virtual FIFO size",
    "2eSST_SP = 2eSST speed",
    "BCAST    = 2eSST broadcast",
    "2eVME    = 2 edge VMEbus block transfers",
    "MBLT     = Multiplexed (D64) block transfer",
    "BLT      = (D32) block transfer",
    "A-SP     = Address space",
    "SUP      = Supervisor AM code",
    "USR      = User AM code",
    "PGM      = Program AM code",
    "DTA      = Data AM code",
};

using VmeHelp = RegisterBlockTest;

// Cuts the page into head, legend, contact line and tail. The first, second and last are compared
// exactly, while the contact line only has to exist and hold some text.
TEST_F(VmeHelp, Page)
{
    // Starts at -1 so that the 0 expected below can only come from vmehelp.
    int result = -1;
    const std::string page = output_of([&] { result = vmehelp(); });
    EXPECT_EQ(result, 0);

    const std::string head = "\n" + kRule73 + "\n" +
                             "Some functions in this menu require more than 80 characters per\n"
                             "line to display the full information. It is therefore recommended\n"
                             "to use the 132 characters/line mode of your vt100 terminal.\n"
                             "To set a FALCO to 132 characters/line type 'setUp' followed\n"
                             "by 'F10' and then edit the third item of the first line.\n"
                             "\n"
                             "Display formats\n"
                             "Addresses are in Hex.\n"
                             "\n"
                             "Abbreviations used:\n";
    std::string legend;
    for (const char *line : kLegend)
        legend += std::string(line) + "\n";
    const std::string tail = kRule73 + "\n\n";

    // Strictly greater, so that something is left for the contact line. It is an ASSERT because
    // substr throws when its start lies beyond the end of a short page.
    ASSERT_GT(page.size(), head.size() + legend.size() + tail.size());
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_EQ(page.substr(head.size(), legend.size()), legend);
    // Then one line naming whom to ask, and the closing rule.
    const std::string rest = page.substr(head.size() + legend.size());
    const size_t contact_end = rest.find('\n');
    // Must stop the test: npos + 1 wraps to 0, and the last comparison would then take the whole
    // rest for the tail.
    ASSERT_NE(contact_end, std::string::npos);
    EXPECT_GT(contact_end, 0u) << "the contact line is empty";
    EXPECT_EQ(rest.substr(contact_end + 1), tail);

    // Every "=" of the legend stands in column 10.
    const std::vector<std::string> lines = lines_of(page);
    // Counted so that the column check cannot pass by finding no legend line at all.
    int legend_lines = 0;
    for (const std::string &line : lines)
        if (line.find(" = ") != std::string::npos) {
            EXPECT_EQ(line.find('='), 9u) << line;
            ++legend_lines;
        }
    EXPECT_EQ(legend_lines, 22);
}

using VmeMenu = RegisterBlockTest;

// The empty first line takes the default and "0" leaves, so the menu is printed before the help
// page and once more after it.
TEST_F(VmeMenu, FirstDefaultIsTheHelpPage)
{
    const std::string help = output_of([] { vmehelp(); });
    const ChildRun run = run_in_child(vmemenu, "\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kVmeMenu + help + kVmeMenu);
}

// Each choice runs its own page (9, the window editor, reads answers of its
// own and is left out).
TEST_F(VmeMenu, ChoicesRunTheirPages)
{
    struct Choice {
        const char *input;
        void (*page)();
    };
    // vmehelp returns a value and does not convert to the void pointer type of page, hence the
    // lambda around it; the decoders fit directly.
    const Choice choices[] = {
        {"1\n0\n", [] { vmehelp(); }},
        {"2\n0\n", decmmap},
        {"3\n0\n", decdma},
        {"4\n0\n", decirq},
        {"5\n0\n", decmisc},
        {"6\n0\n", decberr},
        {"7\n0\n", decsmap},
        {"8\n0\n", decmmapraw},
    };
    // The expected page comes from calling the decoder directly, so this checks which page a
    // number selects and not what the page says.
    for (const Choice &choice : choices) {
        const std::string page = output_of(choice.page);
        const ChildRun run = run_in_child(vmemenu, choice.input);
        EXPECT_TRUE(run.returned) << choice.input;
        EXPECT_EQ(run.output, kVmeMenu + page + kVmeMenu) << choice.input;
    }
}

// Three input lines give three menus: 3 runs the DMA page, the empty line runs it again, and 0
// leaves.
TEST_F(VmeMenu, ReturnRepeatsTheLastChoice)
{
    const std::string dma = output_of(decdma);
    const ChildRun run = run_in_child(vmemenu, "3\n\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kVmeMenu + dma + kVmeMenu + dma + kVmeMenu);
}

// A number without an operation shows the menu again and stays the default,
// so that return after it runs nothing either.
TEST_F(VmeMenu, UnknownChoicesRunNothing)
{
    // One menu is expected per input line and nothing between them: "10\n\n0\n" gives three,
    // "99\n\n\n0\n" four.
    for (const char *input : {"10\n\n0\n", "-1\n\n0\n", "99\n\n\n0\n"}) {
        const ChildRun run = run_in_child(vmemenu, input);
        EXPECT_TRUE(run.returned) << input;
        std::string expected;
        for (const char *c = input; *c; ++c)
            if (*c == '\n')
                expected += kVmeMenu;
        EXPECT_EQ(run.output, expected) << input;
    }
}

// Leaving and entering again offers 1, not the last choice of the earlier visit.
TEST_F(VmeMenu, EveryVisitStartsAtHelp)
{
    const std::string help = output_of([] { vmehelp(); });
    const std::string table = output_of(decsmap);
    // Both visits run inside one child, so a default kept from the first would show in the second.
    // The first reads 7 and 0, the second an empty line and 0; the two adjacent menus in the
    // expected text are the end of one visit and the start of the next.
    const ChildRun run = run_in_child(
        [] {
            vmemenu();
            vmemenu();
        },
        "7\n0\n\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kVmeMenu + table + kVmeMenu + kVmeMenu + help + kVmeMenu);
}

}  // namespace
