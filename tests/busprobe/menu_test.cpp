// busprobe end to end under the board simulator, from the VME library on:
// supported boards reach the main menu, the VME library's failures, the
// revision warning, and the main menu's defaults, end of input and quit key.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <unistd.h>

#include "simulated_board.h"
#include "startup_texts.h"

namespace {

using namespace startup;

TEST(Startup, SupportedBoardsReachTheMenu)
{
    struct Case {
        const char *what;
        std::string firmware;
        Id id;
        const char *board;
    };
    const Case cases[] = {
        {"VO717, version 1", structure_at(0x1fe40, {1, 2, 28, 0}), {1, 2, 28, 0}, "VO717"},
        {"VE917, version 1", structure_at(0x1fe40, kVE917), kVE917, "VE917"},
        {"VE917, version 2", structure_at(0x1fe40, {2, 2, 31, 0}), {2, 2, 31, 0}, "VE917"},
        {"signature at offset 0", structure_at(0, kVE917), kVE917, "VE917"},
        {"identification bytes end with the window",
         patch_at(0x1fff4, kSignatureHex + id_hex(kVE917)), kVE917, "VE917"},
        {"first of two structures supported",
         structure_at(0x100, kVE917) + patch_at(0x1000, kSignatureHex + id_hex({1, 3, 31, 0})),
         kVE917, "VE917"},
    };
    for (const Case &c : cases) {
        SimulatedBoard board(board_with(c.firmware));
        const RunResult run = board.run("0\n");
        // Revision 1: no revision lines between the banner and the menu.
        EXPECT_EQ(run.out, kSearching + identification(c.id) + banner(c.board) + kMenu)
            << c.what << "\n"
            << run.err;
        EXPECT_EQ(run.status, 0) << c.what;
    }
}

// Start-up maps the firmware window and the register block once and
// releases nothing: the end of the process does that.
TEST(Startup, DriverRequests)
{
    SimulatedBoard board(board_with(structure_at(0x1000, kVE917)));
    const RunResult run = board.run("0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(board.trace(), "io open -> ok\n"
                             "io mmap offset=0xe0000 length=0x20000 -> ok\n"
                             "vme open -> ok\n"
                             "vme tsi148_map offset=0x0 length=0x1000 -> ok\n");
}

TEST(Startup, FailuresOfTheVmeLibrary)
{
    // The VME library's own texts are its business: one error line of
    // package 3, then the end.
    const std::regex vme_error(
        "error: 0x3[0-9a-f]+ +=> major: Error +[0-9]+ in package   3 => VME library: .+\n");
    for (const char *fault : {"vme_open", "vme_tsi148_map"}) {
        SimulatedBoard board(board_with(structure_at(0x1000, kVE917), 1,
                                        std::string("[faults]\n") + fault + " = true\n"));
        const RunResult run = board.run("0\n");
        ASSERT_EQ(run.out.substr(0, kStarted.size()), kStarted) << fault << "\n" << run.err;
        EXPECT_TRUE(std::regex_match(run.out.substr(kStarted.size()), vme_error))
            << fault << ": " << run.out.substr(kStarted.size());
        EXPECT_EQ(run.status, 255) << fault;
    }
}

TEST(Startup, RevisionWarning)
{
    SimulatedBoard board(board_with(structure_at(0x1000, kVE917), 2));
    const RunResult run = board.run("0\n");
    const std::string bangs(51, '!');
    EXPECT_EQ(run.out, kStarted +
                           "devi_veni is 0x014810e3\n"
                           "stat_cmmd is 0x02b00146\n"
                           "clas_revi is 0x06800002\n"
                           "Tsi148 revision is 2\n" +
                           bangs + "\nWARNING: The revision of the Tsi148 chip is unknown\n" +
                           bangs + "\n" + kMenu)
        << run.err;
    EXPECT_EQ(run.status, 0);
}

TEST(MainMenu, DefaultsRepeatTheLastChoice)
{
    SimulatedBoard board(board_with(structure_at(0x1000, kVE917)));
    // Return at the first prompt: help. 3, leave the PCI submenu, return:
    // the PCI submenu again. 8, 99 and -1 redisplay and become the default.
    const RunResult run = board.run("\n3\n0\n\n0\n8\n\n99\n\n-1\n\n0\n");
    std::string redisplayed;
    for (int i = 0; i < 6; ++i)  // after 8, return, 99, return, -1, return
        redisplayed += kMenu;
    EXPECT_EQ(run.out,
              kStarted + kMenu + kHelp + kMenu + kPciMenu + kMenu + kPciMenu + kMenu + redisplayed)
        << run.err;
    EXPECT_EQ(run.status, 0);
}

TEST(MainMenu, EndOfInputEndsWithStatus0)
{
    SimulatedBoard board(board_with(structure_at(0x1000, kVE917)));
    const RunResult at_main = board.run("1\n");
    EXPECT_EQ(at_main.out, kStarted + kMenu + kHelp + kMenu + "\n") << at_main.err;
    EXPECT_EQ(at_main.status, 0);
    const RunResult in_submenu = board.run("3\n");
    EXPECT_EQ(in_submenu.out, kStarted + kMenu + kPciMenu + "\n") << in_submenu.err;
    EXPECT_EQ(in_submenu.status, 0);
}

TEST(MainMenu, QuitKeyDoesNotEndTheProgram)
{
    SimulatedBoard board(board_with(structure_at(0x1000, kVE917)));
    RunningProgram busprobe = board.start();
    ASSERT_TRUE(busprobe.wait_for("Your choice: "));
    usleep(100000);  // let it settle in its read
    busprobe.signal(SIGQUIT);
    usleep(100000);
    busprobe.signal(SIGQUIT);
    usleep(100000);
    busprobe.send("1\n");
    ASSERT_TRUE(busprobe.wait_for("Your choice: ", 2));
    busprobe.signal(SIGQUIT);
    usleep(100000);
    busprobe.send("0\n");
    const RunResult run = busprobe.finish();
    EXPECT_EQ(run.out, kStarted + kMenu + kHelp + kMenu) << run.err;
    EXPECT_EQ(run.status, 0);
}

}  // namespace
