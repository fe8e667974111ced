// vbxsnapshot end to end under the board simulator: a snapshot started as a
// fresh board shows every page of busprobe as the board itself did; taking
// it reads only what busprobe reads and changes nothing; failures are
// reported and leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "page_text.h"
#include "simulated_board.h"
#include "temp_dir.h"

namespace {

const char *const kSnapshot = VBX_SNAPSHOT_PATH;
const std::string kRichBoard = std::string(VBX_SNAPSHOT_BOARDS) + "/rich.toml";

// Every menu and page of busprobe, in one session: main help; the PCI
// registers and the PCI error record; the board registers; the VME help,
// pages 2 to 8, the editor of window 0 keeping every value and enabling
// the window, and the raw values again; the register editor at offset 0
// keeping its value; the self-addressing test with its defaults; SYSRESET
// toggled and the board registers again; quit.
const char kEveryPage[] = "1\n"
                          "3\n1\n2\n0\n"
                          "4\n"
                          "2\n1\n2\n3\n4\n5\n6\n7\n8\n9\n\n\n\n\n\n\n1\n8\n0\n"
                          "6\n\n\n"
                          "7\n\n\n"
                          "5\n4\n"
                          "0\n";

// The description without its "# When:" line, which differs run by run.
std::string without_time(const std::string &description)
{
    std::string kept;
    for (const std::string &line : lines_of(description))
        if (line.rfind("# When:", 0) != 0)
            kept += line + "\n";
    return kept;
}

SimulatedBoard board_of(const std::string &description)
{
    if (description == "default")
        return SimulatedBoard();
    if (description == "rich")
        return SimulatedBoard::file(kRichBoard);
    return SimulatedBoard(description);
}

// ---- the round trip -------------------------------------------------------

struct RoundTrip {
    const char *name;
    std::string description;  // "default", "rich" or the text of one
    const char *board_line;   // the comment line naming the board
    int busprobe_status;
    // Lines that the session must show, so that equal sessions cannot be
    // equally empty.
    std::vector<std::string> shown;
};

const std::string kVe917Id = "[firmware]\nid_offset = 0x100\nid = [1, 2, 31, 0]\n";

const RoundTrip kRoundTrips[] = {
    {"DefaultBoard",
     "default",
     "# Board: VE917 (structure version 1, board type 2, board id 31,0)",
     0,
     {"This is BUSPROBE for a VE917",
      "Decoding control and status register 0 (0x81):", "stat_cmmd (0x02b00146):",
      "pcsr (0x00000000):", "vmctrl (0x0000120f):", "vicr (0x00000000):", "No PCI error detected",
      "SYSRESET now has no effect", "The register currently contains 0x014810e3",
      "The register at offset 0x1e0 contains data pattern 0x00000000"}},
    {"EveryRegisterSet",
     "rich",
     "# Board: VO717 (structure version 1, board type 2, board id 28,0)",
     0,
     {"This is BUSPROBE for a VO717", "Tsi148 revision is 2",
      "Decoding VME slot ID register(0x23):", "register edpat = 0x8000056c",
      "pcsr (0x05020740):", "dctl0 (0x00831234):", "dsta0 (0x1e000000):", "dsat0 (0x10000052):",
      "ddat0 (0x20000131):", "DMA count:                         0x00010000", "vicr (0x0000a75e):",
      "inten = 0x03ff37fe, inteo = 0x03ff37fe, ints = 0x010010aa, intm1 = 0xe4e4e4e4, intm2 = "
      "0x1b0d1b0d",
      "veat (0xc0ff0ffd):", "VMEbus address:             0x0000000120001004",
      "gctrl (0x9c030203):", "cbar (0x00000018):", "The register currently contains 0x014810e3",
      "The register at offset 0x1e0 contains data pattern 0x08000000"}},
    {"RegisterBlockInTheSimulatorsBufferRegion",
     kVe917Id + "[tsi148]\n0x010 = 0x40800000\n[pbuf]\nbase = 0x80000000\nsize = 0x100000\n",
     "# Board: VE917 (structure version 1, board type 2, board id 31,0)",
     0,
     {"PCI MEM base address of the registers: 0x0000000040800000"}},
    {"UnsupportedBoard",
     "[firmware]\nid_offset = 0x20\nid = [2, 2, 28, 0]\n",
     "# Board: not supported by busprobe (structure version 2, board type 2, board id 28,0)",
     255,
     {"Board Id:28,0", "This type of DAD board is not supported"}},
    {"StructureCutOffByTheWindow",
     "[firmware]\npatches = [ { offset = 0x1fff6, hex = \"245a49564f5a41560102\" } ]\n",
     "# Board: unknown: the identification structure is cut off by the end of the firmware window",
     255,
     {"Board ID table found"}},
};

void PrintTo(const RoundTrip &c, std::ostream *out)
{
    *out << c.name;
}

class SnapshotRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(SnapshotRoundTrip, FreshBoardFromTheSnapshotShowsEveryPageAlike)
{
    const RoundTrip &c = GetParam();
    SimulatedBoard original = board_of(c.description);
    const RunResult snap = original.run("", {kSnapshot});
    ASSERT_EQ(snap.status, 0) << snap.err;
    EXPECT_EQ(snap.err, "");

