// Requests no library would send, straight to the nodes: each is refused
// with its error number and leaves the caller's record as it was. The
// guest script checks afterwards that the kernel logged no complaint.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "io_vbx_driver.h"
#include "pbuf_vbx_driver.h"
#include "sysfs.h"

namespace {

// Sends raw ioctl and mmap calls to the two device nodes and compares the resulting error number
// with the expected one. The helpers reduce a call to a single number, 0 for success, so refusals
// and successes are checked alike. The fixture gives each test its own pair of open files, and
// handles, links and buffers belong to the file that asked for them. A test may therefore end with
// some still held, as closing the file releases them. Sentinel values in the records show whether
// a refused request wrote anything back.
constexpr long kPage = 4096;
// The driver reports this number of its own through errno like a system error, hence the int for
// comparing with request_error.
constexpr int kBadHandle = IO_VBX_ERR_BAD_HANDLE;

// The error number of a request, 0 when it succeeds.
int request_error(int fd, unsigned long request, void *record)
{
    // errno is read only after a failed call, since a successful one may leave an old value in it.
    return ioctl(fd, request, record) == 0 ? 0 : errno;
}

// The error number of a mapping, 0 (and unmapped again) when it succeeds.
int mmap_error(int fd, size_t length, off_t offset)
{
    // Nothing is read or written through the mapping, only its acceptance matters. On both nodes
    // the offset is a physical address.
    void *p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (p == MAP_FAILED)
        return errno;
    munmap(p, length);
    return 0;
}

// An address that was mapped and is no longer.
void *unmapped_address()
{
    // Nothing reserves the address after the munmap, so a later mmap may be given it again.
    void *p = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    munmap(p, kPage);
    return p;
}

// Closing in TearDown is also the cleanup: links and buffers a test leaves behind go with their
// file.
class Node : public testing::Test {
protected:
    void SetUp() override
    {
        io = open(IO_VBX_DEVICE, O_RDWR);
        pbuf = open(PBUF_VBX_DEVICE, O_RDWR);
        ASSERT_GE(io, 0);
        ASSERT_GE(pbuf, 0);
    }
    void TearDown() override
    {
        close(io);
        close(pbuf);
    }

    // Links the first device with these identifiers and returns the handle the driver wrote into
    // the record. EXPECT is used because ASSERT cannot return from a function with a value, so
    // after a failure the caller goes on with whatever the record holds.
    uint32_t link_host_bridge(int fd)
    {
        IO_PCILinkRecord r{0x8086, 0x1237, 1, 0};
        EXPECT_EQ(request_error(fd, IO_REQ_PCI_LINK, &r), 0);
        return r.handle;
    }

