// --help and --version as the only argument: usage or version on standard
// output, nothing on standard error, status 0, and the board untouched (the
// programs run under the simulator, whose trace shows any driver request).
// Any other argument leaves busprobe and the test programs as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated_board.h"

namespace {

struct Program {
    const char *name;
    const char *path;
};

const Program kPrograms[] = {
    {"busprobe", kBusprobe},
    {"pbuf_vbx_bpa_test", VBX_PBUF_TEST_PATH},
    {"vme_vbx_interrupt_loop", VBX_INTERRUPT_LOOP_PATH},
    {"vbxsnapshot", VBX_SNAPSHOT_PATH},
    {"vbxsim", kVbxsim},
};

TEST(HelpVersion, VersionLineAndHelpTextWithStatusZeroAndNoDriverRequest)
{
    for (const Program &program : kPrograms) {
        SCOPED_TRACE(program.name);
        SimulatedBoard board;
        const RunResult version = board.run("", {program.path, "--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(program.name) + " (vbx) " VBX_VERSION "\n");
        EXPECT_EQ(version.err, "");

        const RunResult help = board.run("", {program.path, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: " + std::string(program.name)), std::string::npos);
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(board.trace(), "");
    }
}

// The interactive programs take no arguments: anything but a lone --help or
// --version, even those two beside another word, starts them as usual.
TEST(HelpVersion, OtherArgumentsAreIgnoredByTheInteractivePrograms)
{
    const std::vector<std::vector<std::string>> lines = {
        {"--frobnicate"}, {"--help", "now"}, {"--version", "--help"}, {"-h"}};
    for (const auto &extra : lines) {
        SimulatedBoard board;
        std::vector<std::string> command = {kBusprobe};
        command.insert(command.end(), extra.begin(), extra.end());
        const RunResult run = board.run("0\n", command);
        SCOPED_TRACE(extra[0]);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("This is BUSPROBE for a VE917"), std::string::npos);
        EXPECT_EQ(run.out.find("usage:"), std::string::npos);

        std::vector<std::string> loop = {VBX_INTERRUPT_LOOP_PATH};
        loop.insert(loop.end(), extra.begin(), extra.end());
        const RunResult waited = board.run("0\n0\n", loop);
        EXPECT_EQ(waited.status, 0);
        EXPECT_EQ(waited.out.rfind("# interrupts = ", 0), 0u);
    }
}

}  // namespace
