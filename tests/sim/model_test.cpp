// Board descriptions (reading, refusing, show round trip) and the board
// model behind the drivers: ports, CMOS, PCI configuration, the register
// block's byte order.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "board.h"
#include "description.h"
#include "hardware.h"
#include "register_store.h"
#include "show.h"
#include "state_file.h"
#include "trace.h"

using namespace vbxsim;

namespace {

// A private board from a description text; fails the test if refused.
Board &make_board(const std::string &text)
{
    // EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
    // function returning Board & can't do. The reference is to the current board(), and the next
    // call puts another board in its place, so a caller that compares two boards must copy what it
    // needs of the first before making the second.
    Description d;
    std::string error;
    EXPECT_TRUE(parse_description(text, "t.toml", d, error)) << error;
    EXPECT_TRUE(create_board(d, "", error)) << error;
    return *board();
}

TEST(Description, RefusesWithFileLineAndReason)
{
    // Each message is a prefix that the error must start with, so the syntax error case can stop
    // after its line number. Limits sit one step past what fits: the identification structure
    // takes 12 bytes, so its last start in the 0x20000-byte window is 0x1fff4, and two patch bytes
    // at 0x1ffff would end at 0x20001. Repeated keys are compared by value and not by spelling:
    // decimal 53 is CMOS index 0x35 again.
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"[ports]\n0x210 = 0xa9\n0x211 = = 1\n",
         "t.toml:3: "},  // syntax error: the parser's words follow
        {"[port]\n0x210 = 1\n", "t.toml:1: unknown section [port]"},
        {"[ports]\n\n0x10000 = 1\n", "t.toml:3: port 0x10000 is above 0xffff"},
        {"[ports]\n0x210 = 0x100\n", "t.toml:2: port value 0x100 is above 0xff"},
        {"[ports]\n0x210 = -1\n", "t.toml:2: port value must not be negative"},
        {"[ports]\nzz = 1\n", "t.toml:2: key 'zz' is not a port (write it as 0x...)"},
        {"[ports]\n0x71 = 1\n",
         "t.toml:2: port 0x71 is the CMOS index or data port: give CMOS bytes under [cmos]"},
        {"[cmos]\n0x80 = 1\n", "t.toml:2: CMOS index 0x80 is above 0x7f"},
        {"[tsi148]\n0x102 = 1\n", "t.toml:2: register offset 0x102 is not a multiple of 4"},
        {"[tsi148]\n0x1000 = 1\n", "t.toml:2: register offset 0x1000 is above 0xffc"},
        {"[tsi148]\n0x100 = 0x100000000\n",
         "t.toml:2: register value 0x100000000 is above 0xffffffff"},
        {"[tsi148]\n0x100 = \"1\"\n", "t.toml:2: register value must be an integer"},
        {"[firmware]\nid_offset = 0x1fff5\nid = [1, 2, 31, 0]\n",
         "t.toml:2: id_offset 0x1fff5 is above 0x1fff4"},
        {"[firmware]\nid_offset = 0\nid = [1, 2, 31]\n",
         "t.toml:3: id must hold four bytes: structure version, board type, two id bytes"},
        {"[firmware]\nid = [1, 2, 31, 0]\n",
         "t.toml:2: id needs 'id_offset' (where the structure starts)"},
        {"[firmware]\npatches = [ { offset = 0x1ffff, hex = \"0102\" } ]\n",
         "t.toml:2: patch at 0x1ffff reaches beyond the 128 KiB firmware window"},
        {"[firmware]\npatches = [ { offset = 0, hex = \"0g\" } ]\n",
         "t.toml:2: patch hex must be an even number of hexadecimal digits"},
        {"[firmware]\nsize = 1\n", "t.toml:2: unknown key 'size' in [firmware]"},
        {"[vme]\nslaves = [ { space = \"A64\", base = 0, size = 1 } ]\n",
         "t.toml:2: space 'A64' is not A16, A24 or A32"},
        {"[vme]\nslaves = [ { space = \"A24\", base = 0xff0000, size = 0x20000 } ]\n",
         "t.toml:2: slave at 0xff0000 does not fit the A24 space"},
        {"[vme]\ninterrupts = [130, 256]\n", "t.toml:2: interrupt vector 0x100 is above 0xff"},
        {"[memory]\nregions = [ { base = 0x10000800, size = 0x1000 } ]\n",
         "t.toml:2: a region must start on a 4 KiB page and span whole pages"},
        {"[memory]\nregions = [ { base = 0xe0000, size = 0x1000 } ]\n",
         "t.toml:2: region at 0xe0000 overlaps the firmware window"},
        {"[pci]\ndevices = [ { vendor = 0x8086 } ]\n", "t.toml:2: a device needs 'device'"},
        {"[cpu]\nmhz = \"fast\"\n", "t.toml:2: mhz must be a rate in MHz such as \"2400.000\""},
        {"[faults]\nio_open = \"ENOPE\"\n",
         "t.toml:2: io_open: 'ENOPE' is not an error name such as \"ENOENT\""},
        {"[faults]\nport_reads = [0x211]\n", "t.toml:2: unknown key 'port_reads' in [faults]"},
        {"[faults]\nvme_open = 1\n", "t.toml:2: vme_open must be true or false"},
        {"name = 1\n", "t.toml:1: unknown key 'name' outside any section"},
        {"[ports]\n0x210 = 1\n0x0210 = 2\n",
         "t.toml:3: port 0x210 is given twice (also on line 2)"},
        {"[cmos]\n0x35 = 0x80\n53 = 0\n",
         "t.toml:3: CMOS index 0x35 is given twice (also on line 2)"},
        {"[tsi148]\n0x11c = 0x80000042\n0x011C = 0\n",
         "t.toml:3: register offset 0x11c is given twice (also on line 2)"},
    };
    for (const auto &c : cases) {
        // A fresh description and error for each case, so nothing a refused text left behind can
        // affect the next one.
        Description d;
        std::string error;
        EXPECT_FALSE(parse_description(c.text, "t.toml", d, error)) << c.text;
        // rfind with position 0 tests for a prefix: it gives 0 on a match at the start and npos
        // otherwise.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
        // The reason must stay on one line even where it carries the parser's own words.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Every error name of the C library is a fault, its second names too.
TEST(Description, IoOpenFaultTakesAnyErrorName)
{
    // The last three are second names: on Linux EWOULDBLOCK has the number of EAGAIN, ENOTSUP that
    // of EOPNOTSUPP and EDEADLOCK that of EDEADLK. The description keeps the number, so the
    // comparison is with the number and the spelling is lost.
    const struct {
        const char *name;
        int number;
    } cases[] = {{"ENOENT", ENOENT},
                 {"EACCES", EACCES},
                 {"EWOULDBLOCK", EAGAIN},
                 {"ENOTSUP", EOPNOTSUPP},
                 {"EDEADLOCK", EDEADLK}};
    for (const auto &c : cases) {
        Description d;
        std::string error;
        EXPECT_TRUE(parse_description(std::string("[faults]\nio_open = \"") + c.name + "\"\n",
                                      "t.toml", d, error))
            << error;
        EXPECT_EQ(d.faults.io_open, c.number) << c.name;
    }
}

TEST(Description, ExampleBoardsLoad)
{
    for (const char *name : {"ve917.toml", "vo717.toml"}) {
        Description d;
        std::string error;
        EXPECT_TRUE(load_description_file(std::string(VBXSIM_BOARDS) + "/" + name, d, error))
            << error;
    }
    Description d;
    std::string error;
    // The built-in text goes through the same parser as a board file, so a mistake made while
    // editing it shows up here.
    ASSERT_TRUE(parse_description(kDefaultBoardText, kDefaultBoardName, d, error)) << error;
    EXPECT_EQ(d.id[2], 31);  // the built-in board is the VE917
}

TEST(Description, MissingFileIsNamed)
{
    Description d;
    std::string error;
    EXPECT_FALSE(load_description_file("/nonexistent/b.toml", d, error));
    EXPECT_EQ(error,
              "/nonexistent/b.toml: cannot read the board description: No such file or directory");

    // A file without end is not read on and on.
    EXPECT_FALSE(load_description_file("/dev/zero", d, error));
    EXPECT_EQ(error, "/dev/zero: the board description is larger than 16 MiB");

    // A folder given for the file is no empty board.
    const std::string folder = testing::TempDir();
    // On Linux a folder can be opened for reading and fails at the read. A loader that took the
    // failed read for the end of the file would get an empty text, which is a valid board.
    EXPECT_FALSE(load_description_file(folder, d, error));
    EXPECT_EQ(error, folder + ": cannot read the board description: Is a directory");
}

TEST(Description, EmptyFileIsAnEmptyBoard)
{
    // mkstemp writes the chosen name over the X's, so the path must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/vbxsim-empty-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Closed with nothing written: the file exists with length 0, which must load, unlike a file
    // that can't be read.
    close(fd);
    Description d;
    std::string error;
    EXPECT_TRUE(load_description_file(path, d, error)) << error;
    EXPECT_TRUE(d.tsi148.empty());
    unlink(path);
}

TEST(Show, RoundTripGivesTheSameBoard)
{
    // The text is a raw string, so the \t, \n and \" in the cpu text reach the parser as TOML
    // escapes and become real characters there. Show has to escape them again for the second board
    // to load.
    const char *text = R"(
[firmware]
id_offset = 0x100
id = [1, 2, 28, 0]
patches = [ { offset = 0x1fff8, hex = "24534d42ff00ff01" }, { offset = 0x10, hex = "55aa" } ]
[ports]
0x210 = 0xa9
0x31e = 0x23
[cmos]
0x35 = 0x80
0x36 = 0x25
[tsi148]
0x010 = 0xfeb00004
0x11c = 0x80000042
0x604 = 0x00002301
[vme]
slaves = [ { space = "A24", base = 0x200000, size = 0x1000 } ]
interrupts = [130, 131, 7]
[memory]
regions = [ { base = 0x10000000, size = 0x2000 } ]
[pci]
devices = [ { vendor = 0x8086, device = 0x2448, config = "8680482407001000" }, { vendor = 0x1234, device = 0x5678 } ]
[cpu]
text = "processor\t: 0\ncpu MHz\t\t: 1000.5 \"x\"\n"
[pbuf]
base = 0x20000000
size = 0x10000
[faults]
io_open = "EBUSY"
port_read = [0x211, 0x212]
mmap = [0xe0000]
pbuf_alloc = true
)";
    Board &first = make_board(text);
    std::string shown = show_board(first);
    // 0x000 is not in the text above. Show lists the bridge's default identification along with
    // the registers that were given.
    EXPECT_NE(shown.find("[tsi148]\n0x000 = 0x014810e3\n0x010 = 0xfeb00004\n0x11c = 0x80000042\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(shown.find("[ports]\n0x210 = 0xa9\n0x31e = 0x23\n"), std::string::npos) << shown;

    // Keep a copy of the first board, then build a second from what show printed.
    std::string first_bytes(reinterpret_cast<const char *>(&first),
                            offsetof(Board, faults) + sizeof(Faults));
    Board &second = make_board(shown);
    // Equal text alone would not prove equal boards, since show could leave out the same thing
    // both times. The memory comparisons that follow catch that.
    EXPECT_EQ(show_board(second), shown);
    // The copy is raw bytes, so fields are found in it by their offset in Board. It ends after
    // faults: a field compared this way must lie before that point in the structure.
    EXPECT_EQ(std::memcmp(first_bytes.data() + offsetof(Board, firmware), second.firmware,
                          sizeof second.firmware),
              0);
    EXPECT_EQ(std::memcmp(first_bytes.data() + offsetof(Board, bridge), second.bridge,
                          sizeof second.bridge),
              0);
    EXPECT_EQ(
        std::memcmp(first_bytes.data() + offsetof(Board, ports), second.ports, sizeof second.ports),
        0);
    EXPECT_EQ(
        std::memcmp(first_bytes.data() + offsetof(Board, cmos), second.cmos, sizeof second.cmos),
        0);
    EXPECT_EQ(std::memcmp(first_bytes.data() + offsetof(Board, pci), second.pci, sizeof second.pci),
              0);
    EXPECT_EQ(std::memcmp(first_bytes.data() + offsetof(Board, faults), &second.faults,
                          sizeof second.faults),
              0);
    // The processor text is checked against the expected characters, with its stored length, so
    // tabs, quotes and the final newline must all have survived the trip.
    EXPECT_EQ(second.cpu_mode, kCpuText);
    EXPECT_EQ(std::string(second.cpu_text, second.cpu_text_length),
              "processor\t: 0\ncpu MHz\t\t: 1000.5 \"x\"\n");
    EXPECT_EQ(second.interrupt_count, 3u);
    detach_board();
}

// A signature that the window's end cuts the identification off from is
// no structure, as the inspector sees it: show keeps its bytes as a patch.
TEST(Show, CutOffStructureStaysAPatch)
{
    // Ten bytes from 0x1fff6 end exactly at 0x20000, so the patch itself fits the window, while a
    // whole 12-byte structure would have to start at 0x1fff4 or before.
    Board &b = make_board(
        "[firmware]\npatches = [ { offset = 0x1fff6, hex = \"245a49564f5a41560102\" } ]\n");
    const std::string shown = show_board(b);
    EXPECT_NE(shown.find("[firmware]\npatches = [\n  { hex = \"245a49564f5a41560102\", offset = "
                         "0x1fff6 },\n]\n"),
              std::string::npos)
        << shown;
    // An id_offset of 0x1fff6 would be refused by the parser, so a show that printed one would
    // give a text that can't be loaded again.
    EXPECT_EQ(shown.find("id_offset"), std::string::npos) << shown;
    detach_board();
}

TEST(Show, ExampleBoardsRoundTrip)
{
    for (const char *name : {"ve917.toml", "vo717.toml"}) {
        Description d;
        std::string error;
        ASSERT_TRUE(load_description_file(std::string(VBXSIM_BOARDS) + "/" + name, d, error))
            << error;
        ASSERT_TRUE(create_board(d, "", error)) << error;
        std::string shown = show_board(*board());
        // The text is taken from the first board before make_board replaces it, so one string
        // stands for each side of the trip.
        EXPECT_EQ(show_board(make_board(shown)), shown) << name;
    }
    detach_board();
}

// devi_veni is the one register that an empty description does not leave 0:
// a bridge whose identification reads 0 must stay so through show.
TEST(Show, ZeroIdentificationOfTheBridgeIsListed)
{
    Board &first = make_board("[tsi148]\n0x000 = 0\n0x008 = 0x06800001\n");
    // Checks the starting point: a 0 given in the description must win over the default
    // identification, or the rest of the test would prove nothing.
    ASSERT_EQ(register_read(first, 0x000), 0u);
    const std::string shown = show_board(first);
    // The blank line at the end of the expected text closes the section, so no register beyond
    // these two may be listed.
    EXPECT_NE(shown.find("[tsi148]\n0x000 = 0x00000000\n0x008 = 0x06800001\n\n"), std::string::npos)
        << shown;
    Board &second = make_board(shown);
    // Had show left out the zero, loading its text would have brought back the default 0x014810e3.
    EXPECT_EQ(register_read(second, 0x000), 0u);
    EXPECT_EQ(show_board(second), shown);
    detach_board();
}

TEST(Model, PortsDefaultToFfAndKeepWrites)
{
    Board &b = make_board("[ports]\n0x211 = 0x24\n");
    EXPECT_EQ(port_read(b, 0x211, 1), 0x24u);
    EXPECT_EQ(port_read(b, 0x300, 1), 0xFFu);
    // The lowest port gives the lowest byte: 0x210 is 0xFF, 0x211 is 0x24, and 0x212 and 0x213 are
    // 0xFF, which makes 0xFFFF24FF.
    EXPECT_EQ(port_read(b, 0x210, 4), 0xFFFF24FFu);  // consecutive ports, little-endian
    // A two-byte write is split in the same order: 0x34 goes to port 0x300 and 0x12 to port 0x301.
    port_write(b, 0x300, 2, 0x1234);
    EXPECT_EQ(port_read(b, 0x300, 1), 0x34u);
    EXPECT_EQ(port_read(b, 0x301, 1), 0x12u);
    detach_board();
}

TEST(Model, CmosBehindIndexAndDataPorts)
{
    Board &b = make_board("[cmos]\n0x35 = 0x80\n0x36 = 0x05\n");
    // The index written to 0x70 stays selected for later accesses to 0x71, so each access to
    // another byte needs its own index write first.
    port_write(b, 0x70, 1, 0x35);
    EXPECT_EQ(port_read(b, 0x71, 1), 0x80u);
    port_write(b, 0x70, 1, 0x36);
    EXPECT_EQ(port_read(b, 0x71, 1), 0x05u);
    port_write(b, 0x70, 1, 0x10);
    EXPECT_EQ(port_read(b, 0x71, 1), 0x00u);  // unlisted CMOS bytes are 0
    // No new index was written, so this goes to the byte selected last, 0x10.
    port_write(b, 0x71, 1, 0x42);
    EXPECT_EQ(b.cmos[0x10], 0x42);
    EXPECT_EQ(b.ports[0x71], 0xFF);  // the data port is not a plain port
    detach_board();
}

TEST(Model, PciConfigurationMechanism)
{
    Board &b = make_board("[tsi148]\n0x008 = 0x06800001\n0x010 = 0xfeb00004\n"
                          "[pci]\ndevices = [ { vendor = 0x8086, device = 0x2448 } ]\n");
    // Builds the address for port 0xCF8: bit 31 enables the cycle, the bus starts at bit 16, the
    // slot at bit 11, and the register offset is in the low bits. select(3, 0, 0) writes
    // 0x80030000.
    auto select = [&](uint32_t bus, uint32_t slot, uint32_t reg) {
        port_write(b, 0xCF8, 4, 0x80000000u | bus << 16 | slot << 11 | reg);
    };
    select(kBridgeBus, kBridgeSlot, 0);
    // The expected value has no slot term, so this check holds only while kBridgeSlot is 0.
    EXPECT_EQ(port_read(b, 0xCF8, 4), 0x80000000u | kBridgeBus << 16);  // the latch reads back
    EXPECT_EQ(port_read(b, 0xCFC, 4), 0x014810E3u);
    // Port 0xCFE is two bytes into the data window, so it gives the upper half of 0x014810E3.
    EXPECT_EQ(port_read(b, 0xCFE, 2), 0x0148u);
    select(kBridgeBus, kBridgeSlot, 8);
    EXPECT_EQ(port_read(b, 0xCFC, 1), 0x01u);  // revision
    select(0, 0, 0);
    // The device was listed without a bus or slot and answers at bus 0, slot 0. The vendor is the
    // low half of the word and the device the high half.
    EXPECT_EQ(port_read(b, 0xCFC, 4), 0x24488086u);
    select(3, 0, 0);
    EXPECT_EQ(port_read(b, 0xCFC, 4), 0xFFFFFFFFu);  // nobody there
    EXPECT_EQ(port_read(b, 0xCFC, 2), 0xFFFFu);
    // With bit 31 clear no device is selected, and the data ports read all ones as they do for an
    // empty slot.
    port_write(b, 0xCF8, 4, 0);  // configuration cycles off
    EXPECT_EQ(port_read(b, 0xCFC, 4), 0xFFFFFFFFu);

    // A write to the bridge's configuration space lands in its register block;
    // the identification and the BAR's low 12 bits do not change.
    select(kBridgeBus, kBridgeSlot, 4);
    // Two bytes at offset 4 change the lower half of the register; the upper half keeps its 0.
    port_write(b, 0xCFC, 2, 0x0146);
    EXPECT_EQ(register_read(b, 0x004), 0x00000146u);
    select(kBridgeBus, kBridgeSlot, 0x10);
    // Writing all ones is how PCI software sizes a BAR. The low 12 bits keep the 0x004 of
    // 0xfeb00004, so the register reads 0xFFFFF004, and bridge_bar leaves those bits out of the
    // address.
    port_write(b, 0xCFC, 4, 0xFFFFFFFF);
    EXPECT_EQ(register_read(b, 0x010), 0xFFFFF004u);
    EXPECT_EQ(bridge_bar(b), 0xFFFFF000u);
    select(kBridgeBus, kBridgeSlot, 0);
    port_write(b, 0xCFC, 4, 0);
    EXPECT_EQ(register_read(b, 0x000), 0x014810E3u);
    detach_board();
}

TEST(Model, RegisterBlockIsStoredAsTheHardwareHoldsIt)
{
    Board &b = make_board("[tsi148]\n0x008 = 0x06800001\n0x11c = 0x80000042\n");
    // register_raw gives the word as the block holds it, register_read the value in the register's
    // own bit order. For 0x11c the bytes 80 00 00 42 are held reversed, as 0x42000080, and
    // register_read turns them back.
    EXPECT_EQ(register_raw(b, 0x008), 0x06800001u);  // below 0x100: as is
    EXPECT_EQ(register_raw(b, 0x11c), 0x42000080u);  // from 0x100: byte-reversed
    EXPECT_EQ(register_read(b, 0x11c), 0x80000042u);
    detach_board();
}

// A store narrower than a word, as a program's byte and half-word stores
// reach the block: the access rule acts on the bytes it covers, in the
// register's own bit order, whichever way the block holds the word.
TEST(Model, PartialStoresMeetTheRuleOfTheBitsTheyCover)
{
    // In the first case the register lies above 0x100 and is held reversed, so block byte 0x23f is
    // bits 7:0. Storing 0xff there sets bits 7:6 while the fixed 5:0 keep 0x3f, and 0x3f becomes
    // 0xff. In the last case the bytes 00 80 at 0x006 make 0x8000 for bits 31:16: the 1 clears bit
    // 31, and the zeros leave the other bits of 0x82b0 alone, which gives 0x02b0.
    const struct {
        const char *what;
        uint32_t offset;  // of the register
        uint32_t held;
        uint32_t at;  // byte of the block the store starts at
        std::vector<uint8_t> bytes;
        uint32_t after;
    } cases[] = {
        {"vstat: the last byte in the block is bits 7:0, of which 5:0 are fixed",
         0x23c,
         0x0000113f,
         0x23f,
         {0xff},
         0x000011ff},
        {"veat: the first byte in the block is bits 31:24, re-arm releases",
         0x268,
         0xc00acd00,
         0x268,
         {0x20},
         0x00000000},
        {"veat: the same byte stored last in the block is bits 7:0, the capture's",
         0x268,
         0xc00acd00,
         0x26b,
         {0x20},
         0xc00acd00},
        {"stat_cmmd, held as it reads: bits 31:16 at 0x006, the flag written 1 clears",
         0x004,
         0x82b00146,
         0x006,
         {0x00, 0x80},
         0x02b00146},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        char line[64];
        std::snprintf(line, sizeof line, "[tsi148]\n0x%03x = 0x%08x\n", c.offset, c.held);
        // The held value comes in through the description, so it is in the register's own bit
        // order, whereas store_to_block takes a byte position in the block and bytes as they lie
        // there.
        Board &b = make_board(line);
        store_to_block(b, c.at, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        EXPECT_EQ(register_read(b, c.offset), c.after);
        detach_board();
    }
}

// The trace line of a partial store shows the register as the store meant
// it (the other bytes as held) and as it holds it after the store.
TEST(Model, TraceLineOfAPartialStore)
{
    Board &b = make_board("[tsi148]\n0x268 = 0xc00acd00\n");
    // Register tracing is a switch that outlives the board, so it is turned off again at the end.
    // Clearing the trace drops lines left by earlier tests.
    set_trace_registers(true);
    trace_clear();
    const uint8_t rearm = 0x20;
    store_to_block(b, 0x268, &rearm, 1);
    // The byte 0x20 replaces bits 31:24 of the held 0xc00acd00, which gives 0x200acd00 as the
    // value meant. Re-arming then releases the capture, so the register holds 0 afterwards.
    EXPECT_EQ(trace_text(),
              "vme register_write offset=0x268 name=veat value=0x200acd00 -> 0x00000000\n");
    set_trace_registers(false);
    detach_board();
}

TEST(Model, PhysicalMemoryThatMayBeMapped)
{
    // Register 0x014 is the upper half of the bridge's base address, so with 1 there the block
    // lies at 0x1FEB00000, above 4 GiB.
    Board &b = make_board("[tsi148]\n0x010 = 0xfeb00000\n0x014 = 0x1\n"
                          "[memory]\nregions = [ { base = 0x10000000, size = 0x2000 } ]\n");
    uint64_t off = 0;
    // On success the function sets off to where the bytes lie in the board's file; for the
    // firmware window that is the offset of the firmware field in Board.
    EXPECT_TRUE(physical_to_file(b, 0xE0000, 0x20000, off));
    EXPECT_EQ(off, offsetof(Board, firmware));
    EXPECT_FALSE(physical_to_file(b, 0xE0000, 0x20001, off));  // beyond the window
    EXPECT_TRUE(physical_to_file(b, 0x1FEB00000ull, 0x1000, off));
    EXPECT_EQ(off, offsetof(Board, bridge));
    EXPECT_FALSE(physical_to_file(b, 0xFEB00000, 0x1000, off));  // mbaru counts
    // The last page of the region: 0x10001000 plus 0x1000 ends exactly at 0x10002000. The page
    // starting at that end is refused below.
    EXPECT_TRUE(physical_to_file(b, 0x10001000, 0x1000, off));
    // The buffer area can be mapped at its default base although the description has no section
    // for it.
    EXPECT_TRUE(physical_to_file(b, kPbufDefaultBase, 0x1000, off));
    EXPECT_FALSE(physical_to_file(b, 0x10002000, 0x1000, off));
    EXPECT_FALSE(physical_to_file(b, 0, 0x1000, off));
    detach_board();
}


TEST(State, DamagedStateFilesAreRefused)
{
    std::string path = testing::TempDir() + "vbxsim-damaged.state";
    // A file left by an earlier run would make create_board fail, because it refuses a path that
    // exists.
    std::remove(path.c_str());
    Description d;
    std::string error;
    ASSERT_TRUE(create_board(d, path, error)) << error;
    // The damage is done through the live board, and attach_board then meets it in the file. An
    // area that starts at file_size has its first byte already past the end.
    board()->pbuf.file_offset = board()->file_size;  // its bytes would lie past the end
    detach_board();
    EXPECT_FALSE(attach_board(path, error));
    EXPECT_EQ(error, path + ": the memory areas of this board state lie outside the file");
    // A refused attach must leave no current board behind.
    EXPECT_EQ(board(), nullptr);

    // An existing file is never replaced by a new board.
    EXPECT_FALSE(create_board(d, path, error));
    EXPECT_EQ(error, "cannot create " + path + ": File exists");
    std::remove(path.c_str());
}
}  // namespace
