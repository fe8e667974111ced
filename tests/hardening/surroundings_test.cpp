// vbxsim in hostile surroundings: closed standard descriptors, a full or
// read-only file system, a trace that cannot be written, the umask, and
// signals to vbxsim itself. The board state must survive all of them, and
// nothing may be left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "description.h"
#include "own_file_system.h"
#include "private_tmp.h"
#include "simulated_board.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

RunResult run(const std::vector<std::string> &command, const std::string &input = "")
{
    RunningProgram program(command, 60);
    program.send(input);
    return program.finish();
}

bool loads(const std::string &description)
{
    vbxsim::Description d;
    std::string error;
    return !description.empty() && vbxsim::parse_description(description, "shown.toml", d, error);
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// With standard input, output or error closed, the simulator's own files
// (state, trace) never take their number: the program reads no answers
// from the state file and writes no page or message into it.
TEST(ClosedStandardDescriptor, LeavesTheBoardAndTheTraceAsTheyAre)
{
    for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SimulatedBoard board;
        ASSERT_EQ(board.run("0\n").status, 0);
        const std::string before = board.show();
        RunningProgram busprobe = board.start({kBusprobe}, {{closed, ""}});
        busprobe.send("1\n5\n0\n");  // help, toggle SYSRESET, quit: with its input closed, nothing
        busprobe.finish();
        const std::string after = board.show();
        EXPECT_TRUE(loads(after)) << "descriptor " << closed << ":\n" << after.substr(0, 400);
        if (closed == STDIN_FILENO) {
            EXPECT_EQ(after, before);
        }
        std::istringstream trace(board.trace());
        for (std::string line; std::getline(trace, line);)
            EXPECT_TRUE(line.rfind("io ", 0) == 0 || line.rfind("vme ", 0) == 0 ||
                        line.rfind("pbuf ", 0) == 0)
                << "descriptor " << closed << ": " << line.substr(0, 80);
    }
}

// The state's space is reserved when it is made: on a full file system
// that is a refusal with status 2, and nothing is left behind.
TEST_F(OwnFileSystem, FullFileSystemRefusesTheStateAndLeavesNothing)
{
    mount("size=64k");
    const std::string state = dir_.path + "/board.state";
    RunResult r = run({kVbxsim, "--state", state, "--", kBusprobe}, "0\n");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("vbxsim: cannot reserve "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(state + ": No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(entries(dir_.path).empty());

    // A private state, under TMPDIR.
    setenv("TMPDIR", dir_.path.c_str(), 1);
    r = run({kVbxsim, "--", kBusprobe}, "0\n");
    unsetenv("TMPDIR");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(entries(dir_.path).empty());
}

TEST_F(OwnFileSystem, ShowReadsAStateOnAReadOnlyFileSystem)
{
    mount("size=64m");
    const std::string state = dir_.path + "/board.state";
    ASSERT_EQ(run({kVbxsim, "--state", state, "--", kBusprobe}, "0\n").status, 0);
    ASSERT_EQ(::mount(nullptr, dir_.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const RunResult shown = run({kVbxsim, "show", "--state", state});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(loads(shown.out)) << shown.out.substr(0, 200);
}

// A state file gets the mode of any new file: 0666 less the umask.
TEST(StateFile, ModeFollowsTheUmask)
{
    TempDir dir("vbx-mode");
    for (const mode_t mask : {022, 077, 002}) {
        const std::string state = dir.path + "/board-" + std::to_string(mask) + ".state";
        const mode_t old = umask(mask);
        const RunResult r = run({kVbxsim, "--state", state, "--", kBusprobe}, "0\n");
        umask(old);
        ASSERT_EQ(r.status, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "umask " << mask;
    }
}

// The first failed trace write stops the run: one message, status 2.
TEST(TraceFile, FailedWriteStopsTheRunWithStatus2)
{
    TempDir dir("vbx-trace");
    const RunResult r = run(
        {kVbxsim, "--state", dir.path + "/board.state", "--trace", "/dev/full", "--", kBusprobe},
        "1\n0\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "vbxsim: cannot write the trace /dev/full: No space left on device; the run stops\n");
}

// A signal to vbxsim alone reaches the program; vbxsim waits for it,
// removes the private state and ends as the program did.
TEST(Signals, ToVbxsimArePassedOnToTheProgram)
{
    const struct {
        int number;
        int status;
    } cases[] = {{SIGTERM, 128 + SIGTERM}, {SIGHUP, 128 + SIGHUP}, {SIGINT, 128 + SIGINT}};
    for (const auto &c : cases) {
        TempDir dir("vbx-signal");
        setenv("TMPDIR", dir.path.c_str(), 1);
        RunningProgram busprobe({kVbxsim, "--", kBusprobe}, 60);
        unsetenv("TMPDIR");
        ASSERT_TRUE(busprobe.wait_for("Your choice: "));
        kill(busprobe.pid(), c.number);
        // The program ends by the signal, not by the end of its input.
        EXPECT_FALSE(busprobe.wait_for("Your choice: ", 2)) << c.number;
        const RunResult run = busprobe.finish();
        EXPECT_EQ(run.status, c.status) << c.number << "\n" << run.err;
        EXPECT_TRUE(entries(dir.path).empty()) << c.number;
    }
}

}  // namespace
