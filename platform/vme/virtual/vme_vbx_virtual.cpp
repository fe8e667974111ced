// VME access library for the virtual board (vbxsim serve behind QEMU's PCI
// proxy device), over /dev/io_vbx alone: there is no /dev/vme_vbx driver in
// the guest. The bridge is found as a PCI device; its register block is
// BAR0, mapped through /dev/io_vbx, so every load and store is real MMIO.
// A master window takes a disabled outbound window of the bridge, placed in
// the virtual board's aperture (the BAR at configuration offset 0x18, the
// only PCI addresses besides BAR0 that reach the board), and maps that part
// of the aperture. A safe access is a plain load or store there; the bus
// error the bridge captured for it in veat/veal is what makes it fail.
//
// Interrupts: the board's PCI interrupt (INTA) reaches a guest only
// through KVM's irqfd, so under software emulation a wait reports that no
// interrupt can come. Under KVM a wait enables the levels of its link in
// inten and inteo, acknowledges at the highest of them through its VIACK
// register (the virtual board's interrupter answers an acknowledge with
// the next vector of its list, and the bridge then sets the level's ints
// bit), waits for the PCI interrupt through the kernel's uio_pci_generic
// driver bound to the bridge (/dev/uioN; its handler masks INTx with the
// command register's Interrupt Disable), clears the level through intc and
// unmasks INTx again.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "io_vbx.h"
#include "tsi148_registers.h"
#include "vbx_error.h"
#include "vme_codes.h"
#include "vme_modifiers.h"

