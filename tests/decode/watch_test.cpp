// vbxdecode watch end to end under the board simulator, with the board
// changed from other processes while it watches: busprobe's register
// editor, and bus errors made by another program (vme_bus_error).
// The watch is ended by a signal once the lines awaited are there, so no
// test depends on how fast a reading is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "page_text.h"
#include "schema_check.h"
#include "simulated_board.h"
#include "temp_dir.h"

namespace {

using json = nlohmann::json;

const char *const kVbxdecode = VBX_VBXDECODE_PATH;
const char *const kBusError = VBX_VME_BUS_ERROR_PATH;

// The default board with the VMEbus error interrupt disabled in inten, so
// that no driver owns the exception capture.
std::string board_without_error_interrupt()
{
    std::string toml = read_file(VBX_EXAMPLE_BOARDS "/ve917.toml");
    const std::string inten = "0x448 = 0x010030fe";
    toml.replace(toml.find(inten), inten.size(), "0x448 = 0x010020fe");
    return toml;
}

// The state file exists from the first run on; the watch must not be the
// one to create it, so that the runs beside it share its board.
void make_state(SimulatedBoard &board)
{
    ASSERT_EQ(board.run("", {kVbxdecode, "--page", "misc"}).status, 0);
}

// Each line less its leading time, which must be UTC with microseconds.
std::vector<std::string> untimed_lines(const std::string &text)
{
    static const std::regex timed("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z (.*)$");
    std::vector<std::string> out;
    for (const std::string &line : lines_of(text)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, timed)) << line;
        out.push_back(m.size() > 1 ? m[1].str() : line);
    }
    return out;
}

std::vector<json> json_lines(const std::string &text)
{
    std::vector<json> out;
    for (const std::string &line : lines_of(text)) {
        out.push_back(json::parse(line, nullptr, false));
        EXPECT_FALSE(out.back().is_discarded()) << line;
    }
    return out;
}

std::vector<json> events(const std::vector<json> &lines, const std::string &event)
{
    std::vector<json> out;
    for (const json &line : lines)
        if (line.value("event", "") == event)
            out.push_back(line);
    return out;
}

// The one summary line on standard error.
void expect_summary(const std::string &err, const std::string &changes_and_errors)
{
    EXPECT_EQ(count_of(err, "vbxdecode watch: "), 1u) << err;
    EXPECT_TRUE(
        std::regex_search(err, std::regex("vbxdecode watch: \\d+ readings, " + changes_and_errors +
                                          ", longest reading \\d+\\.\\d{3} ms\n")))
        << err;
}

// A word stored by busprobe's register editor shows as exactly the fields
// it changed: vmctrl 0x120f -> 0x320c moves the time off from 1 us to 4 us
// and the request level from 3 to 0 and leaves the rest.
TEST(VbxdecodeWatch, AnEditorsStoreShowsAsExactlyItsFields)
{
    SimulatedBoard board;
    make_state(board);
    RunningProgram watch =
        board.start({kVbxdecode, "watch", "--interval", "10", "--page", "misc", "--page", "dma"});
    ASSERT_TRUE(watch.wait_for(" start "));
    ASSERT_EQ(board.run("6\n234\n320c\n0\n").status, 0);
    ASSERT_TRUE(watch.wait_for("VMEbus request level"));
    watch.signal(SIGTERM);
    const RunResult run = watch.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        "start VE917 (Board Id Structure Version:1, Board Type:2, Board Id:31,0), Tsi148 "
        "revision 1, every 10 ms, pages misc,dma",
        "misc vmctrl VMEbus time off: 0x1 (1 us) -> 0x3 (4 us)",
        "misc vmctrl VMEbus request level: 0x3 (3) -> 0x0 (0)",
    };
    EXPECT_EQ(untimed_lines(run.out), expected);
    expect_summary(run.err, "2 changes, 0 bus errors");
}