    // TearDown runs even when SetUp fails. Closing -1 then only yields EBADF.
    int io = -1;
    int pbuf = -1;
};

TEST_F(Node, PortRequestsOfBadWidthOrPastTheLastPort)
{
    // The range cases end past port 0xFFFF: 0xFFFF with size 2 needs port 0x10000. 0xFFFFFFFC + 4
    // wraps to 0 in 32 bits, so a limit check on the plain sum would let it through.
    struct Case {
        uint32_t address, size;
    } cases[] = {{0x80, 0},   {0x80, 3},    {0x80, 8},       {0x80, 0xFFFFFFFF}, {0xFFFF, 2},
                 {0xFFFD, 4}, {0x10000, 1}, {0xFFFFFFFF, 1}, {0xFFFFFFFC, 4}};
    for (const Case &c : cases) {
        for (unsigned long request : {IO_REQ_PEEK, IO_REQ_POKE}) {
            IO_PortRecord r{c.address, 0x5A, c.size};
            EXPECT_EQ(request_error(io, request, &r), EINVAL)
                << std::hex << "port 0x" << c.address << " size " << c.size;
            // 0x5A was put in before the call, so a peek that stored a result despite its error
            // would show here.
            EXPECT_EQ(r.data, 0x5Au);
        }
    }
    // The same last port is accepted with width 1, which fixes the limit exactly: 0xFFFF + 1 =
    // 0x10000 is still allowed as an end.
    IO_PortRecord last{0xFFFF, 0, 1};
    EXPECT_EQ(request_error(io, IO_REQ_PEEK, &last), 0);
}

TEST_F(Node, ConfigurationAccessOfBadWidthOrOffset)
{
    // The handle is a valid one, so EINVAL can only come from the offset or the width.
    const uint32_t handle = link_host_bridge(io);
    // Offsets 1, 2 and 3 are not multiples of their widths. 0x100 is the first byte after the 256
    // of ordinary configuration space, and 0xFFFFFFFC + 4 wraps to 0 in 32 bits.
    struct Case {
        uint32_t offset, size;
    } cases[] = {{0, 0},     {0, 3},    {0, 8},      {1, 2},          {2, 4},         {3, 4},
                 {0x100, 1}, {0xFE, 4}, {0x1000, 4}, {0xFFFFFFFC, 4}, {0xFFFFFFFF, 1}};
    for (const Case &c : cases) {
        for (unsigned long request : {IO_REQ_PCI_CONFIG_READ, IO_REQ_PCI_CONFIG_WRITE}) {
            IO_PCIConfigRecord r{handle, c.offset, 0, 0x5A, c.size};
            EXPECT_EQ(request_error(io, request, &r), EINVAL)
                << std::hex << "offset 0x" << c.offset << " size " << c.size;
            EXPECT_EQ(r.data, 0x5Au);
        }
    }
}

// Handles never given, one unlinked, and one that another open file holds.
TEST_F(Node, HandlesThisFileDoesNotHold)
{
    const int other = open(IO_VBX_DEVICE, O_RDWR);
    ASSERT_GE(other, 0);
    const uint32_t others = link_host_bridge(other);
    uint32_t unlinked = link_host_bridge(io);
    ASSERT_EQ(request_error(io, IO_REQ_PCI_UNLINK, &unlinked), 0);
    // 17 is one more than the links a file can hold, and 0xFFFFFFFF would be -1 if taken as
    // signed.
    for (uint32_t handle : {0u, 17u, 0xFFFFFFFFu, 5u, unlinked}) {
        // Offset 0 with width 4 is a valid access, so the handle is the only thing left to refuse.
        IO_PCIConfigRecord config{handle, 0, 0, 0, 4};
        IO_PCIInfoRecord info{};
        info.handle = handle;
        uint32_t unlink = handle;
        EXPECT_EQ(request_error(io, IO_REQ_PCI_CONFIG_READ, &config), kBadHandle) << handle;
        EXPECT_EQ(request_error(io, IO_REQ_PCI_CONFIG_WRITE, &config), kBadHandle) << handle;
        EXPECT_EQ(request_error(io, IO_REQ_PCI_INFO, &info), kBadHandle) << handle;
        EXPECT_EQ(info.vendor_id, 0u) << "nothing written into a refused record";
        EXPECT_EQ(request_error(io, IO_REQ_PCI_UNLINK, &unlink), kBadHandle) << handle;
    }
    // The other file's handle means nothing here, and its device stays linked there.
    uint32_t borrowed = others;
    IO_PCIConfigRecord config{others, 0, 0, 0, 4};
    EXPECT_EQ(request_error(io, IO_REQ_PCI_CONFIG_READ, &config), kBadHandle);
    EXPECT_EQ(request_error(io, IO_REQ_PCI_UNLINK, &borrowed), kBadHandle);
    // This read succeeds only if the unlink refused just above did not take the link away from its
    // owner. The word at offset 0 has the device in its upper half and the vendor in the lower,
    // 0x1237 and 0x8086.
    EXPECT_EQ(request_error(other, IO_REQ_PCI_CONFIG_READ, &config), 0);
    EXPECT_EQ(config.data, 0x12378086u);
    // Closing the other file releases its device, and its handle stays
    // meaningless here.
    const long held = misc_attribute("io_vbx", "links");
    close(other);
    // The count covers links of other open files too, so the test compares the difference and not
    // an absolute number.
    EXPECT_EQ(misc_attribute("io_vbx", "links"), held - 1);
    EXPECT_EQ(request_error(io, IO_REQ_PCI_CONFIG_READ, &config), kBadHandle);
}

TEST_F(Node, NullAndUnmappedRecordPointers)
{
    const uint32_t handle = link_host_bridge(io);
    void *gone = unmapped_address();
    // A record whose last byte lies past the end of a mapping.
    char *page = static_cast<char *>(
        mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Only the first page stays mapped. A record starting 8 bytes before its end has a readable
    // beginning and an unreadable rest.
    munmap(page + kPage, kPage);
    for (void *pointer :
         {static_cast<void *>(nullptr), gone, static_cast<void *>(page + kPage - 8)}) {
        for (unsigned long request :
             {IO_REQ_PEEK, IO_REQ_POKE, IO_REQ_PCI_LINK, IO_REQ_PCI_CONFIG_READ,
              IO_REQ_PCI_CONFIG_WRITE, IO_REQ_PCI_INFO})
            EXPECT_EQ(request_error(io, request, pointer), EFAULT) << std::hex << request;
        EXPECT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, pointer), EFAULT);
    }
    // The pointer near the page end is left out: these requests take a bare 4-byte handle, which
    // would fit into the 8 mapped bytes. Both loops run before the next mmap, which could land on
    // the address in gone.
    for (void *pointer : {static_cast<void *>(nullptr), gone}) {
        EXPECT_EQ(request_error(io, IO_REQ_PCI_UNLINK, pointer), EFAULT);
        EXPECT_EQ(request_error(pbuf, PBUF_REQ_FREE, pointer), EFAULT);
    }
    // A record that can be read but not written back: the request is
    // undone, so the device is not left linked under a handle nobody knows.
    auto *read_only = static_cast<IO_PCILinkRecord *>(
        mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    *read_only = {0x8086, 0x1237, 1, 0};
    // The record had to be filled while the page was still writable. From here the driver can copy
    // it in but not store the handle.
    mprotect(read_only, kPage, PROT_READ);
    const long before = misc_attribute("io_vbx", "links");
    EXPECT_EQ(request_error(io, IO_REQ_PCI_LINK, read_only), EFAULT);
    EXPECT_EQ(misc_attribute("io_vbx", "links"), before);
    // Write requests need no writable record: they are done and succeed.
    auto *poke = reinterpret_cast<IO_PortRecord *>(read_only);
    // Three records lie end to end in the one page, over the link record used before.
    auto *config = reinterpret_cast<IO_PCIConfigRecord *>(poke + 1);
    auto *unlinked = reinterpret_cast<uint32_t *>(config + 1);
    mprotect(read_only, kPage, PROT_READ | PROT_WRITE);
    uint8_t cache_line = 0;
    IO_PCIConfigRecord read{handle, 0x0C, 0, 0, 1};
    // The register's present value is read first, so the write below stores what is already there
    // and changes nothing.
    ASSERT_EQ(request_error(io, IO_REQ_PCI_CONFIG_READ, &read), 0);
    cache_line = static_cast<uint8_t>(read.data);
    *poke = {0x80, 0x5A, 1};  // the power-on diagnostic port
    *config = {handle, 0x0C, 0, cache_line, 1};
    *unlinked = link_host_bridge(io);
    mprotect(read_only, kPage, PROT_READ);
    EXPECT_EQ(request_error(io, IO_REQ_POKE, poke), 0);
    EXPECT_EQ(request_error(io, IO_REQ_PCI_CONFIG_WRITE, config), 0);
    EXPECT_EQ(request_error(io, IO_REQ_PCI_UNLINK, unlinked), 0);
    munmap(read_only, kPage);
    munmap(page, kPage);
    // The first handle still unlinks, so none of the refused requests above disturbed it.
    uint32_t h = handle;
    EXPECT_EQ(request_error(io, IO_REQ_PCI_UNLINK, &h), 0);
}

TEST_F(Node, UnknownRequests)
{
    // The pointer is valid and roomy, so a wrong request cannot be hidden behind EFAULT.
    char record[256] = {};
    // An ioctl number packs direction, record size, magic letter and command number into one word,
    // so these differ from real requests in one or more parts. A request meant for the other node
    // is just as unknown here.
    for (unsigned long request :
         {static_cast<unsigned long>(_IO(IO_VBX_MAGIC, 37)), _IOR(IO_VBX_MAGIC, 37, uint64_t),
          _IOWR(IO_VBX_MAGIC, 44, uint32_t), _IOR('y', 41, IO_PCIConfigRecord),
          static_cast<unsigned long>(PBUF_REQ_ALLOC), 0ul, 0xFFFFFFFFul})
        EXPECT_EQ(request_error(io, request, record), ENOTTY) << std::hex << request;
    for (unsigned long request :
         {static_cast<unsigned long>(IO_REQ_PEEK), _IOW(PBUF_VBX_MAGIC, 2, uint64_t), 0ul})
        EXPECT_EQ(request_error(pbuf, request, record), ENOTTY) << std::hex << request;
}

TEST_F(Node, PhysicalMappingsOfNoLengthOrPastTheAddressRange)
{
    // mmap itself demands a length above zero and an offset on a page boundary.
    EXPECT_EQ(mmap_error(io, 0, 0xE0000), EINVAL);
    EXPECT_EQ(mmap_error(io, kPage, 0xE0001), EINVAL);
    // Beyond any physical address the processor can form, and wrapping.
    EXPECT_EQ(mmap_error(io, kPage, off_t{1} << 52), EINVAL);
    // Adding two pages to the first offset overflows a signed 64-bit value, and the second wraps
    // past 2^64 to 0x1000. Only the refusal is checked, not which error is given.
    EXPECT_NE(mmap_error(io, 2 * kPage, static_cast<off_t>(0x7FFFFFFFFFFFF000)), 0);
    EXPECT_NE(mmap_error(io, 2 * kPage, static_cast<off_t>(0xFFFFFFFFFFFFF000)), 0);
    // A proper request for the same area passes, so the first two refusals came from length and
    // alignment alone.
    EXPECT_EQ(mmap_error(io, kPage, 0xE0000), 0);
}

TEST_F(Node, BufferRequestsRefused)
{
    PBUF_AllocRecord r{};
    r.size = kPage;
    // The size is valid and every byte of the name is filled, so the missing terminator is the
    // only fault.
    std::memset(r.name, 'x', sizeof r.name);
    EXPECT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, &r), EINVAL) << "name without its NUL";
    r.name[0] = '\0';
    // The last size is 2^64 - 4095, the smallest whose rounding up to whole pages overflows:
    // adding 4095 gives exactly 2^64, which is 0.
    for (uint64_t size : {uint64_t{1} << 40, ~uint64_t{0}, ~uint64_t{0} - kPage + 2}) {
        r.size = size;
        EXPECT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, &r), ENOMEM) << size;
    }
    EXPECT_EQ(r.physical, 0u);
    // 3 is an ordinary handle number, but this file holds no buffer under it.
    for (int32_t handle : {-1, 64, 3, 0x7FFFFFFF}) {
        int32_t h = handle;
        EXPECT_EQ(request_error(pbuf, PBUF_REQ_FREE, &h), ENOENT) << handle;
    }
}

