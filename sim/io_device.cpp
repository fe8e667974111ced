// The simulated /dev/io_vbx driver: I/O ports, physical memory and the PCI
// requests (io_pci_requests.cpp).
#include <cerrno>
#include <cstring>

#include "device.h"
#include "io_vbx_driver.h"
#include "io_pci_requests.h"

namespace vbxsim {

namespace {

// True when an access touches a listed address with any of its bytes, not just its first: a 2-byte
// access at 0x70 covers 0x70 and 0x71, so an entry of 0x71 matches and 0x72 does not. Callers run
// check_port first, so port + size cannot wrap here.
bool listed(uint32_t port, uint32_t size, const uint32_t *list, uint32_t count)
{
    // The second bound stops the scan at kMaxFaultAddresses entries even if the stored count is
    // larger.
    for (uint32_t i = 0; i < count && i < kMaxFaultAddresses; ++i)
        if (list[i] >= port && list[i] < port + size)
            return true;
    return false;
}

int check_port(const IO_PortRecord &r)
{
    if (r.size != 1 && r.size != 2 && r.size != 4)
        return EINVAL;
    // The address is tested alone first because the sum could wrap: 0xFFFFFFFF + 1 gives 0, which
    // would pass the second test.
    if (r.address >= kPortCount || r.address + r.size > kPortCount)
        return EINVAL;
    return 0;
}

int peek(Board &b, int, IO_PortRecord &r)
{
    int error = check_port(r);
    // Faults are looked up only for a valid access, so a bad size or range reports EINVAL even on
    // a listed port.
    if (!error && listed(r.address, r.size, b.faults.port_read, b.faults.port_read_count))
        error = EIO;
    if (!error)
        r.data = port_read(b, r.address, r.size);
    // After a failure r.data still holds what the caller passed in, so the line gives the error in
    // place of data.
    if (error)
        trace("io peek address=0x%x size=%u -> %s", r.address, r.size, result_text(error).c_str());
    else
        trace("io peek address=0x%x size=%u -> data=0x%x", r.address, r.size, r.data);
    return error;
}

int poke(Board &b, int, IO_PortRecord &r)
{
    int error = check_port(r);
    if (!error && listed(r.address, r.size, b.faults.port_write, b.faults.port_write_count))
        error = EIO;
    // A faulted write stops here, leaving the port and anything behind it unchanged.
    if (!error)
        port_write(b, r.address, r.size, r.data);
    trace("io poke address=0x%x size=%u data=0x%x -> %s", r.address, r.size, r.data,
          result_text(error).c_str());
    return error;
}

int link(Board &b, int fd, IO_PCILinkRecord &r)
{
    int error = io_pci_link(b, fd, r);
    if (error)
        trace("io pci_link vendor=0x%x device=0x%x occurrence=0x%x -> %s", r.vendor_id, r.device_id,
              r.occurrence, result_text(error).c_str());
    else
        trace("io pci_link vendor=0x%x device=0x%x occurrence=0x%x -> handle=0x%x", r.vendor_id,
              r.device_id, r.occurrence, r.handle);
    return error;
}

// The whole record of this request is the handle itself, passed by reference to fit on_record; it
// is copied back unchanged.
int unlink(Board &b, int fd, uint32_t &handle)
{
    int error = io_pci_unlink(b, fd, handle);
    trace("io pci_unlink handle=0x%x -> %s", handle, result_text(error).c_str());
    return error;
}

int config_read(Board &b, int fd, IO_PCIConfigRecord &r)
{
    int error = io_pci_config_read(b, fd, r);
    if (error)
        trace("io pci_config_read handle=0x%x offset=0x%x size=%u -> %s", r.handle, r.offset,
              r.size, result_text(error).c_str());
    else
        trace("io pci_config_read handle=0x%x offset=0x%x size=%u -> data=0x%x", r.handle, r.offset,
              r.size, r.data);
    return error;
}

int config_write(Board &b, int fd, IO_PCIConfigRecord &r)
{
    int error = io_pci_config_write(b, fd, r);
    trace("io pci_config_write handle=0x%x offset=0x%x size=%u data=0x%x -> %s", r.handle, r.offset,
          r.size, r.data, result_text(error).c_str());
    return error;
}

int info(Board &b, int fd, IO_PCIInfoRecord &r)
{
    int error = io_pci_info(b, fd, r);
    trace("io pci_info handle=0x%x -> %s", r.handle, result_text(error).c_str());
    return error;
}

// The configured fault is the result itself: 0 lets the open succeed, another value becomes its
// error.
int io_open(int, int)
{
    return board()->faults.io_open;
}

// Called once the descriptor is closed: the handles of the file go with its
// last close.
int io_close(int)
{
    // The sweep goes by each link's holder rather than by descriptor number, so the argument is
    // not needed.
    io_pci_release_closed(*board());
    return 0;
}

// Work on an aligned copy of the caller's record, as a kernel driver copies
// it in and out; the caller's copy changes only when the request succeeds.
template <typename Record, typename Request>
int on_record(int fd, void *arg, Request request)
{
    Record record;
    std::memcpy(&record, arg, sizeof record);
    int error = request(*board(), fd, record);
    if (!error)
        std::memcpy(arg, &record, sizeof record);
    return error;
}

// The record type named in each case sets how many bytes are copied from and to arg, so it must
// match the request's layout. Each handler writes its own trace line; only an unknown request is
// traced here.
int io_ioctl(int fd, unsigned long request, void *arg)
{
    switch (request) {
    case IO_REQ_PEEK:
        return on_record<IO_PortRecord>(fd, arg, peek);
    case IO_REQ_POKE:
        return on_record<IO_PortRecord>(fd, arg, poke);
    case IO_REQ_PCI_LINK:
        return on_record<IO_PCILinkRecord>(fd, arg, link);
    case IO_REQ_PCI_UNLINK:
        return on_record<uint32_t>(fd, arg, unlink);
    case IO_REQ_PCI_CONFIG_READ:
        return on_record<IO_PCIConfigRecord>(fd, arg, config_read);
    case IO_REQ_PCI_CONFIG_WRITE:
        return on_record<IO_PCIConfigRecord>(fd, arg, config_write);
    case IO_REQ_PCI_INFO:
        return on_record<IO_PCIInfoRecord>(fd, arg, info);
    default:
        trace("io request=0x%lx -> %s", request, result_text(ENOTTY).c_str());
        return ENOTTY;
    }
}

// The file offset is the physical address: the firmware window, the
// bridge's BAR, a RAM region or the pbuf region.
int io_mmap(int, uint64_t offset, uint64_t length, uint64_t &file_offset)
{
    // Faults come before the argument checks, so a listed address gives EIO even for an unaligned
    // offset. Subtracting avoids overflow in offset + length: for offset 0x1000 and length 0x2000,
    // entry 0x2FFF gives 0x1FFF and fails the mapping, while 0x3000 gives 0x2000 and does not.
    const Board &b = *board();
    // A mapping fails when it covers a listed address, wherever in it.
    for (uint32_t i = 0; i < b.faults.mmap_count && i < kMaxFaultAddresses; ++i)
        if (b.faults.mmap[i] >= offset && b.faults.mmap[i] - offset < length)
            return EIO;
    if (offset % kPageSize != 0 || length == 0)
        return EINVAL;
    // The range must lie wholly inside one area; one that runs from one area into the next gets
    // ENXIO.
    return physical_to_file(b, offset, length, file_offset) ? 0 : ENXIO;
}

}  // namespace

// The initialisers follow the member order of Device; mmap_name is left out and keeps its default.
const Device kIoDevice = {IO_VBX_DEVICE, "io", io_open, io_close, io_ioctl, io_mmap};

}  // namespace vbxsim