namespace {

using namespace vme_codes;

// The virtual board's aperture BAR and how the windows are cut from it.
constexpr uint32_t kApertureBar = 0x18;
constexpr uint32_t kApertureBlocks = 256;  // of kOutboundBlock: 16 MiB

constexpr uint32_t kA24Size = 1u << 24;
constexpr uint64_t kA32Size = 1ull << 32;

// A master window of the library: its slot number is the handle.
constexpr int kMaxWindows = kTsi148Windows;
struct Window {
    bool in_use;
    unsigned int outbound;  // the bridge's outbound window it programs
    uint32_t saved[8];      // that window's registers before, put back at unmap
    uint32_t first_block;   // in the aperture
    uint32_t blocks;
    uint64_t vme_address;        // of the first byte of the window as asked
    uint32_t size;               // as asked
    uint32_t inside;             // offset of vme_address in the first block
    unsigned long long mapping;  // the blocks in this process
};

int is_open = 0;
unsigned int pci_handle = 0;
uint64_t register_bar = 0;
uint64_t aperture = 0;
volatile uint32_t *block = nullptr;
Window windows[kMaxWindows];
bool block_used[kApertureBlocks];
bool interrupt_handles[kMaxWindows];
VME_InterruptList_t interrupt_links[kMaxWindows];
int uio_fd = -1;  // the bridge's /dev/uioN, opened at the first wait under KVM

uint32_t outbound_offset(unsigned int n, size_t member)
{
    return static_cast<uint32_t>(offsetof(Tsi148Registers, outbound) + n * sizeof(Tsi148Outbound) +
                                 member);
}

// One 32-bit load or store of the register at `offset`, in the value the
// register stands for.
uint32_t reg(uint32_t offset)
{
    return tsi148_byte_order(offset, block[offset / 4]);
}

void set_reg(uint32_t offset, uint32_t value)
{
    block[offset / 4] = tsi148_byte_order(offset, value);
}

constexpr uint32_t kVeal = offsetof(Tsi148Registers, veal);
constexpr uint32_t kVeau = offsetof(Tsi148Registers, veau);
constexpr uint32_t kVeat = offsetof(Tsi148Registers, veat);

bool find_bridge()
{
    if (IO_PCIDeviceLink(kTsi148VendorId, kTsi148DeviceId, 1, &pci_handle) != 0)
        return false;
    unsigned int low = 0, high = 0, window = 0;
    if (IO_PCIConfigReadUInt(pci_handle, offsetof(Tsi148Registers, mbarl), &low) != 0 ||
        IO_PCIConfigReadUInt(pci_handle, offsetof(Tsi148Registers, mbaru), &high) != 0 ||
        IO_PCIConfigReadUInt(pci_handle, kApertureBar, &window) != 0) {
        IO_PCIDeviceUnlink(pci_handle);
        return false;
    }
    register_bar = (uint64_t{high} << 32) | (low & kMbarlAddressMask);
    aperture = window & kOutboundAddressMask;
    if (register_bar == 0) {
        IO_PCIDeviceUnlink(pci_handle);
        return false;
    }
    return true;
}

// A run of free aperture blocks, or -1.
int take_blocks(uint32_t count)
{
    for (uint32_t first = 0; first + count <= kApertureBlocks; ++first) {
        uint32_t n = 0;
        while (n < count && !block_used[first + n])
            ++n;
        if (n == count) {
            for (uint32_t i = 0; i < count; ++i)
                block_used[first + i] = true;
            return static_cast<int>(first);
        }
        first += n;
    }
    return -1;
}

void give_blocks(uint32_t first, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        block_used[first + i] = false;
}

// A disabled outbound window of the bridge that no window of ours holds.
int free_outbound()
{
    for (unsigned int n = 0; n < kTsi148Windows; ++n) {
        bool ours = false;
        for (const Window &w : windows)
            ours = ours || (w.in_use && w.outbound == n);
        if (!ours && !(reg(outbound_offset(n, offsetof(Tsi148Outbound, otat))) & kOtatEnable))
            return static_cast<int>(n);
    }
    return -1;
}

constexpr size_t kOutboundMembers[8] = {
    offsetof(Tsi148Outbound, otsau), offsetof(Tsi148Outbound, otsal),
    offsetof(Tsi148Outbound, oteau), offsetof(Tsi148Outbound, oteal),
    offsetof(Tsi148Outbound, otofu), offsetof(Tsi148Outbound, otofl),
    offsetof(Tsi148Outbound, otbs),  offsetof(Tsi148Outbound, otat)};

// Program outbound window `n` to take PCI `pci` .. + `length` to VMEbus
// `vme`: disabled while its addresses change, enabled last.
void program_outbound(unsigned int n, uint64_t pci, uint64_t length, uint64_t vme, uint32_t otat)
{
    const uint64_t last = pci + length - kOutboundBlock;
    const uint64_t offset = vme - pci;  // modulo 2^64, as the bridge adds it
    const uint32_t values[8] = {static_cast<uint32_t>(pci >> 32),
                                static_cast<uint32_t>(pci),
                                static_cast<uint32_t>(last >> 32),
                                static_cast<uint32_t>(last),
                                static_cast<uint32_t>(offset >> 32),
                                static_cast<uint32_t>(offset),
                                0,
                                otat};
    set_reg(outbound_offset(n, offsetof(Tsi148Outbound, otat)), 0);
    for (int i = 0; i < 8; ++i)
        set_reg(outbound_offset(n, kOutboundMembers[i]), values[i]);
}

void release(Window &w)
{
    const uint32_t otat = outbound_offset(w.outbound, offsetof(Tsi148Outbound, otat));
    set_reg(otat, 0);
    for (int i = 0; i < 7; ++i)
        set_reg(outbound_offset(w.outbound, kOutboundMembers[i]), w.saved[i]);
    set_reg(otat, w.saved[7]);
    IO_PCIMemUnmap(w.mapping, w.blocks * static_cast<uint32_t>(kOutboundBlock));
    give_blocks(w.first_block, w.blocks);
    w = {};
}

Window *window_of(int handle)
{
    if (handle < 0 || handle >= kMaxWindows || !windows[handle].in_use)
        return nullptr;
    return &windows[handle];
}

// One access through a window; the bus error is the one the bridge
// captured for this cycle: a capture that appears, or, with one already
// held, the overflow flag that appears with it.
unsigned int safe_access(int handle, unsigned int offset, uint32_t &value, bool write)
{
    if (!is_open)
        return kNotOpen;
    Window *w = window_of(handle);
    if (!w)
        return kBadHandle;
    if (uint64_t{offset} + sizeof value > w->size)
        return kOutsideWindow;
    auto *word = reinterpret_cast<volatile uint32_t *>(
        static_cast<uintptr_t>(w->mapping + w->inside + offset));
    const uint32_t before = reg(kVeat);
    if (write)
        *word = value;
    else
        value = *word;
    const uint32_t after = reg(kVeat);
    const bool captured = (after & kVeatHeld) && !(before & kVeatHeld);
    const bool flagged =
        (before & kVeatHeld) && (after & kVeatOverflow) && !(before & kVeatOverflow);
    if (!captured && !flagged)
        return kOk;
    // A capture is of the cycle's address; one held before says nothing of it.
    if (captured) {
        const uint64_t address = (uint64_t{reg(kVeau)} << 32) | reg(kVeal);
        if (address != w->vme_address + offset)
            return kOk;
    }
    return kBusError;
}

// ---- interrupts ---------------------------------------------------------

// KVM's signature in the hypervisor leaves of CPUID; software emulation
// never shows it, and only KVM takes the board's interrupt (its irqfd).
bool under_kvm()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid(1, a, b, c, d);
    if (!(c & (1u << 31)))  // no hypervisor at all
        return false;
    __cpuid(0x40000000, a, b, c, d);
    char signature[12];
    std::memcpy(signature, &b, 4);
    std::memcpy(signature + 4, &c, 4);
    std::memcpy(signature + 8, &d, 4);
    return std::memcmp(signature, "KVMKVMKVM\0\0\0", 12) == 0;
#else
    return false;
#endif
}

