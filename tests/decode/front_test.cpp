// vbxdecode's front program on its own: copied alone into a folder laid out
// as an installation (bin/ and the private folder beside it), with no
// library search path and no simulator, it compares two documents, and
// whatever needs the board program says in one line why that cannot run.
// (A program of the build finds the build's libraries through its run path
// wherever it is copied: that the front needs none of the board's is
// front_needs.sh's check, and the installed tree's test runs it where they
// cannot be found.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "simulated_board.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// A document of one page with one register of one field, in the shape
// vbxdecode writes, the field's text given.
std::string document(const std::string &deliver)
{
    std::string text = R"({"format": "vbxdecode", "format_version": 1, "program_version": "1.0.0",
 "board": {"name": "VE917", "structure_version": 1, "board_type": 2, "board_id": [31, 0],
           "id_offset": 4096, "id_offset_hex": "0x01000"},
 "bridge": {"revision": 1, "revision_known": true},
 "pages": {"dma": {"title": "DMA controller 0", "values": [],
   "registers": [{"name": "dctl0", "offset": 1280, "offset_hex": "0x500",
                  "value": 0, "value_hex": "0x00000000",
                  "fields": [{"label": "Deliver buffered data on VMEbus error", "bits": "25",
                              "value": 0, "text": "TEXT"}]}]}}})";
    return text.replace(text.find("TEXT"), 4, deliver);
}

// The front alone in DIR/bin, as in an installation without its board
// program, and two documents beside it.
class FrontAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(bin());
        fs::copy_file(VBX_VBXDECODE_PATH, front());
        std::ofstream(a()) << document("No");
        std::ofstream(b()) << document("Yes");
    }

    std::string bin() const { return dir_.path + "/" VBX_INSTALL_BINDIR; }
    std::string front() const { return bin() + "/vbxdecode"; }
    std::string a() const { return dir_.path + "/a.json"; }
    std::string b() const { return dir_.path + "/b.json"; }
    std::string installed_board_program() const
    {
        return dir_.path + "/" VBX_INSTALL_PRIVATE_DIR "/" VBX_BOARD_PROGRAM_NAME;
    }

    // The front as a user off the board runs it: no library search path,
    // nothing preloaded.
    RunResult run(const std::vector<std::string> &arguments) const
    {
        std::vector<std::string> command = {"/usr/bin/env", "-u",         "LD_LIBRARY_PATH",
                                            "-u",           "LD_PRELOAD", front()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunningProgram(command, 30).finish();
    }

    TempDir dir_{"vbxdecode-front"};
};

TEST_F(FrontAlone, ComparesTwoDocuments)
{
    const RunResult changed = run({"diff", a(), b()});
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(changed.out, "dma dctl0 Deliver buffered data on VMEbus error: No -> Yes\n");
    EXPECT_EQ(changed.err, "");

    const RunResult same = run({"diff", a(), a()});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "");

    const RunResult one = run({"diff", a()});
    EXPECT_EQ(one.status, 2);
    EXPECT_TRUE(starts_with(one.err, "vbxdecode: diff takes two files\nusage: vbxdecode "))
        << one.err;
}

// A document's text with a line end or a terminal's escape in it is shown
// escaped, so that each difference stays one line and nothing reaches the
// terminal as a command.
TEST_F(FrontAlone, ControlCharactersOfADocumentAreEscaped)
{
    std::ofstream(b(), std::ios::trunc) << document("Yes\\nfake: x -> y\\u001b[2J");
    const RunResult changed = run({"diff", a(), b()});
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_EQ(changed.out,
              "dma dctl0 Deliver buffered data on VMEbus error: No -> Yes\\x0afake: x -> "
              "y\\x1b[2J\n");
}

// Every command of the board program, refused in one line with status 2.
TEST_F(FrontAlone, WithoutItsBoardProgramEachBoardCommandIsOneLine)
{
    const std::string missing = "vbxdecode: cannot run its board program " +
                                installed_board_program() + ": No such file or directory\n";
    const std::vector<std::vector<std::string>> commands = {
        {}, {"--page", "list"}, {"--format", "json", "--output", a()}, {"watch", "--count", "1"}};
    for (const std::vector<std::string> &arguments : commands) {
        const RunResult refused = run(arguments);
        EXPECT_EQ(refused.status, 2) << arguments.size() << " arguments";
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, missing);
    }
    EXPECT_EQ(read_file(a()), document("No")) << "--output touched its file";
}

// A board program that is there but cannot be run is named with the reason,
// wherever it was found.
TEST_F(FrontAlone, ABoardProgramThatCannotRunIsNamedWithTheReason)
{
    const std::string beside = bin() + "/" VBX_BOARD_PROGRAM_NAME;
    for (const std::string &place : {beside, installed_board_program()}) {
        fs::create_directories(fs::path(place).parent_path());
        std::ofstream(place) << "#!/bin/sh\nexit 0\n";
        chmod(place.c_str(), 0644);
        const RunResult refused = run({"--page", "list"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err,
                  "vbxdecode: cannot run its board program " + place + ": Permission denied\n");
    }
}

// The board program in the installed place gets the command line as given.
TEST_F(FrontAlone, RunsTheBoardProgramInItsInstalledPlace)
{
    fs::create_directories(fs::path(installed_board_program()).parent_path());
    fs::copy_file(VBX_BOARD_PROGRAM_PATH, installed_board_program());
    const RunResult list = run({"--page", "list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(starts_with(
        list.out, "pci              PCI configuration registers (busprobe: main menu 3, then 1)\n"))
        << list.out;
    const RunResult refused = run({"--page", "nope"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(
        starts_with(refused.err, "vbxdecode: no page 'nope' (vbxdecode --page list names them)\n"))
        << refused.err;
}

}  // namespace
