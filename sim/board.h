// The simulated board's state: the one record behind every simulated driver.
//
// The whole board lives in one file mapped shared (the state file,
// state_file.h), so that several processes and successive runs see the
// same board. The file starts
// with a `Board` record of fixed size; the memory areas (RAM regions, VMEbus
// slave memory, the contiguous-buffer region) follow it, each at a
// page-aligned file offset recorded in its table entry. All tables are
// fixed-size and bounded (the k* limits below); a description that needs
// more is refused when it is loaded.
//
// Registers, ports and memory are shared without locks: each access is a
// plain load or store, like the hardware it stands for. What the drivers
// hand out (contiguous buffers, interrupt links and the vectors still to
// come, PCI handles) is board state too, changed only under the board's
// lock (BoardLock), so that every process on the board sees one driver.
#ifndef VBXSIM_BOARD_H
#define VBXSIM_BOARD_H

#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "board_constants.h"
#include "board_id.h"
#include "tsi148_registers.h"

namespace vbxsim {

constexpr uint64_t kPageSize = 4096;

constexpr uint32_t kPortCount = 0x10000;
constexpr uint32_t kCmosSize = 128;  // the index port's bit 7 is not an address bit

constexpr uint32_t kPciConfigSize = 256;
// Where the bridge sits on the PCI bus. Devices of `[pci]` sit on bus 0,
// device number = their place in the list (0, 1, ...), function 0.
constexpr uint32_t kBridgeBus = 1;
constexpr uint32_t kBridgeSlot = 0;

constexpr int kMaxRegions = 8;
constexpr int kMaxSlaves = 16;
constexpr int kMaxInterrupts = 256;
constexpr int kMaxPciDevices = 16;      // besides the bridge
constexpr int kMaxPciLinks = 16;        // handles of one open file at once
constexpr int kMaxPciLinkSlots = 256;   // of the whole board
constexpr int kMaxFaultAddresses = 16;  // per fault list
constexpr size_t kCpuTextMax = 8192;
constexpr uint64_t kMaxMemoryTotal = 4ull << 30;  // all memory areas together

enum VmeSpace : uint32_t { kA16 = 1, kA24 = 2, kA32 = 3 };
const char *vme_space_name(uint32_t space);  // "A16", "A24", "A32"
uint64_t vme_space_size(uint32_t space);     // bytes the space spans

enum CpuMode : uint32_t { kCpuReal = 0, kCpuMhz, kCpuText, kCpuMissing };

// A piece of memory backed by the state file.
struct MemoryArea {
    uint64_t base;         // physical (or VMEbus) address of the first byte
    uint64_t size;         // bytes
    uint64_t file_offset;  // where its bytes lie in the state file
};

struct VmeSlave {
    uint32_t space;  // VmeSpace
    uint32_t unused;
    MemoryArea memory;
};

struct PciDevice {
    uint8_t config[kPciConfigSize];  // configuration space, little-endian
};

// A hold on something the drivers hand out, by the open file it was handed
// out through: `file` names that file on this board (0 = free). The
// descriptor of a simulated device is an open file of /dev/null that keeps
// an open-file lock on byte `file`; the kernel drops that lock at the
// file's last close, in whichever process (forked or exec'd) that comes,
// and at the exit of the last one that had it, so a hold whose lock is gone
// is free again, as a driver releases what a closed file held.
struct Holder {
    uint64_t file;
};
// A handle of the io driver: the device index it names (0 = the bridge).
struct PciLink {
    Holder holder;    // the open file that linked it
    uint32_t handle;  // the open file's number for it, from 1
    uint32_t device;
};

// Faults that make driver requests fail on purpose.
struct Faults {
    int32_t io_open;  // errno for opening /dev/io_vbx, 0 = none
    uint32_t port_read_count;
    uint32_t port_read[kMaxFaultAddresses];
    uint32_t port_write_count;
    uint32_t port_write[kMaxFaultAddresses];
    uint32_t mmap_count;
    uint64_t mmap[kMaxFaultAddresses];
    // Requests of the vme and pbuf devices that fail (1) or not (0).
    uint8_t vme_open, vme_tsi148_map, vme_update, vme_master_map;
    uint8_t pbuf_open, pbuf_alloc, pbuf_free, pbuf_close;
};

// No padding: a fault set compares and copies byte for byte.
static_assert(std::has_unique_object_representations_v<Faults>);

struct Board;

// Held through an open file that is still open somewhere.
bool held(const Holder &holder);
// Held through the open file of this process's descriptor `fd`.
bool held_here(const Holder &holder, int fd);
Holder holder_here(int fd);
// Make `fd` (a new open file of /dev/null) a file of the board: a name of
// its own and its lock. Returns 0 or an error number. The board's lock is
// taken.
int hold_open_file(Board &b, int fd);
// This process no longer has `fd` as a device's descriptor.
void forget_open_file(int fd);

constexpr int kMaxPbufBuffers = 64;        // buffers of one open file at once
constexpr int kMaxPbufBufferSlots = 1024;  // of the whole board
struct PbufBuffer {
    Holder holder;
    int32_t handle;  // the open file's number for it
    uint32_t unused;
    uint64_t offset;  // from the start of the region
    uint64_t size;    // whole pages
};

constexpr int kMaxInterruptLinks = 16;
constexpr int kMaxLinkedVectors = 32;  // of one link
struct LinkedVector {
    uint8_t vector;
    uint8_t reserved[3];
    uint32_t level;
    uint32_t type;
};
struct InterruptLink {
    Holder holder;
    uint32_t count;
    LinkedVector items[kMaxLinkedVectors];
};

constexpr uint32_t kStateLayout = 3;

struct Board {
    char magic[8];    // "VBXSIM\0\0"
    uint32_t layout;  // kStateLayout
    uint32_t unused;
    uint64_t file_size;  // bytes of the whole state file

