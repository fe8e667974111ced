// vbxsnapshot: captures the board's present state as a board description
// that vbxsim loads, so that busprobe can show the board anywhere.
//
//   vbxsnapshot            the description on standard output
//   vbxsnapshot FILE       the description in FILE, a new file
//
// It reads what busprobe reads and nothing else: the identification
// structure of the firmware window, the board's control and status ports,
// CMOS bytes 0x35 and 0x36, the PCI configuration header of the bridge and
// the bridge registers that busprobe decodes. Registers whose reads act on
// the VMEbus (the interrupt-acknowledge registers and the like) are never
// touched. The only write is the CMOS index (port 0x70) that selects the
// byte read from port 0x71.
//
// Everything is read before anything is written, so a failure leaves no
// half description behind. Messages go to standard error, the description
// alone to standard output.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "board_constants.h"
#include "board_id.h"
#include "description_writer.h"
#include "help_version.h"
#include "printable.h"
#include "output_file.h"
#include "io_vbx.h"
#include "open_board.h"
#include "tsi148_registers.h"
#include "vbx_error.h"
#include "vme_error_stderr.h"
#include "vme_vbx.h"

namespace {

constexpr const char *kProgram = "vbxsnapshot";

// ---- what is read ---------------------------------------------------------

struct Port {
    unsigned int port;
    const char *name;
};

// Board control and status ports, in ascending order.
constexpr Port kPorts[] = {
    {kControl0Port, "control and status register 0"},
    {kControl2Port, "control and status register 2"},
    {kControl1Port, "control and status register 1"},
    {kControl4Port, "control and status register 4"},
    {kSlotIdPort, "VME slot ID register"},
};

// The CMOS bytes behind IO_GetHostInfo: manufacturer flag, board type code.
constexpr unsigned char kCmosBytes[] = {kCmosManufacturer, kCmosBoardType};

// Every word of the PCI configuration header is captured, named or not.
constexpr uint32_t kPciHeaderSize = kTsi148ReversedFrom;

struct ReadRegister {
    uint32_t offset;
    std::string name;  // empty for an unnamed word of the PCI header
    uint32_t value;    // after the byte-order rule
};

// The board as read.
struct Snapshot {
    long id_offset = -1;
    std::vector<unsigned char> id_bytes;  // the structure's bytes inside the window
    bool id_complete = false;             // all twelve lie inside it
    BoardId id{};
    unsigned char ports[sizeof kPorts / sizeof kPorts[0]] = {};
    unsigned char cmos[sizeof kCmosBytes] = {};
    std::vector<ReadRegister> registers;  // in ascending offset
};

// ---- messages -----------------------------------------------------------

void complain(const char *what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, what);
}

void complain_code(const char *what, unsigned int code)
{
    std::fprintf(stderr, "%s: %s:\n", kProgram, what);
    vbx_error_print(stderr, code);
}

// The VME library prints its codes on standard output, which may be the
// description: point standard output at standard error for the message.
void complain_vme_code(const char *what, unsigned int code)
{
    std::fprintf(stderr, "%s: %s:\n", kProgram, what);
    vme_error_print_stderr(code);
}

// ---- reading the board ----------------------------------------------------

bool read_ports(Snapshot &snap)
{
    for (size_t i = 0; i < sizeof kPorts / sizeof kPorts[0]; ++i) {
        const unsigned int code = IO_IOPeekUChar(kPorts[i].port, &snap.ports[i]);
        if (code != 0) {
            char what[96];
            std::snprintf(what, sizeof what, "cannot read port 0x%03x (%s)", kPorts[i].port,
                          kPorts[i].name);
            complain_code(what, code);
            return false;
        }
    }
    return true;
}

bool read_cmos(Snapshot &snap)
{
    for (size_t i = 0; i < sizeof kCmosBytes; ++i) {
        unsigned int code = IO_IOPokeUChar(kCmosIndexPort, kCmosBytes[i]);
        if (code == 0)
            code = IO_IOPeekUChar(kCmosDataPort, &snap.cmos[i]);
        if (code != 0) {
            char what[64];
            std::snprintf(what, sizeof what, "cannot read CMOS byte 0x%02x", kCmosBytes[i]);
            complain_code(what, code);
            return false;
        }
    }
    return true;
}