// The uio device of the bridge: /sys/bus/pci/devices/<address>/uio/uioN.
int open_uio()
{
    IO_PCIInfoRecord info{};
    if (IO_PCIDeviceInfo(pci_handle, &info) != 0)
        return -1;
    char path[96];
    snprintf(path, sizeof path, "/sys/bus/pci/devices/0000:%02x:%02x.%x/uio", info.bus, info.device,
             info.function);
    DIR *dir = opendir(path);
    if (!dir)
        return -1;
    int fd = -1;
    while (const dirent *e = readdir(dir)) {
        if (std::strncmp(e->d_name, "uio", 3) == 0) {
            char device[sizeof e->d_name + 8];
            snprintf(device, sizeof device, "/dev/%s", e->d_name);
            fd = open(device, O_RDWR | O_CLOEXEC);
            break;
        }
    }
    closedir(dir);
    return fd;
}

constexpr uint32_t kInten = offsetof(Tsi148Registers, inten);
constexpr uint32_t kInteo = offsetof(Tsi148Registers, inteo);
constexpr uint32_t kInts = offsetof(Tsi148Registers, ints);
constexpr uint32_t kIntc = offsetof(Tsi148Registers, intc);
constexpr uint32_t kCommand = offsetof(Tsi148Registers, stat_cmmd);

// INTx unmasked again, as the uio driver's handler left it masked.
void unmask_intx()
{
    unsigned short command = 0;
    if (IO_PCIConfigReadUShort(pci_handle, kCommand, &command) == 0 &&
        (command & kCmmdInterruptDisable))
        IO_PCIConfigWriteUShort(pci_handle, kCommand,
                                static_cast<unsigned short>(command & ~kCmmdInterruptDisable));
}

// Wait for the PCI interrupt until `deadline`; false at the time-out.
bool await_intx(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{uio_fd, POLLIN, 0};
        const int ready = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        uint32_t count = 0;
        return read(uio_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
    }
}

