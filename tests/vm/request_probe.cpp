// Every request of both drivers, sent straight to the nodes, each answer
// held against what the emulated PC is known to hold. Built as a static
// 32-bit program too, where each request goes through the drivers'
// compat_ioctl: the records' layout is the same for both, so a 32-bit
// caller must get the very answers a 64-bit one gets. Prints one line per
// request, "ok ..." or "not ok ...", and ends with status 0 when all are ok.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "board_constants.h"
#include "io_vbx_driver.h"
#include "pbuf_vbx_driver.h"

namespace {

// The emulated PC's host bridge, device 0 on bus 0.
constexpr uint32_t kIntel = 0x8086;
constexpr uint32_t kHostBridge = 0x1237;
constexpr uint32_t kHostBridgeWord = kHostBridge << 16 | kIntel;
constexpr uint64_t kBufferSize = 2 * PBUF_VBX_PAGE_SIZE;

int failures = 0;

void report(bool ok, const char *what, const char *detail = "")
{
    std::printf("%s %s%s%s\n", ok ? "ok" : "not ok", what, *detail ? ": " : "", detail);
    failures += ok ? 0 : 1;
}

// The error number of a request, 0 when it succeeds.
int request(int fd, unsigned long number, void *record)
{
    return ioctl(fd, number, record) == 0 ? 0 : errno;
}

void probe_io(int fd)
{
    IO_PortRecord latch{kPciAddressPort, kPciConfigEnable, 4};
    report(request(fd, IO_REQ_POKE, &latch) == 0, "IO_REQ_POKE the configuration address latch");
    IO_PortRecord data{kPciDataPort, 0, 4};
    int error = request(fd, IO_REQ_PEEK, &data);
    report(error == 0 && data.data == kHostBridgeWord,
           "IO_REQ_PEEK the host bridge's identification");

    IO_PCILinkRecord link{kIntel, kHostBridge, 1, 0};
    error = request(fd, IO_REQ_PCI_LINK, &link);
    report(error == 0, "IO_REQ_PCI_LINK the host bridge", error ? std::strerror(error) : "");

    IO_PCIConfigRecord config{link.handle, 0, 0, 0, 4};
    error = request(fd, IO_REQ_PCI_CONFIG_READ, &config);
    report(error == 0 && config.data == kHostBridgeWord, "IO_REQ_PCI_CONFIG_READ its first word");
    // The vendor identification is read-only: writing it back changes nothing.
    IO_PCIConfigRecord write{link.handle, 0, 0, kIntel, 2};
    error = request(fd, IO_REQ_PCI_CONFIG_WRITE, &write);
    report(error == 0, "IO_REQ_PCI_CONFIG_WRITE its vendor identification");

    IO_PCIInfoRecord info{};
    info.handle = link.handle;
    error = request(fd, IO_REQ_PCI_INFO, &info);
    report(error == 0 && info.vendor_id == kIntel && info.device_id == kHostBridge &&
               info.bus == 0 && info.device == 0 && info.function == 0 &&
               info.class_revision >> 8 == 0x060000,
           "IO_REQ_PCI_INFO describes it");

    uint32_t handle = link.handle;
    report(request(fd, IO_REQ_PCI_UNLINK, &handle) == 0, "IO_REQ_PCI_UNLINK it");
    report(request(fd, IO_REQ_PCI_UNLINK, &handle) == int(IO_VBX_ERR_BAD_HANDLE),
           "IO_REQ_PCI_UNLINK it again is refused with IO_VBX_ERR_BAD_HANDLE");
}

void probe_pbuf(int fd)
{
    PBUF_AllocRecord alloc{};
    alloc.size = kBufferSize - 1;
    std::strcpy(alloc.name, "request probe");
    int error = request(fd, PBUF_REQ_ALLOC, &alloc);
    report(error == 0 && alloc.handle >= 0 && alloc.physical != 0 &&
               alloc.physical % PBUF_VBX_PAGE_SIZE == 0 && alloc.actual_size == kBufferSize,
           "PBUF_REQ_ALLOC two pages", error ? std::strerror(error) : "");
    if (error != 0)
        return;

    // The offset is a physical address: a 32-bit caller passes it whole too.
    void *p =
        mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(alloc.physical));
    bool cleared = p != MAP_FAILED;
    if (cleared) {
        const auto *bytes = static_cast<const unsigned char *>(p);
        for (uint64_t i = 0; i < kBufferSize; ++i)
            cleared = cleared && bytes[i] == 0;
        munmap(p, kBufferSize);
    }
    report(cleared, "the buffer maps at its physical address, cleared");

    int32_t handle = alloc.handle;
    report(request(fd, PBUF_REQ_FREE, &handle) == 0, "PBUF_REQ_FREE it");
    report(request(fd, PBUF_REQ_FREE, &handle) == ENOENT,
           "PBUF_REQ_FREE it again is refused with ENOENT");
}

}  // namespace

int main()
{
    std::printf("request probes of a %zu-bit process\n", sizeof(void *) * 8);
    int io = open(IO_VBX_DEVICE, O_RDWR);
    int pbuf = open(PBUF_VBX_DEVICE, O_RDWR);
    report(io >= 0 && pbuf >= 0, "both nodes open");
    if (io < 0 || pbuf < 0)
        return 1;
    probe_io(io);
    probe_pbuf(pbuf);
    close(io);
    close(pbuf);
    return failures == 0 ? 0 : 1;
}