// What is captured: every word of the PCI configuration header and every
// other register that the register list names and that holds a value, in
// ascending offset. Anything else (registers whose reads act on the VMEbus
// among them, and write-only ones, which read 0) is left alone.
std::vector<Tsi148NamedRegister> captured_registers()
{
    std::vector<Tsi148NamedRegister> list;
    const std::vector<Tsi148NamedRegister> named = tsi148_named_registers();
    for (uint32_t offset = 0; offset < kPciHeaderSize; offset += 4)
        list.push_back({offset, tsi148_register_name(offset)});
    for (const Tsi148NamedRegister &r : named)
        if (r.offset >= kPciHeaderSize && !tsi148_write_only(tsi148_access(r.offset)))
            list.push_back(r);
    return list;
}

// Each register is read once, through the byte-order rule.
void read_registers(Snapshot &snap, const volatile void *block)
{
    for (Tsi148NamedRegister &r : captured_registers())
        snap.registers.push_back({r.offset, std::move(r.name), tsi148_read(block, r.offset)});
}

// Start-up as busprobe's, but any identification is captured, supported or
// not; the firmware window is let go once the structure is copied, and the
// ports and CMOS bytes are read before the bridge.
class SnapshotOpening : public BoardOpening {
public:
    explicit SnapshotOpening(Snapshot &snap) : snap_(snap) {}

    bool any_board() const override { return true; }

    bool before_bridge(OpenedBoard &board) override
    {
        snap_.id_offset = board.id_offset;
        const unsigned int end = std::min<unsigned int>(
            static_cast<unsigned int>(board.id_offset) + kBoardIdStructureSize, kFirmwareSize);
        snap_.id_bytes.assign(board.firmware + board.id_offset, board.firmware + end);
        snap_.id_complete = board.id_complete;
        snap_.id = board.id;
        let_go_of_firmware(board);
        board.firmware = nullptr;
        return read_ports(snap_) && read_cmos(snap_);
    }

    void failed(OpenFailure failure, unsigned int code, const OpenedBoard &board) override
    {
        char what[96];
        switch (failure) {
        case OpenFailure::kIoOpen:
            complain_code("cannot open the hardware-access library", code);
            break;
        case OpenFailure::kFirmwareMap:
            std::snprintf(what, sizeof what, "cannot map the firmware window at 0x%llx",
                          static_cast<unsigned long long>(kFirmwareBase));
            complain_code(what, code);
            break;
        case OpenFailure::kVmeOpen:
            complain_vme_code("cannot open the VME library", code);
            break;
        case OpenFailure::kBlockMap:
            complain_vme_code("cannot map the bridge's register block", code);
            break;
        default:  // no structure: any other is captured as found
            let_go_of_firmware(board);
            std::snprintf(
                what, sizeof what,
                "no board identification structure in the firmware window (0x%llx-0x%llx)",
                static_cast<unsigned long long>(kFirmwareBase),
                static_cast<unsigned long long>(kFirmwareBase + kFirmwareSize - 1));
            complain(what);
        }
    }

private:
    static void let_go_of_firmware(const OpenedBoard &board)
    {
        IO_PCIMemUnmap(reinterpret_cast<unsigned long long>(board.firmware), kFirmwareSize);
    }

    Snapshot &snap_;
};

bool read_board(Snapshot &snap)
{
    SnapshotOpening opening(snap);
    OpenedBoard board;
    const bool done = open_board(opening, board);
    if (done)
        read_registers(snap, board.block);
    close_board(board);
    return done;
}

// ---- the description ------------------------------------------------------

using namespace description_writer;

std::string board_line(const Snapshot &snap)
{
    if (!snap.id_complete)
        return "unknown: the identification structure is cut off by the end of the firmware window";
    const BoardId &id = snap.id;
    const char *name = board_name(board_type_of(id));
    std::string line;
    append(line, "%s (structure version %u, board type %u, board id %u,%u)",
           name ? name : "not supported by busprobe", id.version, id.type, id.id0, id.id1);
    return line;
}

uint32_t value_at(const Snapshot &snap, uint32_t offset)
{
    for (const ReadRegister &r : snap.registers)
        if (r.offset == offset)
            return r.value;
    return 0;
}

// Physical address of the register block: mbaru:mbarl, flag bits cleared.
uint64_t register_block_address(const Snapshot &snap)
{
    return (uint64_t{value_at(snap, offsetof(Tsi148Registers, mbaru))} << 32) |
           (value_at(snap, offsetof(Tsi148Registers, mbarl)) & kMbarlAddressMask);
}