unsigned int wait_under_kvm(const VME_InterruptList_t &link, int timeout, VME_InterruptInfo_t &info)
{
    if (uio_fd < 0)
        uio_fd = open_uio();
    unsigned long long ignored = 0;
    if (uio_fd < 0 || VME_Tsi148Map(&ignored) != kOk)
        return kNoInterruptDevice;
    uint32_t levels = 0;
    for (int i = 0; i < link.number_of_items; ++i)
        levels |= int_vme_irq(link.list_of_items[i].level);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    if (levels == 0) {
        await_intx(deadline);  // an empty link: nothing can come
        return kTimeout;
    }
    set_reg(kInten, reg(kInten) | levels);
    set_reg(kInteo, reg(kInteo) | levels);
    unmask_intx();
    // The acknowledge at the highest level that requests one, else at the
    // highest of the link: a byte load of the vector, as interrupt
    // handlers make it.
    const uint32_t requesting = reg(kInts) & levels;
    const uint32_t at = requesting ? requesting : levels;
    const unsigned int level = 31 - static_cast<unsigned int>(__builtin_clz(at));
    const auto *viack = reinterpret_cast<volatile const uint8_t *>(block) + viack_offset(level);
    const uint32_t vector = viack[3];
    if (vector == 0) {  // nobody answered: no vector to come before the time-out
        await_intx(deadline);
        unmask_intx();
        return kTimeout;
    }
    const bool interrupted = await_intx(deadline);
    set_reg(kIntc, int_vme_irq(level));  // the acknowledged level only
    unmask_intx();
    if (!interrupted)
        return kTimeout;
    for (int i = 0; i < link.number_of_items; ++i) {
        const VME_InterruptItem_t &item = link.list_of_items[i];
        if (item.vector == vector) {
            // How many more of the link's vectors are pending is the
            // interrupter's to know, not the bridge's: none is counted.
            info = {vector, item.level, item.type, 0};
            return kOk;
        }
    }
    return kTimeout;  // a vector of no item of this link
}

}  // namespace

extern "C" {

unsigned int VME_Open(void)
{
    if (is_open > 0) {
        ++is_open;
        return kOk;
    }
    vbx_error_init(kPackage, VME_err_get);
    if (IO_Open() != 0)
        return kOpenFailed;
    if (!find_bridge()) {
        IO_Close();
        return kNoBridge;
    }
    is_open = 1;
    return kOk;
}

unsigned int VME_Close(void)
{
    if (!is_open)
        return kNotOpen;
    if (is_open > 1) {
        --is_open;
        return kOk;
    }
    for (Window &w : windows)
        if (w.in_use)
            release(w);
    for (bool &h : interrupt_handles)
        h = false;
    if (uio_fd >= 0)
        close(uio_fd);
    uio_fd = -1;
    if (block != nullptr)
        IO_PCIMemUnmap(reinterpret_cast<uintptr_t>(block), kTsi148BlockSize);
    block = nullptr;
    IO_PCIDeviceUnlink(pci_handle);
    IO_Close();
    is_open = 0;
    return kOk;
}

unsigned int VME_ErrorPrint(unsigned int code)
{
    vbx_error_init(kPackage, VME_err_get);
    return vbx_error_print(stdout, code);
}

unsigned int VME_Tsi148Map(unsigned long long *pointer)
{
    if (!is_open)
        return kNotOpen;
    if (pointer == nullptr)
        return kNullPointer;
    if (block == nullptr) {
        unsigned long long mapping = 0;
        if (IO_PCIMemMap(register_bar, kTsi148BlockSize, &mapping) != 0)
            return kTsi148MapFailed;
        block = reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(mapping));
    }
    *pointer = reinterpret_cast<uintptr_t>(block);
    return kOk;
}