    // Page-aligned, so that mmap can hand these pages out directly.
    alignas(kPageSize) uint8_t firmware[kFirmwareSize];
    alignas(kPageSize) uint8_t bridge[kTsi148BlockSize];  // as the hardware holds it

    uint8_t ports[kPortCount];  // plain 8-bit ports
    uint8_t cmos[kCmosSize];
    uint8_t cmos_index;  // last value written to the CMOS index port
    uint8_t unused_bytes[3];
    uint32_t pci_address;  // configuration address latch (port 0xCF8)

    uint32_t region_count;
    uint32_t slave_count;
    MemoryArea regions[kMaxRegions];
    VmeSlave slaves[kMaxSlaves];
    MemoryArea pbuf;

    uint32_t interrupt_count;
    uint32_t interrupt_cursor;  // next vector to deliver
    uint32_t interrupts[kMaxInterrupts];

    uint32_t pci_count;  // devices of [pci], the bridge not counted
    uint32_t unused_2;
    PciDevice pci[kMaxPciDevices];
    PciLink links[kMaxPciLinkSlots];

    uint32_t cpu_mode;  // CpuMode
    uint32_t cpu_text_length;
    char cpu_text[kCpuTextMax];  // kCpuMhz: the rate text; kCpuText: the file

    Faults faults;

    PbufBuffer pbuf_buffers[kMaxPbufBufferSlots];
    InterruptLink interrupt_links[kMaxInterruptLinks];

    // Open files of the board's devices: the bytes of /dev/null that their
    // locks take are file_space * 2^32 + a number counted up from 1.
    uint32_t file_space;  // random, so that boards on one machine differ
    uint32_t last_file;

    pthread_mutex_t lock;  // process-shared and robust: see BoardLock
    uint32_t changes;      // odd while a change under the lock is under way
};

// The board's lock, held for the life of the object: requests on what the
// drivers hand out and every store to the register block take it, so that
// each is atomic across every process on the board. A process that dies
// holding it leaves it to the next one.
//
// While a thread holds it, its signals other than the faults an
// instruction raises are blocked, so that no signal handler of the program
// runs (and stores to the block) in the middle of a change. A thread that
// holds it already takes it again at no cost: a store that faults inside a
// change (a driver writing a record the program placed in the block) is
// applied within it. From a signal handler that runs with every signal
// blocked, InSignalHandler leaves the mask alone.
class BoardLock {
public:
    struct InSignalHandler {};
    explicit BoardLock(Board &b);
    BoardLock(Board &b, InSignalHandler);
    ~BoardLock();
    BoardLock(const BoardLock &) = delete;
    BoardLock &operator=(const BoardLock &) = delete;

private:
    void take();
    Board &b_;
    bool masked_ = false;
    sigset_t saved_mask_;
};

// Set the lock up in a new board (see BoardLock).
void init_board_lock(Board &b);

// A copy of the board as no change under the lock is half made (for show,
// which may read a state it cannot write, and so cannot take the lock).
void copy_board(const Board &b, Board &copy);

}  // namespace vbxsim

#endif
