// The board model and its state file.
#include "board.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description.h"

namespace vbxsim {

constexpr char kMagic[8] = {'V', 'B', 'X', 'S', 'I', 'M', 0, 0};

const char *vme_space_name(uint32_t space)
{
    static const char *const names[] = {"?", "A16", "A24", "A32"};
    return names[space <= kA32 ? space : 0];
}

uint64_t vme_space_size(uint32_t space)
{
    static const uint64_t sizes[] = {0, 1ull << 16, 1ull << 24, 1ull << 32};
    return sizes[space <= kA32 ? space : 0];
}

// ---- the board of this process -------------------------------------------

namespace {

Board *g_board = nullptr;
int g_fd = -1;
size_t g_size = 0;

uint64_t page_round_up(uint64_t n)
{
    return (n + kPageSize - 1) & ~(kPageSize - 1);
}

std::string system_error(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool map_state(int fd, size_t size, std::string &error, Access access = Access::kReadWrite)
{
    const int protection = access == Access::kReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void *p = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = system_error("cannot map the board state");
        return false;
    }
    detach_board();
    g_board = static_cast<Board *>(p);
    g_fd = fd;
    g_size = size;
    return true;
}

// Lay the memory areas out after the Board record and size the file.
void place(MemoryArea &area, uint64_t base, uint64_t size, uint64_t &end)
{
    area = {base, size, end};
    end += page_round_up(size);
}

void fill(Board &b, const Description &d)
{
    std::memcpy(b.magic, kMagic, sizeof kMagic);
    b.layout = kStateLayout;

    std::memset(b.firmware, 0xFF, sizeof b.firmware);  // erased flash
    if (d.has_id) {
        std::memcpy(b.firmware + d.id_offset, kBoardIdSignature, kBoardIdSignatureSize);
        std::memcpy(b.firmware + d.id_offset + kBoardIdSignatureSize, d.id, sizeof d.id);
    }
    for (const auto &patch : d.patches)
        std::copy(patch.bytes.begin(), patch.bytes.end(), b.firmware + patch.offset);

    std::memset(b.ports, 0xFF, sizeof b.ports);
    for (auto [port, value] : d.ports)
        b.ports[port] = value;
    for (auto [index, value] : d.cmos)
        b.cmos[index] = value;

    // The bridge always answers with its identification unless told otherwise.
    register_write(b, offsetof(Tsi148Registers, devi_veni), kTsi148DeviVeni);
    for (auto [offset, value] : d.tsi148)
        register_write(b, offset, value);

    b.interrupt_count = static_cast<uint32_t>(d.interrupts.size());
    for (size_t i = 0; i < d.interrupts.size(); ++i)
        b.interrupts[i] = d.interrupts[i];

    b.pci_count = static_cast<uint32_t>(d.pci.size());
    for (size_t i = 0; i < d.pci.size(); ++i) {
        PciDevice &dev = b.pci[i];
        std::copy(d.pci[i].config.begin(), d.pci[i].config.end(), dev.config);
        uint32_t id = (d.pci[i].device << 16) | d.pci[i].vendor;
        std::memcpy(dev.config, &id, sizeof id);
    }

    b.cpu_mode = d.cpu_mode;
    b.cpu_text_length = static_cast<uint32_t>(d.cpu_text.size());
    std::memcpy(b.cpu_text, d.cpu_text.data(), d.cpu_text.size());
    b.faults = d.faults;

    // The lock works across the processes that map the file, and one that
    // dies holding it hands it on (EOWNERDEAD) instead of blocking the board.
    pthread_mutexattr_t shared;
    pthread_mutexattr_init(&shared);
    pthread_mutexattr_setpshared(&shared, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&shared, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&b.lock, &shared);
    pthread_mutexattr_destroy(&shared);
}

// Every memory area lies inside the state file, after the Board record.
bool areas_fit(const Board &b)
{
    auto fits = [&](const MemoryArea &a) {
        return a.file_offset >= sizeof(Board) && a.file_offset <= b.file_size &&
               a.size <= b.file_size - a.file_offset;
    };
    bool ok = b.region_count <= kMaxRegions && b.slave_count <= kMaxSlaves && fits(b.pbuf);
    for (uint32_t i = 0; ok && i < b.region_count; ++i)
        ok = fits(b.regions[i]);
    for (uint32_t i = 0; ok && i < b.slave_count; ++i)
        ok = fits(b.slaves[i].memory);
    return ok;
}

// A state file of this process only, under $TMPDIR: unlinked at once, it
// lives as long as its descriptor.
int private_state_file(std::string &temp)
{
    const char *dir = getenv("TMPDIR");
    temp = std::string(dir && *dir ? dir : "/tmp") + "/vbxsim-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd >= 0)
        unlink(temp.c_str());
    return fd < 0 ? -1 : private_descriptor(fd);
}

// A new file `path`.XXXXXX beside `path`, with the mode any new file gets
// (0666 less the umask).
int new_file_beside(const std::string &path, std::string &temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned int suffix = 0;
        if (getrandom(&suffix, sizeof suffix, 0) != sizeof suffix)
            return -1;
        char text[8];
        std::snprintf(text, sizeof text, ".%06x", suffix & 0xFFFFFF);
        temp = path + text;
        const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return private_descriptor(fd);
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

}  // namespace

int private_descriptor(int fd, bool close_on_exec)
{
    if (fd < 0)
        return fd;
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fd);
        errno = error;
        fd = moved;
    }
    if (fd >= 0 && !close_on_exec)
        fcntl(fd, F_SETFD, 0);
    return fd;
}