TEST_F(Node, BufferHandlesAndMappingsBelongToTheirFile)
{
    PBUF_AllocRecord r{};
    r.size = 2 * kPage;
    ASSERT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, &r), 0);
    const off_t start = static_cast<off_t>(r.physical);
    // Inside the buffer: whole, its second page; outside: longer, before, after.
    EXPECT_EQ(mmap_error(pbuf, 2 * kPage, start), 0);
    EXPECT_EQ(mmap_error(pbuf, kPage, start + kPage), 0);
    // The check must cover the end as well as the start: two pages from the second page begin
    // inside the buffer but finish one page beyond it.
    EXPECT_EQ(mmap_error(pbuf, 3 * kPage, start), EINVAL);
    EXPECT_EQ(mmap_error(pbuf, 2 * kPage, start + kPage), EINVAL);
    EXPECT_EQ(mmap_error(pbuf, kPage, start - kPage), EINVAL);
    EXPECT_EQ(mmap_error(pbuf, 0, start), EINVAL);

    const int other = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(other, 0);
    int32_t handle = r.handle;
    // Physical address and handle number are both right, yet a file may use only buffers it
    // allocated itself.
    EXPECT_EQ(mmap_error(other, kPage, start), EINVAL);
    EXPECT_EQ(request_error(other, PBUF_REQ_FREE, &handle), ENOENT);
    close(other);

    // The owner's free still succeeds, so the other file's attempt and its close left the buffer
    // alone.
    EXPECT_EQ(request_error(pbuf, PBUF_REQ_FREE, &handle), 0);
    EXPECT_EQ(request_error(pbuf, PBUF_REQ_FREE, &handle), ENOENT) << "freed twice";
    EXPECT_EQ(mmap_error(pbuf, kPage, start), EINVAL) << "mapped after its free";
}

TEST_F(Node, SixtyFiveBuffersDoNotFit)
{
    PBUF_AllocRecord r{};
    for (int i = 0; i < PBUF_VBX_MAX_BUFFERS; ++i) {
        r.size = 1;
        ASSERT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, &r), 0) << i;
        // A fresh file hands out handles in order from 0, and one byte is rounded up to a whole
        // page.
        EXPECT_EQ(r.handle, i);
        EXPECT_EQ(r.actual_size, static_cast<uint64_t>(kPage));
    }
    // ENOSPC means the file's table is full, as distinct from the ENOMEM of an oversized request.
    // The buffers are left for TearDown's close to release.
    EXPECT_EQ(request_error(pbuf, PBUF_REQ_ALLOC, &r), ENOSPC);
}

}  // namespace
