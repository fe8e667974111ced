// Text from the command line in a refusal: a control character in an
// argument or a file name (a line end, a terminal's escape) is shown as
// \xNN, so that the refusal stays one line and prints nothing the terminal
// would act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "simulated_board.h"

namespace {

TEST(CommandLine, ControlCharactersInEchoedTextAreEscaped)
{
    const struct {
        std::vector<std::string> command;
        const char *first_line;
    } cases[] = {
        {{VBX_PEEK_PATH, "port\x1b[2J"}, "vbxpeek: unknown access 'port\\x1b[2J' (port or mem)"},
        {{VBX_PEEK_PATH, "port", "0x2\n11"},
         "vbxpeek: PORT '0x2\\x0a11' is not a number (decimal, or hexadecimal with 0x)"},
        {{VBX_VBXDECODE_PATH, "--page", "a\nb"},
         "vbxdecode: no page 'a\\x0ab' (vbxdecode --page list names them)"},
        {{VBX_VBXDECODE_PATH, "watch", "--interval", "\t5"},
         "vbxdecode watch: --interval takes a whole number from 1 to 86400000, not '\\x095'"},
        {{VBX_VBXDECODE_PATH, "diff", "no\nsuch.json", "b.json"},
         "vbxdecode: no\\x0asuch.json: No such file or directory"},
        {{VBX_VBXDECODE_PATH, "--output", "/no/such\r/folder"},
         "vbxdecode: /no/such\\x0d/folder: cannot make a file beside it: No such file or "
         "directory"},
        {{VBX_SNAPSHOT_PATH, "/no/such\n/folder"},
         "vbxsnapshot: /no/such\\x0a/folder: No such file or directory"},
        {{VBX_SNAPSHOT_PATH, "--x\x7f"}, "vbxsnapshot: unknown option '--x\\x7f'"},
    };
    SimulatedBoard board;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first_line);
        const RunResult run = board.run("", c.command);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first_line) << run.err;
        EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(),
                                [](char ch) { return ch != '\n' && (ch < 0x20 || ch == 0x7f); }),
                  0)
            << run.err;
    }

    // vbxsim's own: an option, and a program that cannot be run.
    for (const auto &[command, first_line] :
         std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{kVbxsim, "--trace\nx"}, "vbxsim: unknown option '--trace\\x0ax'"},
             {{kVbxsim, "--", "/no/such\n/program"},
              "vbxsim: cannot run /no/such\\x0a/program: No such file or directory"}}) {
        const RunResult run = RunningProgram(command, 60).finish();
        EXPECT_NE(run.status, 0) << first_line;
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), first_line) << run.err;
    }
}

}  // namespace
