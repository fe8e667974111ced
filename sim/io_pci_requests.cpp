// The PCI requests of the simulated /dev/io_vbx driver (see io_pci_requests.h).
//
// Devices are found in index order (the bridge first, then those of [pci]
// as listed). A handle is its slot in the board's link table plus 1, so
// that 0 is never a handle. The table lives in the shared board state: a
// handle is good in every process on the board, and a slot whose linking
// process has ended is free again, as a driver frees what a closed file
// held. Each request runs under the board's lock, so that two processes
// never take one slot.
#include "io_pci_requests.h"

#include <cerrno>
#include <unistd.h>

namespace vbxsim {

namespace {

constexpr int kTableFull = IO_VBX_ERR_TABLE_FULL;
constexpr int kNoSuchDevice = IO_VBX_ERR_NO_DEVICE;
constexpr int kBadHandle = IO_VBX_ERR_BAD_HANDLE;

// Configuration words of the description record.
constexpr uint32_t kIdentification = 0x00;  // device << 16 | vendor
constexpr uint32_t kClassRevision = 0x08;
constexpr uint32_t kFirstBar = 0x10;
constexpr uint32_t kBarCount = 6;

// The link of this open file (descriptor `fd`) with number `handle`, or
// nullptr: a handle of another open file names nothing here.
PciLink *link_of(Board &b, int fd, uint32_t handle)
{
    for (PciLink &link : b.links)
        if (link.handle == handle && held_here(link.holder, fd))
            return &link;
    return nullptr;
}

// The device a handle of this open file names, or -1 when it is not linked.
int linked_device(Board &b, int fd, uint32_t handle)
{
    const PciLink *link = link_of(b, fd, handle);
    if (!link || link->device >= pci_device_total(b))
        return -1;
    return static_cast<int>(link->device);
}

// A free slot of the board's link table, reclaiming those of open files
// closed everywhere; nullptr when every slot is held.
PciLink *free_slot(Board &b)
{
    for (PciLink &link : b.links)
        if (!link.holder.file)
            return &link;
    for (PciLink &link : b.links)
        if (!held(link.holder)) {
            link = {};
            return &link;
        }
    return nullptr;
}

// The `occurrence`-th device (from 1) with this vendor and device, or -1.
int find_device(Board &b, uint32_t vendor, uint32_t device, uint32_t occurrence)
{
    uint32_t seen = 0;
    for (uint32_t i = 0; i < pci_device_total(b); ++i) {
        const uint32_t id = pci_config_read(b, i, kIdentification, 4);
        if ((id & 0xffff) == vendor && (id >> 16) == device && ++seen == occurrence)
            return static_cast<int>(i);
    }
    return -1;
}

// Accesses of 1, 2 or 4 bytes, aligned to their size, inside the space.
bool valid_access(uint32_t offset, uint32_t size)
{
    if (size != 1 && size != 2 && size != 4)
        return false;
    return offset % size == 0 && offset < kPciConfigSize && offset + size <= kPciConfigSize;
}

// Bytes each BAR decodes. The bridge's memory BAR maps its 4 KiB register
// block; a description gives no sizes for its devices, so those read 0.
uint32_t bar_size(uint32_t device, uint32_t bar)
{
    return device == 0 && bar == 0 ? kTsi148BlockSize : 0;
}

}  // namespace

int io_pci_link(Board &b, int fd, IO_PCILinkRecord &record)
{
    BoardLock lock(b);
    const int device = find_device(b, record.vendor_id, record.device_id, record.occurrence);
    if (device < 0)
        return kNoSuchDevice;
    // The lowest number this file has free, as the driver's table of 16.
    uint32_t handle = 1;
    while (handle <= kMaxPciLinks && link_of(b, fd, handle))
        ++handle;
    PciLink *slot = handle <= kMaxPciLinks ? free_slot(b) : nullptr;
    if (!slot)
        return kTableFull;
    *slot = {holder_here(fd), handle, static_cast<uint32_t>(device)};
    record.handle = handle;
    return 0;
}

int io_pci_unlink(Board &b, int fd, uint32_t handle)
{
    BoardLock lock(b);
    PciLink *link = link_of(b, fd, handle);
    if (!link)
        return kBadHandle;
    *link = {};
    return 0;
}

void io_pci_release_closed(Board &b)
{
    BoardLock lock(b);
    for (PciLink &link : b.links)
        if (link.holder.file && !held(link.holder))
            link = {};
}

int io_pci_config_read(Board &b, int fd, IO_PCIConfigRecord &record)
{
    BoardLock lock(b);
    const int device = linked_device(b, fd, record.handle);
    if (device < 0)
        return kBadHandle;
    if (!valid_access(record.offset, record.size))
        return EINVAL;
    record.data = pci_config_read(b, device, record.offset, record.size);
    return 0;
}

int io_pci_config_write(Board &b, int fd, const IO_PCIConfigRecord &record)
{
    BoardLock lock(b);
    const int device = linked_device(b, fd, record.handle);
    if (device < 0)
        return kBadHandle;
    if (!valid_access(record.offset, record.size))
        return EINVAL;
    pci_config_write(b, device, record.offset, record.size, record.data);
    return 0;
}

int io_pci_info(Board &b, int fd, IO_PCIInfoRecord &record)
{
    BoardLock lock(b);
    const int device = linked_device(b, fd, record.handle);
    if (device < 0)
        return kBadHandle;
    const uint32_t index = static_cast<uint32_t>(device);
    const uint32_t id = pci_config_read(b, index, kIdentification, 4);
    const PciPosition position = pci_position(index);
    record.vendor_id = id & 0xffff;
    record.device_id = id >> 16;
    record.bus = position.bus;
    record.device = position.slot;
    record.function = position.function;
    record.class_revision = pci_config_read(b, index, kClassRevision, 4);
    for (uint32_t i = 0; i < kBarCount; ++i) {
        record.bar[i] = pci_config_read(b, index, kFirstBar + 4 * i, 4);
        record.bar_size[i] = bar_size(index, i);
    }
    return 0;
}

}  // namespace vbxsim
