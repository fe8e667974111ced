// Standard output that cannot be written (a full disk) is a failure that
// the programs report, never a run that ended well.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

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

// The test programs at the end of their input, where the console library
// ends them with status 0 before main returns: the run failed all the same.
TEST(FullStandardOutput, TestProgramsEndedByTheEndOfInputFail)
{
    const struct {
        const char *program;
        std::string input;
        int status;
    } cases[] = {
        {VBX_PBUF_TEST_PATH, "", 255},
        {VBX_PBUF_TEST_PATH, "\n\n\n\n", 255},
        {VBX_INTERRUPT_LOOP_PATH, "", 1},
        {VBX_INTERRUPT_LOOP_PATH, "\n\n", 1},
    };
    for (const auto &c : cases) {
        const std::string name =
            std::string(c.program).substr(std::string(c.program).rfind('/') + 1);
        SCOPED_TRACE(name + " after " + std::to_string(c.input.size()) + " lines");
        SimulatedBoard board;
        RunningProgram program = board.start({c.program}, kFullOutput);
        program.send(c.input);
        const RunResult run = program.finish();
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err.rfind(name + ": standard output: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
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

// Each program, and --help or --version of each: what it printed did not
// arrive, so it ends with its failure status and says why.
TEST(FullStandardOutput, EveryProgramEndsWithAMessageAndItsFailureStatus)
{
    const struct {
        std::vector<std::string> command;
        std::string input;
        int status;
    } cases[] = {
        {{VBX_PEEK_PATH, "port", "0x211"}, "", 1},
        {{VBX_PEEK_PATH, "--write", "0x35", "port", "0x70"}, "", 1},
        {{VBX_PEEK_PATH, "--help"}, "", 1},
        {{VBX_SNAPSHOT_PATH}, "", 255},
        {{VBX_SNAPSHOT_PATH, "--version"}, "", 255},
        {{VBX_PBUF_TEST_PATH}, "\n\n\n\n\n\n\n\n\n", 255},
        {{VBX_PBUF_TEST_PATH, "--help"}, "", 255},
        {{VBX_INTERRUPT_LOOP_PATH}, "\n\n\n\n0\n", 1},
        {{VBX_INTERRUPT_LOOP_PATH, "--version"}, "", 1},
        {{kBusprobe, "--help"}, "", 1},
    };
    for (const auto &c : cases) {
        SimulatedBoard board;
        RunningProgram program = board.start(c.command, kFullOutput);
        program.send(c.input);
        const RunResult run = program.finish();
        const std::string name = c.command[0].substr(c.command[0].rfind('/') + 1);
        EXPECT_EQ(run.status, c.status) << name << " " << c.command.back();
        EXPECT_EQ(run.err, name + ": standard output: No space left on device\n")
            << name << " " << c.command.back();
    }
    for (const char *option : {"--help", "--version"}) {
        const RunResult run = RunningProgram({kVbxsim, option}, 60, kFullOutput).finish();
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.err, "vbxsim: standard output: No space left on device\n") << option;
    }
}

}  // namespace
