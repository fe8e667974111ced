// vbxpeek under vbxsim: reads leave the board as it was, a write needs
// --write and lands on the board, and a wrong command line or a refused
// access fails with its message and no driver request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simulated_board.h"

namespace {

// Builds the full command line for SimulatedBoard::run. The arguments are taken by value, so
// inserting the program path leaves the caller's table row as it was.
std::vector<std::string> peek(std::vector<std::string> args)
{
    args.insert(args.begin(), VBX_PEEK_PATH);
    return args;
}

// Searches the trace for either word anywhere, so one matching request is enough.
bool has_write_request(const std::string &trace)
{
    return trace.find("poke") != std::string::npos || trace.find("write") != std::string::npos;
}

TEST(Peek, ReadsPortsOfEachSizeAndChangesNothing)
{
    SimulatedBoard board(R"(
        [ports]
        0x211 = 0x24
        0x300 = 0x5a
        0x301 = 0xa5
        0x302 = 0x3c
        0x303 = 0xc3
    )");
    // The wider reads are little-endian: ports 0x300 to 0x303 hold 5a, a5, 3c and c3, so two bytes
    // read as 0xa55a and four as 0xc33ca55a. SIZE is 1 when left out, and a decimal port is echoed
    // in hexadecimal, 785 as 0x311.
    struct Case {
        std::vector<std::string> args;
        const char *out;
    } cases[] = {
        {{"port", "0x211"}, "port 0x211 = 0x24\n"},
        {{"port", "785", "1"}, "port 0x311 = 0xff\n"},  // not listed: reads 0xff
        {{"port", "0x300", "2"}, "port 0x300 = 0xa55a\n"},
        {{"port", "0x300", "4"}, "port 0x300 = 0xc33ca55a\n"},
    };
    for (const Case &c : cases) {
        RunResult run = board.run("", peek(c.args));
        EXPECT_EQ(run.status, 0) << c.args[1] << ": " << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(has_write_request(board.trace())) << board.trace();
    EXPECT_EQ(board.port(0x211), 0x24);
}

TEST(Peek, WritesOnlyWithTheOptionAndASecondRunSeesTheWord)
{
    SimulatedBoard board;
    RunResult written = board.run("", peek({"--write", "0xdeadbeef", "mem", "0x40000010"}));
    // The read below means nothing unless this write succeeded, so the test stops here if it did
    // not.
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "mem 0x40000010 <- 0xdeadbeef\n");

    // A new process on the same board: the word must have been kept by the board, not by the
    // program.
    RunResult read = board.run("", peek({"mem", "0x40000010"}));
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "mem 0x40000010 = 0xdeadbeef\n");

    // Without SIZE one byte is written, and the value is echoed with two digits, 0x7 as 0x07.
    RunResult port = board.run("", peek({"--write", "0x7", "port", "0x80"}));
    EXPECT_EQ(port.status, 0) << port.err;
    EXPECT_EQ(port.out, "port 0x80 <- 0x07\n");
    EXPECT_EQ(board.port(0x80), 0x07);
}