std::string describe(const Snapshot &snap, const std::string &taken)
{
    std::string out;
    append(out, "# Board snapshot taken by %s %s\n", kProgram, VBX_VERSION);
    append(out, "# When:  %s\n", taken.c_str());
    append(out, "# Board: %s\n", board_line(snap).c_str());
    out += "# Shows the board as it was: vbxsim --board THIS_FILE -- busprobe\n"
           "# Not held here: VMEbus slaves, memory contents, further PCI devices.\n";

    section(out, "firmware");
    if (snap.id_complete) {
        hex_key(out, "id_offset", static_cast<uint64_t>(snap.id_offset), 5);
        id_key(out, snap.id);
    } else {
        // A structure cut off by the window's end: its bytes as they stand.
        append(out, "patches = [ { offset = 0x%05lx, hex = \"%s\" } ]\n", snap.id_offset,
               hex_bytes(snap.id_bytes.data(), snap.id_bytes.size()).c_str());
    }

    section(out, "ports");
    for (size_t i = 0; i < sizeof kPorts / sizeof kPorts[0]; ++i)
        port_entry(out, kPorts[i].port, snap.ports[i], kPorts[i].name);

    section(out, "cmos");
    for (size_t i = 0; i < sizeof kCmosBytes; ++i)
        cmos_entry(out, kCmosBytes[i], snap.cmos[i]);

    section(out, "tsi148");
    out += "# PCI configuration header as read; from 0x100 up after the byte-order rule\n";
    for (const ReadRegister &r : snap.registers)
        register_entry(out, r.offset, r.value, r.name);

    const uint64_t block = register_block_address(snap);
    if (block + kTsi148BlockSize > kPbufDefaultBase &&
        block < kPbufDefaultBase + kPbufDefaultSize) {
        // Not the board's: vbxsim refuses buffers that hold the register block.
        section(out, "pbuf");
        append(out, "# The simulator's buffer region, moved off the registers at 0x%llx\n",
               static_cast<unsigned long long>(block));
        hex_key(out, "base", kPbufDefaultBase + kPbufDefaultSize);
        hex_key(out, "size", kPbufDefaultSize);
    }
    return out;
}

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = "unknown";
    if (gmtime_r(&now, &utc))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
    return text;
}

// ---- writing it -----------------------------------------------------------

bool write_all(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A snapshot goes into a new file only: an existing file, or a symbolic
// link of that name (even one that points nowhere), is left as it is.
bool write_file(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: %s: %s%s\n", kProgram, vbx::printable(path).c_str(),
                     std::strerror(error),
                     error == EEXIST ? " (a snapshot is written to a new file only)" : "");
        return false;
    }
    const bool written = write_all(fd, text) && fsync(fd) == 0;
    const int error = errno;
    if (close(fd) != 0 || !written) {
        std::fprintf(stderr, "%s: %s: %s; the file is removed\n", kProgram,
                     vbx::printable(path).c_str(), std::strerror(written ? errno : error));
        unlink(path);
        return false;
    }
    return true;
}

bool write_stdout(const std::string &text)
{
    if (!write_all(STDOUT_FILENO, text)) {
        std::fprintf(stderr, "%s: standard output: %s\n", kProgram, std::strerror(errno));
        return false;
    }
    return true;
}

void usage(FILE *to)
{
    std::fprintf(to,
                 "usage: %s [FILE]\n"
                 "       %s --help | --version\n"
                 "Writes the board's present state as a board description for vbxsim,\n"
                 "to standard output or to FILE, which must not exist yet.\n"
                 "  --help      this text\n"
                 "  --version   the version\n",
                 kProgram, kProgram);
}

}  // namespace

int main(int argc, char **argv)
{
    const char *path = nullptr;
    if (answered_version(argc, argv, kProgram))
        return vbx::exit_status(kProgram, 0, -1);
    if (only_argument_is(argc, argv, "--help") || only_argument_is(argc, argv, "-h")) {
        usage(stdout);
        return vbx::exit_status(kProgram, 0, -1);
    }
    if (argc == 2 && argv[1][0] == '\0')
        std::fprintf(stderr, "%s: the FILE name is empty\n", kProgram);
    else if (argc == 2 && argv[1][0] == '-')
        std::fprintf(stderr, "%s: unknown option '%s'\n", kProgram,
                     vbx::printable(argv[1]).c_str());
    else if (argc > 2)
        std::fprintf(stderr, "%s: one FILE at most\n", kProgram);
    if (argc > 2 || (argc == 2 && (argv[1][0] == '-' || argv[1][0] == '\0'))) {
        usage(stderr);
        return -1;
    }
    if (argc == 2)
        path = argv[1];

    Snapshot snap;
    if (!read_board(snap))
        return -1;
    const std::string text = describe(snap, utc_now());
    return (path ? write_file(path, text) : write_stdout(text)) ? 0 : -1;
}
