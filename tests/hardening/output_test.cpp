// Standard output that cannot be written (a full disk) is a failure that
// the programs report, never a run that ended well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "simulated_board.h"

namespace {

const Redirections kFullOutput = {{STDOUT_FILENO, "/dev/full"}};

TEST(FullStandardOutput, BusprobeEndsWithAMessageAndAFailure)
{
    SimulatedBoard board;
    // Quit from the menu, and the end of the input.
    for (const std::string input : {"1\n0\n", ""}) {
        RunningProgram busprobe = board.start({kBusprobe}, kFullOutput);
        busprobe.send(input);
        const RunResult run = busprobe.finish();
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_NE(run.err.find("busprobe: standard output: "), std::string::npos) << run.err;
    }
}

TEST(FullStandardOutput, ShowEndsWithAMessageAndStatus2)
{
    SimulatedBoard board;
    ASSERT_EQ(board.run("0\n").status, 0);
    const RunResult run =
        RunningProgram({kVbxsim, "show", "--state", board.state_path()}, 60, kFullOutput).finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vbxsim: standard output: No space left on device\n");
}

}  // namespace