    const std::vector<std::string> header = lines_of(snap.out);
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(header[0], std::string("# Board snapshot taken by vbxsnapshot ") + VBX_VERSION);
    std::tm taken{};
    ASSERT_TRUE(strptime(header[1].c_str(), "# When:  %Y-%m-%d %H:%M:%S UTC", &taken)) << header[1];
    EXPECT_LT(std::abs(std::difftime(timegm(&taken), std::time(nullptr))), 600.0) << header[1];
    EXPECT_EQ(header[2], c.board_line);

    SimulatedBoard copy(snap.out);
    const RunResult seen = original.run(kEveryPage);
    const RunResult again = copy.run(kEveryPage);
    EXPECT_EQ(seen.status, c.busprobe_status) << seen.err;
    EXPECT_EQ(again.status, seen.status) << again.err;
    EXPECT_EQ(again.err, seen.err);
    EXPECT_EQ(again.out, seen.out);
    for (const std::string &line : c.shown)
        EXPECT_NE(seen.out.find(line + "\n"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Boards, SnapshotRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- what a snapshot reads and holds --------------------------------------

// The bridge registers that busprobe reads: the PCI configuration header,
// the eight outbound windows (eight words each), the seven words of each
// inbound window, and the single registers of its pages.
std::set<unsigned> inspector_registers()
{
    std::set<unsigned> offsets;
    for (unsigned o = 0x000; o < 0x100; o += 4)
        offsets.insert(o);
    for (unsigned o = 0x100; o < 0x200; o += 4)
        offsets.insert(o);
    for (unsigned n = 0; n < 8; ++n)
        for (unsigned word = 0; word < 7; ++word)
            offsets.insert(0x300 + 0x20 * n + 4 * word);
    for (unsigned o = 0x500; o <= 0x544; o += 4)
        offsets.insert(o);
    for (unsigned o : {0x234, 0x238, 0x23c, 0x240, 0x250, 0x260, 0x264, 0x268, 0x270, 0x274, 0x278,
                       0x27c, 0x280, 0x400, 0x404, 0x408, 0x40c, 0x410, 0x414, 0x420, 0x440, 0x448,
                       0x44c, 0x450, 0x458, 0x45c, 0x600, 0x604, 0xff4, 0xff8, 0xffc})
        offsets.insert(o);
    return offsets;
}

TEST(Snapshot, HoldsTheInspectorsRegistersAsDecodedAndNothingElse)
{
    SimulatedBoard board = SimulatedBoard::file(kRichBoard);
    const RunResult snap = board.run("", {kSnapshot});
    ASSERT_EQ(snap.status, 0) << snap.err;

    // The board lists its non-zero registers as decoded.
    const auto on_board = section_entries(board.show(), "tsi148");
    std::set<unsigned> listed;
    for (const auto &[offset, value] : section_entries(snap.out, "tsi148")) {
        listed.insert(offset);
        const auto it = on_board.find(offset);
        EXPECT_EQ(value, it == on_board.end() ? 0 : it->second)
            << std::hex << "register 0x" << offset;
    }
    EXPECT_EQ(listed, inspector_registers());

    const std::map<unsigned, unsigned long long> ports = {
        {0x210, 0xa9}, {0x211, 0x04}, {0x212, 0x03}, {0x214, 0x00}, {0x31e, 0x23}};
    EXPECT_EQ(section_entries(snap.out, "ports"), ports);
    const std::map<unsigned, unsigned long long> cmos = {{0x35, 0x80}, {0x36, 0x27}};
    EXPECT_EQ(section_entries(snap.out, "cmos"), cmos);
    // The first structure, not the decoy before it nor the second after it.
    EXPECT_NE(snap.out.find("\n[firmware]\nid_offset = 0x0a3c7\nid = [1, 2, 28, 0]\n"),
              std::string::npos);
}

// Every driver request of a snapshot is one of these: the CMOS index is the
// only port written, and only the five board ports and the CMOS data port
// are read.
bool allowed_request(const std::string &request)
{
    static const std::regex allowed(
        "io open|io close|"
        "io mmap offset=0xe0000 length=0x20000|io munmap length=0x20000|"
        "io peek address=0x(210|211|212|214|31e|71) size=1|"
        "io poke address=0x70 size=1 data=0x3[56]|"
        "vme open|vme close|vme tsi148_map offset=0x0 length=0x1000|vme munmap length=0x1000");
    return std::regex_match(request, allowed);
}

TEST(Snapshot, ReadsOnlyWhatTheInspectorReadsAndChangesNothing)
{
    SimulatedBoard board = SimulatedBoard::file(kRichBoard);
    ASSERT_EQ(board.run("", {"/bin/true"}).status, 0);
    const std::string before = board.show();
    const RunResult snap = board.run("", {kSnapshot});
    ASSERT_EQ(snap.status, 0) << snap.err;
    // Stores into the mapped register block leave no trace line; the
    // board's state shows them.
    EXPECT_EQ(board.show(), before);

    std::vector<std::string> requests;
    for (const std::string &line : lines_of(board.trace()))
        requests.push_back(line.substr(0, line.find(" -> ")));
    for (const std::string &request : requests)
        EXPECT_TRUE(allowed_request(request)) << request;
    // And it did read every port and both CMOS bytes, each behind its index.
    auto count = [&](const std::string &request) {
        return std::count(requests.begin(), requests.end(), request);
    };
    for (const char *port : {"0x210", "0x211", "0x212", "0x214", "0x31e"})
        EXPECT_EQ(count(std::string("io peek address=") + port + " size=1"), 1) << port;
    for (const char *index : {"0x35", "0x36"}) {
        const auto poke = std::find(requests.begin(), requests.end(),
                                    std::string("io poke address=0x70 size=1 data=") + index);
        ASSERT_NE(poke, requests.end()) << index;
        ASSERT_NE(poke + 1, requests.end());
        EXPECT_EQ(poke[1], "io peek address=0x71 size=1") << index;
    }
}

// ---- failures ---------------------------------------------------------------

struct Failure {
    const char *name;
    std::string description;
    const char *message;
    bool with_code;  // the failing call's code follows the message
};


const Failure kFailures[] = {
    {"IoOpen", kVe917Id + "[faults]\nio_open = \"ENOENT\"\n",
     "cannot open the hardware-access library", true},
    {"FirmwareMapping", kVe917Id + "[faults]\nmmap = [0xe0000]\n", "cannot map the firmware window",
     true},
    {"NoStructure", "[ports]\n0x210 = 0x81\n", "no board identification structure", false},
    {"PortRead", kVe917Id + "[faults]\nport_read = [0x31e]\n", "cannot read port 0x31e", true},
    {"CmosData", kVe917Id + "[faults]\nport_read = [0x71]\n", "cannot read CMOS byte 0x35", true},
    {"CmosIndex", kVe917Id + "[faults]\nport_write = [0x70]\n", "cannot read CMOS byte 0x35", true},
    {"VmeOpen", kVe917Id + "[faults]\nvme_open = true\n", "cannot open the VME library", true},
    {"RegisterBlock", kVe917Id + "[faults]\nvme_tsi148_map = true\n",
     "cannot map the bridge's register block", true},
};

void PrintTo(const Failure &c, std::ostream *out)
{
    *out << c.name;
}

class SnapshotFailure : public testing::TestWithParam<Failure> {};

TEST_P(SnapshotFailure, IsReportedWithStatusMinus1AndLeavesNoFile)
{
    const Failure &c = GetParam();
    SimulatedBoard board(c.description);
    TempDir dir("vbx-snapshot");
    const std::string path = dir.path + "/snap.toml";
    const RunResult run = board.run("", {kSnapshot, path});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(std::string("vbxsnapshot: ") + c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error: 0x") != std::string::npos, c.with_code) << run.err;
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapshotFailure, testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the output file --------------------------------------------------------

TEST(SnapshotFile, NewFileHoldsTheDescription)
{
    SimulatedBoard board;
    TempDir dir("vbx-snapshot");
    const std::string path = dir.path + "/snap.toml";
    const RunResult to_file = board.run("", {kSnapshot, path});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    const RunResult to_stdout = board.run("", {kSnapshot});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_EQ(without_time(read_file(path)), without_time(to_stdout.out));
}

TEST(SnapshotFile, ExistingFilesAndLinksAreLeftAlone)
{
    SimulatedBoard board;
    TempDir dir("vbx-snapshot");
    const std::string file = dir.path + "/kept.toml";
    std::ofstream(file) << "kept\n";
    const std::string to_file = dir.path + "/to_file.toml";
    const std::string to_nowhere = dir.path + "/to_nowhere.toml";
    const std::string nowhere = dir.path + "/nowhere.toml";
    ASSERT_EQ(symlink(file.c_str(), to_file.c_str()), 0);
    ASSERT_EQ(symlink(nowhere.c_str(), to_nowhere.c_str()), 0);

    for (const std::string &path : {file, to_file, to_nowhere}) {
        const RunResult run = board.run("", {kSnapshot, path});
        EXPECT_EQ(run.status, 255) << path;
        EXPECT_NE(run.err.find("vbxsnapshot: " + path + ": File exists"), std::string::npos)
            << run.err;
    }
    EXPECT_EQ(read_file(file), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
    EXPECT_TRUE(std::filesystem::is_symlink(to_nowhere));
}

TEST(SnapshotFile, WriteFailuresAreFailures)
{
    SimulatedBoard board;
    TempDir dir("vbx-snapshot");
    const std::string missing_dir = dir.path + "/no/such/dir/snap.toml";
    const RunResult run = board.run("", {kSnapshot, missing_dir});
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find(missing_dir + ": No such file or directory"), std::string::npos)
        << run.err;

    // Standard output on a full device.
    const RunResult full = board.start({kSnapshot}, {{STDOUT_FILENO, "/dev/full"}}).finish();
    EXPECT_EQ(full.status, 255);
    EXPECT_NE(full.err.find("vbxsnapshot: standard output: No space left on device"),
              std::string::npos)
        << full.err;
}

TEST(SnapshotUsage, OneFileArgumentAtMost)
{
    SimulatedBoard board;
    const std::vector<std::vector<std::string>> refused = {{"a.toml", "b.toml"}, {"-o"}, {""}};
    for (const auto &args : refused) {
        std::vector<std::string> command = {kSnapshot};
        command.insert(command.end(), args.begin(), args.end());
        const RunResult run = board.run("", command);
        EXPECT_EQ(run.status, 255) << args[0];
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: vbxsnapshot [FILE]"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("vbxsnapshot: the FILE name is empty\n") == 0, args[0].empty())
            << run.err;
    }
    const RunResult help = board.run("", {kSnapshot, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vbxsnapshot [FILE]\n", 0), 0u) << help.out;
}

}  // namespace