// With --release-captures each bus error is one event, and the release
// lets the next error be captured as an event of its own.
TEST(VbxdecodeWatch, EachBusErrorIsOneEventAndTheCaptureIsReleased)
{
    SimulatedBoard board(board_without_error_interrupt());
    make_state(board);
    RunningProgram watch = board.start({kVbxdecode, "watch", "--interval", "10", "--format", "json",
                                        "--page", "misc", "--release-captures"});
    ASSERT_TRUE(watch.wait_for("\"event\":\"start\""));
    ASSERT_EQ(board.run("", {kBusError, "a32", "0x08200010"}).status, 0);
    ASSERT_TRUE(watch.wait_for("\"event\":\"bus-error\""));
    ASSERT_EQ(board.run("", {kBusError, "a24", "0x300024", "write"}).status, 0);
    ASSERT_TRUE(watch.wait_for("\"event\":\"bus-error\"", 2));
    watch.signal(SIGINT);
    const RunResult run = watch.finish();
    EXPECT_EQ(run.status, 0) << run.err;
    expect_summary(run.err, "\\d+ changes, 2 bus errors");

    const std::vector<json> lines = json_lines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0]["event"], "start");
    EXPECT_EQ(lines[0]["board"]["name"], "VE917");
    EXPECT_EQ(lines[0]["release_captures"], true);
    const std::vector<json> errors = events(lines, "bus-error");
    ASSERT_EQ(errors.size(), 2u) << run.out;
    EXPECT_EQ(errors[0]["address"], 0x08200010u);
    EXPECT_EQ(errors[0]["address_hex"], "0x0000000008200010");
    EXPECT_EQ(errors[0]["am_code"], 0x09u);
    EXPECT_EQ(errors[0]["am_name"], "A32 non-privileged data");
    EXPECT_EQ(errors[0]["cycle"]["write"], false);
    EXPECT_EQ(errors[0]["cycle"]["berr"], true);
    EXPECT_EQ(errors[0]["overflow"], false);
    EXPECT_EQ(errors[0]["released"], true);
    EXPECT_EQ(errors[1]["address"], 0x300024u);
    EXPECT_EQ(errors[1]["am_code"], 0x39u);
    EXPECT_EQ(errors[1]["am_name"], "A24 non-privileged data");
    EXPECT_EQ(errors[1]["cycle"]["write"], true);
    EXPECT_EQ(errors[1]["overflow"], false);
    SchemaCheck schema(json::parse(read_file(VBX_WATCH_SCHEMA)));
    for (const json &line : lines)
        EXPECT_EQ(schema.violations(line), std::vector<std::string>{}) << line.dump();
    EXPECT_EQ(board.reg(0x268), 0u);  // released: nothing held
}

