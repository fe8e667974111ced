// busprobe end to end under the board simulator, up to the VME library:
// the firmware scan, unsupported boards and the failures of the
// hardware-access library.
#include <gtest/gtest.h>

#include <string>

#include "simulated_board.h"
#include "startup_texts.h"

namespace {

using namespace startup;

// The expected output is compared whole, so anything printed after `out`, such as the menu, fails
// the case.
struct ScanCase {
    const char *what;
    std::string firmware;
    std::string out;  // after "Searching for Board Id Structure"
    int status;
};

TEST(Startup, ScanThatEndsTheProgram)
{
    // The window is 0x20000 bytes long. A signature at 0x1fff8 ends exactly with it and leaves no
    // room for the identification, while one at 0x1fff9 loses its last byte and counts as not
    // found. Not found ends with status 0, a cut-off or unsupported structure with 255. In the
    // last case the structure at 0x100 decides, and the supported one at 0x1000 is not tried.
    const ScanCase cases[] = {
        {"signature ends with the window, identification cut off", patch_at(0x1fff8, kSignatureHex),
         kCutOff, 255},
        {"signature cut by the window's end", patch_at(0x1fff9, "245A49564F5A41"), kNotFound, 0},
        {"signature with one byte wrong", patch_at(0x100, "245A49564F5A4157" + id_hex(kVE917)),
         kNotFound, 0},
        {"no signature", "", kNotFound, 0},
        {"first of two structures unsupported",
         structure_at(0x1000, kVE917) + patch_at(0x100, kSignatureHex + id_hex({1, 3, 31, 0})),
         identification({1, 3, 31, 0}) + kNotSupported, 255},
    };
    for (const ScanCase &c : cases) {
        SimulatedBoard board(board_with(c.firmware));
        const RunResult run = board.run("0\n");
        EXPECT_EQ(run.out, kSearching + c.out) << c.what << "\n" << run.err;
        EXPECT_EQ(run.status, c.status) << c.what;
    }
}

TEST(Startup, UnsupportedBoards)
{
    // Several of these miss a supported board by one byte: {2, 2, 28, 0} differs from the VO717's
    // {1, 2, 28, 0} in the first byte and {1, 2, 28, 1} in the last. The identification is still
    // printed before the refusal.
    const Id unsupported[] = {
        {2, 2, 28, 0}, {1, 2, 31, 1}, {2, 2, 31, 1}, {1, 3, 31, 0},        {2, 3, 28, 0},
        {1, 3, 28, 0}, {0, 2, 31, 0}, {1, 2, 28, 1}, {255, 255, 255, 255},
    };
    for (const Id &id : unsupported) {
        SimulatedBoard board(board_with(structure_at(0x1fe40, id)));
        const RunResult run = board.run("0\n");
        EXPECT_EQ(run.out, kSearching + identification(id) + kNotSupported) << id_hex(id) << "\n"
                                                                            << run.err;
        EXPECT_EQ(run.status, 255) << id_hex(id);
    }
}

TEST(Startup, FailuresOfTheHardwareAccessLibrary)
{
    struct Failure {
        const char *faults;
        std::string out;
        const char *err;  // part of standard error
    };
    // The code carries the package above the error number: 0x802 is error 2 of package 8. A failed
    // open comes before the search is announced, a failed mapping after it, hence kSearching in
    // the second case alone.
    const Failure failures[] = {
        {"io_open = \"ENOENT\"",
         "error: 0x802      => major: Error   2 in package   8 => IO VBX library: "
         "Failed to open /dev/io_vbx\n",
         "open: No such file or directory"},
        {"mmap = [0xe0000]",
         kSearching + "error: 0x804      => major: Error   4 in package   8 => IO VBX library: "
                      "Error from call to mmap function\n",
         ""},
    };
    for (const Failure &f : failures) {
        // The firmware holds a supported board, so the injected fault is the one thing that can
        // stop start-up.
        SimulatedBoard board(board_with(structure_at(0x1000, kVE917), 1,
                                        std::string("[faults]\n") + f.faults + "\n"));
        const RunResult run = board.run("0\n");
        EXPECT_EQ(run.out, f.out) << f.faults << "\n" << run.err;
        // An empty `err` is found in any text, so the mmap case makes no demand on standard error.
        EXPECT_NE(run.err.find(f.err), std::string::npos) << f.faults << "\n" << run.err;
        EXPECT_EQ(run.status, 255) << f.faults;
    }
}

}  // namespace