unsigned int VME_MasterMap(VME_MasterMap_t *map, int *handle)
{
    if (!is_open)
        return kNotOpen;
    if (map == nullptr || handle == nullptr)
        return kNullPointer;
    const uint32_t amode = map->address_modifier == VME_AM_A24   ? kOtatAmA24
                           : map->address_modifier == VME_AM_A32 ? kOtatAmA32
                                                                 : ~0u;
    if (amode == ~0u || map->window_size == 0 || map->options != 0)
        return kBadWindow;
    const uint64_t space = map->address_modifier == VME_AM_A24 ? kA24Size : kA32Size;
    if (uint64_t{map->vmebus_address} + map->window_size > space)
        return kOutsideSpace;
    // The outbound windows are reached through the block.
    unsigned long long ignored = 0;
    if (VME_Tsi148Map(&ignored) != kOk || aperture == 0)
        return kMasterMapFailed;

    int slot = 0;
    while (slot < kMaxWindows && windows[slot].in_use)
        ++slot;
    const int outbound = free_outbound();
    if (slot == kMaxWindows || outbound < 0)
        return kNoFreeWindow;
    Window w{};
    w.outbound = static_cast<unsigned int>(outbound);
    w.vme_address = map->vmebus_address;
    w.size = map->window_size;
    w.inside = static_cast<uint32_t>(map->vmebus_address % kOutboundBlock);
    w.blocks =
        static_cast<uint32_t>((w.inside + uint64_t{w.size} + kOutboundBlock - 1) / kOutboundBlock);
    const int first = w.blocks <= kApertureBlocks ? take_blocks(w.blocks) : -1;
    if (first < 0)
        return kNoFreeWindow;
    w.first_block = static_cast<uint32_t>(first);
    const uint64_t pci = aperture + uint64_t{w.first_block} * kOutboundBlock;
    const uint64_t length = uint64_t{w.blocks} * kOutboundBlock;
    if (IO_PCIMemMap(pci, static_cast<unsigned int>(length), &w.mapping) != 0) {
        give_blocks(w.first_block, w.blocks);
        return kMasterMapFailed;
    }
    for (int i = 0; i < 8; ++i)
        w.saved[i] = reg(outbound_offset(w.outbound, kOutboundMembers[i]));
    w.in_use = true;
    // Single D32 cycles of non-privileged data, as the driver's windows make.
    program_outbound(w.outbound, pci, length, w.vme_address - w.inside,
                     kOtatEnable | kOtatTransferSingle | kOtatDataWidth32 | amode);
    windows[slot] = w;
    *handle = slot;
    return kOk;
}

unsigned int VME_MasterUnmap(int handle)
{
    if (!is_open)
        return kNotOpen;
    Window *w = window_of(handle);
    if (!w)
        return kBadHandle;
    release(*w);
    return kOk;
}

unsigned int VME_ReadSafeUInt(int handle, unsigned int offset, unsigned int *value)
{
    if (!is_open)
        return kNotOpen;
    if (value == nullptr)
        return kNullPointer;
    uint32_t word = 0;
    const unsigned int result = safe_access(handle, offset, word, false);
    if (result == kOk)
        *value = word;
    return result;
}

unsigned int VME_WriteSafeUInt(int handle, unsigned int offset, unsigned int value)
{
    uint32_t word = value;
    return safe_access(handle, offset, word, true);
}

// The windows are read from the bridge's registers at every map: nothing
// is kept that could go stale.
unsigned int VME_Update(VME_Update_t *record)
{
    if (!is_open)
        return kNotOpen;
    if (record == nullptr)
        return kNullPointer;
    return kOk;
}

unsigned int VME_InterruptLink(VME_InterruptList_t *list, int *handle)
{
    if (!is_open)
        return kNotOpen;
    if (list == nullptr || handle == nullptr)
        return kNullPointer;
    if (list->number_of_items < 0 || list->number_of_items > VME_MAXINTERRUPT)
        return kBadInterruptList;
    for (int i = 0; i < list->number_of_items; ++i) {
        const VME_InterruptItem_t &item = list->list_of_items[i];
        if (item.level < 1 || item.level > 7 ||
            (item.type != VME_INT_ROAK && item.type != VME_INT_RORA))
            return kBadInterruptList;
    }
    for (int h = 0; h < kMaxWindows; ++h) {
        if (!interrupt_handles[h]) {
            interrupt_handles[h] = true;
            interrupt_links[h] = *list;
            *handle = h;
            return kOk;
        }
    }
    return kNoFreeInterruptHandle;
}

unsigned int VME_InterruptWait(int handle, int timeout, VME_InterruptInfo_t *info)
{
    if (!is_open)
        return kNotOpen;
    if (info == nullptr)
        return kNullPointer;
    if (timeout < 0)
        return kBadTimeout;
    if (handle < 0 || handle >= kMaxWindows || !interrupt_handles[handle])
        return kBadHandle;
    if (!under_kvm())
        return kNoInterruptPath;
    return wait_under_kvm(interrupt_links[handle], timeout, *info);
}

unsigned int VME_InterruptUnlink(int handle)
{
    if (!is_open)
        return kNotOpen;
    if (handle < 0 || handle >= kMaxWindows || !interrupt_handles[handle])
        return kBadHandle;
    interrupt_handles[handle] = false;
    return kOk;
}

}  // extern "C"
