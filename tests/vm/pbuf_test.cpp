// libpbuf_vbx against the real contiguous-buffer driver: what a process
// writes into a buffer is at the physical address the driver gave, as
// /dev/io_vbx maps it.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "io_vbx.h"
#include "pbuf_vbx.h"
#include "pbuf_vbx_driver.h"
#include "sysfs.h"

namespace {

class Buffers : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(IO_Open(), 0u);
        ASSERT_EQ(PBUF_Open(), 0u);
    }
    void TearDown() override
    {
        EXPECT_EQ(PBUF_Close(), 0u);
        EXPECT_EQ(IO_Close(), 0u);
    }
};

// Sizes from a byte to the 4 MiB the page allocator gives in one piece.
TEST_F(Buffers, ContiguousClearedAndAtTheirPhysicalAddress)
{
    for (unsigned long long size : {1ull, 4096ull, 4097ull, 0x10000ull, 0x400000ull}) {
        SCOPED_TRACE(size);
        int handle = -1;
        ASSERT_EQ(PBUF_GFPBPASegmentAllocate(size, "vm", &handle), 0u);
        unsigned long long virtual_address = 0, physical = 0, actual = 0;
        ASSERT_EQ(PBUF_SegmentVirtualAddress(handle, &virtual_address), 0u);
        ASSERT_EQ(PBUF_SegmentPhysicalAddress(handle, &physical), 0u);
        ASSERT_EQ(PBUF_SegmentSize(handle, &actual), 0u);
        EXPECT_EQ(physical % PBUF_VBX_PAGE_SIZE, 0u);
        EXPECT_EQ(actual, (size + 4095) / 4096 * 4096);

        auto *words = reinterpret_cast<volatile uint32_t *>(virtual_address);
        const size_t count = actual / 4;
        size_t nonzero = 0;
        for (size_t i = 0; i < count; ++i)
            nonzero += words[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "handed out cleared";
        for (size_t i = 0; i < count; ++i)
            words[i] = static_cast<uint32_t>(i * 0x9E3779B1u);

        unsigned long long seen = 0;
        ASSERT_EQ(IO_PCIMemMap(physical, static_cast<unsigned int>(actual), &seen), 0u);
        auto *physical_words = reinterpret_cast<volatile uint32_t *>(seen);
        size_t differing = 0;
        for (size_t i = 0; i < count; ++i)
            differing += physical_words[i] != static_cast<uint32_t>(i * 0x9E3779B1u);
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(IO_PCIMemUnmap(seen, static_cast<unsigned int>(actual)), 0u);
        EXPECT_EQ(PBUF_GFPBPASegmentFree(handle), 0u);
    }
    int handle = -1;
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0x400001, "too big", &handle), PBUF_ERR_NO_MEMORY);
}

// The library frees a buffer before it unmaps it: the pages must stay the
// process's until the mapping goes, and be released then.
TEST_F(Buffers, PagesOutliveTheFreeUntilUnmapped)
{
    const long before = misc_attribute("pbuf_vbx", "buffers");
    const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    PBUF_AllocRecord r{};
    r.size = 0x8000;
    ASSERT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), 0);
    void *p = mmap(nullptr, r.actual_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                   static_cast<off_t>(r.physical));
    ASSERT_NE(p, MAP_FAILED);
    int32_t handle = r.handle;
    ASSERT_EQ(ioctl(fd, PBUF_REQ_FREE, &handle), 0);
    EXPECT_EQ(misc_attribute("pbuf_vbx", "buffers"), before + 1);
    std::memset(p, 0x5A, r.actual_size);
    EXPECT_EQ(static_cast<unsigned char *>(p)[r.actual_size - 1], 0x5A);
    munmap(p, r.actual_size);
    EXPECT_EQ(misc_attribute("pbuf_vbx", "buffers"), before);
    close(fd);
}

// Pages a buffer gave back come cleared in the next one: the allocator
// hands the pages just freed out again first.
TEST_F(Buffers, ReusedPagesComeCleared)
{
    const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    for (int round = 0; round < 8; ++round) {
        PBUF_AllocRecord r{};
        r.size = 0x8000;
        ASSERT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), 0);
        auto *bytes =
            static_cast<unsigned char *>(mmap(nullptr, r.actual_size, PROT_READ | PROT_WRITE,
                                              MAP_SHARED, fd, static_cast<off_t>(r.physical)));
        ASSERT_NE(bytes, MAP_FAILED);
        size_t nonzero = 0;
        for (size_t i = 0; i < r.actual_size; ++i)
            nonzero += bytes[i] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round << ", physical 0x" << std::hex << r.physical;
        std::memset(bytes, 0xA5, r.actual_size);
        munmap(bytes, r.actual_size);
        int32_t handle = r.handle;
        ASSERT_EQ(ioctl(fd, PBUF_REQ_FREE, &handle), 0);
    }
    close(fd);
}

// A file's buffers go with its close, mapped or not.
TEST_F(Buffers, CloseReleasesEverything)
{
    const long before = misc_attribute("pbuf_vbx", "buffers");
    const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3; ++i) {
        PBUF_AllocRecord r{};
        r.size = 0x3000;
        ASSERT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), 0);
    }
    EXPECT_EQ(misc_attribute("pbuf_vbx", "buffers"), before + 3);
    close(fd);
    EXPECT_EQ(misc_attribute("pbuf_vbx", "buffers"), before);
}

}  // namespace