// Without --release-captures the board is left as it was, a held capture
// and all; with it, a capture that a driver owns (inten enables the VMEbus
// error interrupt, as on the default board) is logged, said once not to
// be released, and left held.
TEST(VbxdecodeWatch, WritesNothingUnlessItMayReleaseTheCapture)
{
    SimulatedBoard board;
    make_state(board);
    ASSERT_EQ(board.run("", {kBusError, "a32", "0x08200010"}).status, 0);
    const std::string before = board.show();
    ASSERT_NE(board.reg(0x268), 0u);

    const RunResult plain = board.run("", {kVbxdecode, "watch", "--count", "3", "--interval", "1"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(lines_of(plain.out).size(), 1u) << plain.out;  // the header: nothing changed
    EXPECT_EQ(board.show(), before);

    const RunResult owned = board.run(
        "", {kVbxdecode, "watch", "--count", "3", "--interval", "1", "--release-captures"});
    EXPECT_EQ(owned.status, 0) << owned.err;
    const std::vector<std::string> lines = untimed_lines(owned.out);
    ASSERT_EQ(lines.size(), 3u) << owned.out;
    EXPECT_EQ(lines[1], "exception inten enables the VMEbus error interrupt: a driver owns the "
                        "exception capture, which is not released");
    EXPECT_EQ(lines[2], "exception bus-error: address 0x0000000008200010, AM code 0x09 (A32 "
                        "non-privileged data), XAM code 0x00, cycle BERR LWORD DS1 DS0, overflow "
                        "No, not released");
    EXPECT_EQ(board.show(), before);
}

// How it ends: a signal (status 0 and the summary), a reader that closes
// the pipe (status 0 even on a board where nothing changes), and output
// that cannot be written or a page that cannot be read (status 2 and why).
TEST(VbxdecodeWatch, EndsCleanly)
{
    for (const int number : {SIGINT, SIGTERM}) {
        SimulatedBoard board;
        RunningProgram watch = board.start({kVbxdecode, "watch", "--interval", "10"});
        ASSERT_TRUE(watch.wait_for(" start "));
        watch.signal(number);
        const RunResult run = watch.finish();
        EXPECT_EQ(run.status, 0) << number << run.err;
        expect_summary(run.err, "0 changes, 0 bus errors");
    }

    {
        SimulatedBoard board;
        make_state(board);
        RunningProgram piped({kVbxsim, "--state", board.state_path(), "--", "/bin/sh", "-c",
                              "{ \"$0\" watch --interval 10; echo \"status $?\" >&2; } | head -n 1",
                              kVbxdecode},
                             board.timeout_seconds);
        const RunResult run = piped.finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(untimed_lines(run.out).size(), 1u) << run.out;
        EXPECT_NE(run.err.find("status 0\n"), std::string::npos) << run.err;
        expect_summary(run.err, "0 changes, 0 bus errors");
    }

    const struct {
        Redirections redirections;
        std::string description, error;
    } failures[] = {
        {{{STDOUT_FILENO, "/dev/full"}}, "", "standard output: No space left on device\n"},
        {{{STDOUT_FILENO, ""}}, "", "standard output: Bad file descriptor\n"},
        {{},
         read_file(VBX_EXAMPLE_BOARDS "/ve917.toml") + "[faults]\nport_read = [0x211]\n",
         "vbxdecode watch: cannot read page board-registers:\n"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.error);
        // Under a wrapper (valgrind) the wrapper's own log file takes the
        // closed descriptor 1, so the program's output has somewhere to go.
        const auto out = f.redirections.find(STDOUT_FILENO);
        if (out != f.redirections.end() && out->second.empty() && std::getenv("VBX_TEST_WRAPPER"))
            continue;
        SimulatedBoard board =
            f.description.empty() ? SimulatedBoard() : SimulatedBoard(f.description);
        RunningProgram watch =
            board.start({kVbxdecode, "watch", "--interval", "10"}, f.redirections);
        const RunResult run = watch.finish();
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(f.error), std::string::npos) << run.err;
    }
}

// --output into a folder such as /tmp, where another user left a link to
// someone's file: refused, and the file it names stays as it was.
TEST(VbxdecodeWatch, WritesThroughNoLinkThatAnotherUserPlanted)
{
    TempDir dir("vbx-watch");
    const std::string shared = dir.path + "/shared", precious = dir.path + "/precious";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    std::ofstream(precious) << "keep";
    const std::string planted = shared + "/watch.log";
    ASSERT_EQ(symlink(precious.c_str(), planted.c_str()), 0);
    constexpr uid_t kNobody = 65534;
    if (lchown(planted.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "cannot give the link to another user";
    SimulatedBoard board;
    const RunResult run = board.run("", {kVbxdecode, "watch", "--count", "1", "--output", planted});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vbxdecode watch: " + planted + ": Permission denied\n");
    EXPECT_EQ(read_file(precious), "keep");
}

TEST(VbxdecodeWatch, RefusesAWrongCommandLine)
{
    const std::vector<std::vector<std::string>> wrong = {
        {"--interval", "0"}, {"--interval", "1s"}, {"--count", "0"},
        {"--count", "-1"},   {"--page", "nope"},   {"--page", "list"},
        {"--format", "xml"}, {"--interval"},       {"--colour"},
    };
    SimulatedBoard board;
    for (const std::vector<std::string> &args : wrong) {
        std::vector<std::string> command = {kVbxdecode, "watch"};
        command.insert(command.end(), args.begin(), args.end());
        SCOPED_TRACE(command.back());
        const RunResult run = board.run("", command);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: vbxdecode watch"), std::string::npos) << run.err;
    }
}

}  // namespace