Board *board()
{
    return g_board;
}
int state_fd()
{
    return g_fd;
}

void detach_board()
{
    if (g_board)
        munmap(g_board, g_size);
    if (g_fd >= 0)
        close(g_fd);
    g_board = nullptr;
    g_fd = -1;
    g_size = 0;
}

bool create_board(const Description &d, const std::string &path, std::string &error)
{
    // Where each memory area goes in the file.
    MemoryArea regions[kMaxRegions] = {}, pbuf = {};
    VmeSlave slaves[kMaxSlaves] = {};
    uint64_t end = page_round_up(sizeof(Board));
    for (size_t i = 0; i < d.regions.size(); ++i)
        place(regions[i], d.regions[i].base, d.regions[i].size, end);
    for (size_t i = 0; i < d.slaves.size(); ++i) {
        slaves[i].space = d.slaves[i].space;
        place(slaves[i].memory, d.slaves[i].base, d.slaves[i].size, end);
    }
    place(pbuf, d.pbuf.base, d.pbuf.size, end);

    // A private board lives in an unlinked file; a named one is built
    // beside its final name and linked into place when complete, so that a
    // reader never sees half a board and an existing file is never replaced.
    std::string temp;
    int fd = path.empty() ? private_state_file(temp) : new_file_beside(path, temp);
    if (fd < 0) {
        error = system_error("cannot create " + (path.empty() ? temp : path));
        return false;
    }
    auto give_up = [&](const std::string &why) {
        error = system_error(why);
        close(fd);
        if (!path.empty())
            unlink(temp.c_str());
        return false;
    };
    // The file's pages are filled later through mappings: reserve them now,
    // so that a full file system is a refusal here and not a SIGBUS in the
    // middle of a program.
    const std::string name = path.empty() ? "the board state" : path;
    if (ftruncate(fd, static_cast<off_t>(end)) != 0)
        return give_up("cannot size " + name);
    if (const int failed = posix_fallocate(fd, 0, static_cast<off_t>(end))) {
        errno = failed;
        return give_up("cannot reserve " + std::to_string((end + 1023) / 1024) + " KiB for " +
                       name);
    }
    void *p = mmap(nullptr, end, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return give_up("cannot map the board state");
    Board &b = *static_cast<Board *>(p);
    b.region_count = static_cast<uint32_t>(d.regions.size());
    b.slave_count = static_cast<uint32_t>(d.slaves.size());
    std::memcpy(b.regions, regions, sizeof regions);
    std::memcpy(b.slaves, slaves, sizeof slaves);
    b.pbuf = pbuf;
    b.file_size = end;
    fill(b, d);
    munmap(p, end);
    if (!path.empty()) {
        if (link(temp.c_str(), path.c_str()) != 0)
            return give_up("cannot create " + path);
        unlink(temp.c_str());
    }
    if (!map_state(fd, end, error)) {
        close(fd);
        if (!path.empty())
            unlink(path.c_str());
        return false;
    }
    return true;
}

bool attach_board(const std::string &path, std::string &error, Access access)
{
    const int flags = access == Access::kReadOnly ? O_RDONLY : O_RDWR;
    int fd = private_descriptor(open(path.c_str(), flags | O_CLOEXEC));
    if (fd < 0) {
        error = system_error("cannot open the board state " + path);
        return false;
    }
    // The first fields of Board say what the file is.
    struct {
        char magic[8];
        uint32_t layout, unused;
        uint64_t file_size;
    } header{};
    static_assert(offsetof(Board, file_size) == 16);
    struct stat st {};
    bool readable = fstat(fd, &st) == 0 && pread(fd, &header, sizeof header, 0) == sizeof header;
    if (!readable || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        header.layout != kStateLayout || header.file_size != static_cast<uint64_t>(st.st_size) ||
        header.file_size < sizeof(Board)) {
        error = path + ": not a board state file of this vbxsim";
        close(fd);
        return false;
    }
    if (!map_state(fd, header.file_size, error, access)) {
        close(fd);
        return false;
    }
    if (!areas_fit(*g_board)) {
        error = path + ": the memory areas of this board state lie outside the file";
        detach_board();
        return false;
    }
    return true;
}

// ---- bridge registers ---------------------------------------------------

uint32_t register_raw(const Board &b, uint32_t offset)
{
    uint32_t raw;
    std::memcpy(&raw, b.bridge + (offset & (kTsi148BlockSize - 4)), sizeof raw);
    return raw;
}

void register_raw_write(Board &b, uint32_t offset, uint32_t raw)
{
    std::memcpy(b.bridge + (offset & (kTsi148BlockSize - 4)), &raw, sizeof raw);
}

uint32_t register_read(const Board &b, uint32_t offset)
{
    return tsi148_byte_order(offset, register_raw(b, offset));
}

void register_write(Board &b, uint32_t offset, uint32_t value)
{
    register_raw_write(b, offset, tsi148_byte_order(offset, value));
}

namespace {

// What a self-clearing bit sets off, once the store has been applied.
struct StoreAction {
    uint32_t offset;
    void (*act)(Board &b);
};

// veat and edpat: the capture, its overflow flag and attributes released.
void release_exception_capture(Board &b)
{
    register_write(b, offsetof(Tsi148Registers, veat), 0);
}
void release_pci_error_capture(Board &b)
{
    register_write(b, offsetof(Tsi148Registers, edpat), 0);
}

constexpr StoreAction kStoreActions[] = {
    {offsetof(Tsi148Registers, veat), release_exception_capture},
    {offsetof(Tsi148Registers, edpat), release_pci_error_capture},
};

}  // namespace

void register_store(Board &b, uint32_t offset, uint32_t value, uint32_t lanes)
{
    const Tsi148Access &access = tsi148_access(offset);
    register_write(b, offset, tsi148_stored(access, register_read(b, offset), value, lanes));
    if (tsi148_fired(access, value, lanes))
        for (const StoreAction &a : kStoreActions)
            if (a.offset == offset)
                a.act(b);
}

uint64_t bridge_bar(const Board &b)
{
    return (uint64_t(register_read(b, offsetof(Tsi148Registers, mbaru))) << 32) |
           (register_read(b, offsetof(Tsi148Registers, mbarl)) & kMbarlAddressMask);
}

// ---- I/O ports ----------------------------------------------------------

namespace {

bool is_config_data_byte(uint32_t port)
{
    return port >= kPciDataPort && port < kPciDataPort + 4;
}

uint8_t byte_read(const Board &b, uint32_t port)
{
    if (is_config_data_byte(port))  // only reached by an access that straddles 0xCFC
        return 0xFF;
    if (port == kCmosIndexPort)
        return b.cmos_index;
    if (port == kCmosDataPort)
        return b.cmos[b.cmos_index % kCmosSize];
    return b.ports[port % kPortCount];
}

// The bits of a plain port that a write may change.
uint8_t writable_port_bits(uint32_t port)
{
    for (const PortReadOnlyBits &p : kBoardReadOnlyBits)
        if (p.port == port)
            return static_cast<uint8_t>(~p.bits);
    return 0xFF;
}

void byte_write(Board &b, uint32_t port, uint8_t value)
{
    if (is_config_data_byte(port))
        return;
    if (port == kCmosIndexPort) {
        b.cmos_index = value;
    } else if (port == kCmosDataPort) {
        b.cmos[b.cmos_index % kCmosSize] = value;
    } else {
        uint8_t &held = b.ports[port % kPortCount];
        const uint8_t mask = writable_port_bits(port % kPortCount);
        held = static_cast<uint8_t>((held & ~mask) | (value & mask));
    }
}

// The device and configuration offset that the latch and a data port select,
// or -1 when configuration cycles are off or nobody answers.
int latched_device(const Board &b, uint32_t data_port, uint32_t &offset)
{
    uint32_t a = b.pci_address;
    if (!(a & kPciConfigEnable))
        return -1;
    offset = (a & 0xFC) + (data_port - kPciDataPort);
    return pci_find(b, (a >> 16) & 0xFF, (a >> 11) & 0x1F, (a >> 8) & 0x7);
}

uint32_t size_mask(uint32_t size)
{
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

bool is_config_data(uint32_t port, uint32_t size)
{
    return port >= kPciDataPort && port + size <= kPciDataPort + 4;
}

}  // namespace

uint32_t port_read(Board &b, uint32_t port, uint32_t size)
{
    if (port == kPciAddressPort && size == 4)
        return b.pci_address;
    if (is_config_data(port, size)) {
        uint32_t offset = 0;
        int dev = latched_device(b, port, offset);
        return dev < 0 ? size_mask(size) : pci_config_read(b, dev, offset, size);
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(byte_read(b, port + i)) << (8 * i);
    return value;
}

void port_write(Board &b, uint32_t port, uint32_t size, uint32_t value)
{
    if (port == kPciAddressPort && size == 4) {
        b.pci_address = value;
        return;
    }
    if (is_config_data(port, size)) {
        uint32_t offset = 0;
        int dev = latched_device(b, port, offset);
        if (dev >= 0)
            pci_config_write(b, dev, offset, size, value);
        return;  // a write nobody claims is lost, as on the bus
    }
    for (uint32_t i = 0; i < size; ++i)
        byte_write(b, port + i, static_cast<uint8_t>(value >> (8 * i)));
}

// ---- memory -------------------------------------------------------------

namespace {

bool inside(uint64_t address, uint64_t length, uint64_t base, uint64_t size)
{
    return length > 0 && address >= base && address - base <= size &&
           length <= size - (address - base);
}

}  // namespace

bool physical_to_file(const Board &b, uint64_t physical, uint64_t length, uint64_t &file_offset)
{
    if (inside(physical, length, kFirmwareBase, kFirmwareSize)) {
        file_offset = offsetof(Board, firmware) + (physical - kFirmwareBase);
        return true;
    }
    uint64_t bar = bridge_bar(b);
    if (bar && inside(physical, length, bar, kTsi148BlockSize)) {
        file_offset = offsetof(Board, bridge) + (physical - bar);
        return true;
    }
    auto in_area = [&](const MemoryArea &a) {
        if (!inside(physical, length, a.base, a.size))
            return false;
        file_offset = a.file_offset + (physical - a.base);
        return true;
    };
    for (uint32_t i = 0; i < b.region_count && i < kMaxRegions; ++i)
        if (in_area(b.regions[i]))
            return true;
    return in_area(b.pbuf);
}

uint8_t *area_bytes(Board &b, const MemoryArea &area)
{
    return reinterpret_cast<uint8_t *>(&b) + area.file_offset;
}

uint8_t *vme_slave_bytes(Board &b, uint32_t space, uint64_t address, uint64_t length)
{
    for (uint32_t i = 0; i < b.slave_count && i < kMaxSlaves; ++i) {
        const VmeSlave &s = b.slaves[i];
        if (s.space == space && inside(address, length, s.memory.base, s.memory.size))
            return area_bytes(b, s.memory) + (address - s.memory.base);
    }
    return nullptr;
}

// ---- what the drivers hand out -------------------------------------------

bool process_alive(uint32_t pid)
{
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool held(const Holder &holder)
{
    return holder.pid != 0 && process_alive(holder.pid);
}

bool held_here(const Holder &holder, int fd)
{
    return holder.pid == static_cast<uint32_t>(getpid()) && holder.fd == fd;
}

Holder holder_here(int fd)
{
    return {static_cast<uint32_t>(getpid()), fd};
}

BoardLock::BoardLock(Board &b) : b_(b)
{
    if (pthread_mutex_lock(&b_.lock) == EOWNERDEAD) {
        pthread_mutex_consistent(&b_.lock);
        // The dead holder's change stays as far as it got.
        if (__atomic_load_n(&b_.changes, __ATOMIC_RELAXED) & 1)
            __atomic_add_fetch(&b_.changes, 1, __ATOMIC_RELEASE);
    }
    __atomic_add_fetch(&b_.changes, 1, __ATOMIC_ACQ_REL);
}

BoardLock::~BoardLock()
{
    __atomic_add_fetch(&b_.changes, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&b_.lock);
}

void copy_board(const Board &b, Board &copy)
{
    // Copy until no change began or ended meanwhile; a holder that died
    // halfway leaves the count odd until the next one takes the lock, so
    // the tries are bounded and the last copy stands.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t before = __atomic_load_n(&b.changes, __ATOMIC_ACQUIRE);
        std::memcpy(static_cast<void *>(&copy), &b, sizeof copy);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (!(before & 1) && __atomic_load_n(&b.changes, __ATOMIC_RELAXED) == before)
            return;
        sched_yield();
    }
}

bool next_interrupt(Board &b, uint32_t &vector)
{
    if (b.interrupt_cursor >= b.interrupt_count || b.interrupt_cursor >= kMaxInterrupts)
        return false;
    vector = b.interrupts[b.interrupt_cursor++];
    return true;
}

// ---- PCI devices ----------------------------------------------------------

uint32_t pci_device_total(const Board &b)
{
    return 1 + (b.pci_count < kMaxPciDevices ? b.pci_count : kMaxPciDevices);
}

PciPosition pci_position(uint32_t index)
{
    if (index == 0)
        return {kBridgeBus, kBridgeSlot, 0};
    return {0, index - 1, 0};
}

int pci_find(const Board &b, uint32_t bus, uint32_t slot, uint32_t function)
{
    for (uint32_t i = 0; i < pci_device_total(b); ++i) {
        PciPosition p = pci_position(i);
        if (p.bus == bus && p.slot == slot && p.function == function)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

uint8_t *config_bytes(Board &b, uint32_t index)
{
    return index == 0 ? b.bridge : b.pci[index - 1].config;
}

// Bits a configuration write may change in a device of [pci], per byte:
// the identification (0x00-0x03) and class and revision (0x08-0x0B) are
// fixed.
uint8_t writable_bits(uint32_t offset)
{
    return offset < 4 || (offset >= 8 && offset < 12) ? 0x00 : 0xFF;
}

}  // namespace

uint32_t pci_config_read(Board &b, uint32_t index, uint32_t offset, uint32_t size)
{
    const uint8_t *config = config_bytes(b, index);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size && offset + i < kPciConfigSize; ++i)
        value |= uint32_t(config[offset + i]) << (8 * i);
    return value;
}

void pci_config_write(Board &b, uint32_t index, uint32_t offset, uint32_t size, uint32_t value)
{
    // The bridge's configuration space is its register block: a write is a
    // store to the register there, through its access rule.
    if (index == 0) {
        const uint32_t shift = 8 * (offset % 4);
        register_store(b, offset & ~3u, value << shift, size_mask(size) << shift);
        return;
    }
    uint8_t *config = config_bytes(b, index);
    for (uint32_t i = 0; i < size && offset + i < kPciConfigSize; ++i) {
        uint8_t mask = writable_bits(offset + i);
        uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        config[offset + i] = static_cast<uint8_t>((config[offset + i] & ~mask) | (byte & mask));
    }
}

}  // namespace vbxsim