TEST(Peek, WrongCommandLinesAreRefusedBeforeAnyRequest)
{
    // The limits depend on the size. The last port is the one where the access still ends at
    // 0xffff, so 0xfffc for four bytes. The highest VALUE is what the size can hold: 0xff for one
    // byte, 0xffff for two. A negative number is reported as negative, neither wrapped to a large
    // value nor taken for an option.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "say what to access: port or mem"},
        {{"disk", "0"}, "unknown access 'disk' (port or mem)"},
        {{"port"}, "port takes PORT and an optional SIZE"},
        {{"port", "0x10", "2", "3"}, "port takes PORT and an optional SIZE"},
        {{"port", "0x10", "3"}, "SIZE must be 1, 2 or 4"},
        {{"port", "0x10000"}, "PORT '0x10000' is above 0xffff"},
        {{"port", "0xfffe", "4"}, "PORT '0xfffe' is above 0xfffc"},
        {{"port", "12z"}, "PORT '12z' is not a number (decimal, or hexadecimal with 0x)"},
        {{"port", "-1"}, "PORT '-1' is negative: it is 0 to 0xffff"},
        {{"port", "0x"}, "PORT '0x' is not a number (decimal, or hexadecimal with 0x)"},
        {{"mem", "-0x10"}, "ADDRESS '-0x10' is negative: it is 0 to 0xffffffff"},
        {{"--write", "-1", "port", "0x80"}, "VALUE '-1' is negative: it is 0 to 0xff"},
        {{"port", "0x80", "-4"}, "SIZE '-4' is negative: it is 0 to 0x4"},
        {{"mem"}, "mem takes one ADDRESS"},
        {{"mem", "0x100000000"}, "ADDRESS '0x100000000' is above 0xffffffff"},
        {{"--write", "0x100", "port", "0x80"}, "VALUE '0x100' is above 0xff"},
        {{"--write", "0x10000", "port", "0x80", "2"}, "VALUE '0x10000' is above 0xffff"},
        {{"--write", "1", "--write", "2", "mem", "0"}, "--write given twice"},
        {{"port", "0x80", "--write"}, "--write needs a VALUE"},
        {{"--verbose"}, "unknown option '--verbose'"},
    };
    SimulatedBoard board;
    for (const Case &c : cases) {
        RunResult run = board.run("", peek(c.args));
        // Status 2 marks a wrong command line; an access that was tried and refused gives 1.
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "");
        // The newline at the end makes the message end there, so extra words after it would fail
        // the test.
        EXPECT_NE(run.err.find(std::string("vbxpeek: ") + c.message + "\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("usage: vbxpeek"), std::string::npos) << run.err;
    }
    // All the cases share this board, and an empty trace means that not even an open reached the
    // driver.
    EXPECT_EQ(board.trace(), "");
}

TEST(Peek, RefusedAccessesGiveTheLibrarysErrorText)
{
    SimulatedBoard board(R"(
        [faults]
        port_read = [0x211]
    )");
    // what names the access in the program's own line, and text is the reason expected after it.
    // The alignment cases are a four-byte access at an address ending in 2 and a two-byte access
    // at the odd port 0x81.
    struct Case {
        std::vector<std::string> args;
        const char *what;
        const char *text;
    } cases[] = {
        {{"port", "0x211"},
         "reading port 0x211",
         "vbxpeek: the driver's error 5: Input/output error\n"},
        {{"mem", "0x40000002"},
         "reading mem 0x40000002",
         "IO VBX library: Illegal offset (alignment)"},
        {{"--write", "1", "port", "0x81", "2"},
         "writing port 0x81",
         "IO VBX library: Illegal offset (alignment)"},
        // Nothing is at physical address 0 on the simulated board: the
        // library's code, and the driver's reason.
        {{"mem", "0"},
         "reading mem 0x0",
         "Error from call to mmap function\n"
         "vbxpeek: the driver did not map the page: No such device or address\n"},
    };
    for (const Case &c : cases) {
        RunResult run = board.run("", peek(c.args));
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "");
        // The error line must follow at once, but its code is left open after 0x; the reason is
        // checked separately.
        EXPECT_NE(run.err.find(std::string("vbxpeek: ") + c.what + " failed\nerror: 0x"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    }

    // Needs a board of its own, since a failing open would stop the accesses above before they
    // reached their own errors.
    SimulatedBoard closed(R"(
        [faults]
        io_open = "EACCES"
    )");
    RunResult run = closed.run("", peek({"port", "0x211"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("vbxpeek: opening /dev/io_vbx failed\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("IO VBX library: Failed to open /dev/io_vbx"), std::string::npos)
        << run.err;
}

TEST(Peek, HelpAndVersion)
{
    SimulatedBoard board;
    RunResult help = board.run("", peek({"--help"}));
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this checks that the help begins with
    // this line.
    EXPECT_EQ(help.out.rfind("vbxpeek - read or write one I/O port", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("usage: vbxpeek [--write VALUE] port PORT [SIZE]\n"),
              std::string::npos);
    RunResult version = board.run("", peek({"--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vbxpeek (vbx) " VBX_VERSION "\n");
    // Neither option may touch the driver.
    EXPECT_EQ(board.trace(), "");
}

}  // namespace
