// The VME menu's help page.
#include <sstream>
#include <string>
#include <vector>

#include "busprobe.h"
#include "register_block_fixture.h"

namespace {

const std::string kRule73(73, '=');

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

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

using VmeHelp = RegisterBlockTest;

TEST_F(VmeHelp, Page)
{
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

    ASSERT_GT(page.size(), head.size() + legend.size() + tail.size());
    EXPECT_EQ(page.substr(0, head.size()), head);
    EXPECT_EQ(page.substr(head.size(), legend.size()), legend);
    // Then one line naming whom to ask, and the closing rule.
    const std::string rest = page.substr(head.size() + legend.size());
    const size_t contact_end = rest.find('\n');
    ASSERT_NE(contact_end, std::string::npos);
    EXPECT_GT(contact_end, 0u) << "the contact line is empty";
    EXPECT_EQ(rest.substr(contact_end + 1), tail);

    // Every "=" of the legend stands in column 10.
    const std::vector<std::string> lines = lines_of(page);
    int legend_lines = 0;
    for (const std::string &line : lines)
        if (line.find(" = ") != std::string::npos) {
            EXPECT_EQ(line.find('='), 9u) << line;
            ++legend_lines;
        }
    EXPECT_EQ(legend_lines, 22);
}

}  // namespace
