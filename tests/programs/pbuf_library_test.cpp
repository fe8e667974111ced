// libpbuf_vbx on the simulated /dev/pbuf_vbx, in one process with the
// simulator library linked ahead of the C library: the open count, buffers
// from the region (first fit, whole pages, cleared, the same bytes at the
// physical address), the limits on names and handles, refused and failing
// requests, the dump and the texts of package 4.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "io_vbx.h"
#include "pbuf_vbx.h"
#include "vbx_error.h"
#include "vbxsim_api.h"

namespace {

// Four pages, so that the region fills up.
constexpr char kSmallRegion[] = "[pbuf]\nbase = 0x20000000\nsize = 0x4000\n";
constexpr uint64_t kBase = 0x20000000;

struct Buffer {
    int handle = -1;
    unsigned long long physical = 0, address = 0, size = 0;
};

// Allocates and asks for everything the library knows of the buffer.
unsigned int allocate(unsigned long long size, Buffer &buffer, const char *name = "buffer")
{
    const unsigned int code = PBUF_GFPBPASegmentAllocate(size, name, &buffer.handle);
    if (code != 0)
        return code;
    EXPECT_EQ(PBUF_SegmentPhysicalAddress(buffer.handle, &buffer.physical), 0u);
    EXPECT_EQ(PBUF_SegmentVirtualAddress(buffer.handle, &buffer.address), 0u);
    EXPECT_EQ(PBUF_SegmentSize(buffer.handle, &buffer.size), 0u);
    return 0;
}

volatile uint32_t *words(unsigned long long address)
{
    return reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(address));
}

std::string dump()
{
    testing::internal::CaptureStdout();
    const unsigned int code = PBUF_Dump();
    fflush(stdout);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0u);
    return text;
}

class PbufLibrary : public ::testing::Test {
protected:
    void SetUp() override { open_on(kSmallRegion); }
    void TearDown() override
    {
        vbxsim_faults_clear();
        while (PBUF_Close() != PBUF_ERR_NOT_OPEN) {
        }
    }
    static void open_on(const char *board)
    {
        ASSERT_EQ(vbxsim_load_text(board, "pbuf board"), 0) << vbxsim_last_error();
        ASSERT_EQ(PBUF_Open(), 0u);
        vbxsim_trace_clear();
    }
};

TEST(PbufClosed, EveryCallNeedsAnOpen)
{
    int handle = 7;
    unsigned long long value = 7;
    EXPECT_EQ(PBUF_Close(), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0x1000, "x", &handle), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_GFPBPASegmentFree(0), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_SegmentVirtualAddress(0, &value), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_SegmentPhysicalAddress(0, &value), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_SegmentSize(0, &value), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(PBUF_Dump(), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(handle, 7);
    EXPECT_EQ(value, 7u);
}

// Only the close that brings the count back to 0 closes the node.
TEST_F(PbufLibrary, OpenCount)
{
    ASSERT_EQ(PBUF_Open(), 0u);
    EXPECT_EQ(PBUF_Close(), 0u);
    Buffer buffer;
    EXPECT_EQ(allocate(0x1000, buffer), 0u);
    EXPECT_EQ(PBUF_Close(), 0u);
    EXPECT_EQ(PBUF_Dump(), PBUF_ERR_NOT_OPEN);
    EXPECT_EQ(
        vbxsim_trace(),
        std::string("pbuf alloc size=0x1000 name=\"buffer\" -> handle=0x0 physical=0x20000000 "
                    "actual_size=0x1000\n"
                    "pbuf mmap offset=0x20000000 length=0x1000 -> ok\n"
                    "pbuf munmap length=0x1000 -> ok\n"
                    "pbuf close -> ok\n"));
}

TEST_F(PbufLibrary, BuffersFromTheRegion)
{
    Buffer a, b, c, d;
    ASSERT_EQ(allocate(0x2000, a), 0u);
    ASSERT_EQ(allocate(1, b), 0u);
    EXPECT_EQ(allocate(0x1001, c), PBUF_ERR_NO_MEMORY);  // one page is left
    ASSERT_EQ(allocate(0, c), 0u);                       // still gets a page
    EXPECT_EQ(a.physical, kBase);
    EXPECT_EQ(a.size, 0x2000u);
    EXPECT_EQ(b.physical, kBase + 0x2000);
    EXPECT_EQ(b.size, 0x1000u);
    EXPECT_EQ(c.physical, kBase + 0x3000);
    EXPECT_EQ(c.size, 0x1000u);
    EXPECT_EQ(allocate(0, d), PBUF_ERR_NO_MEMORY);
    EXPECT_EQ(allocate(~0ull, d), PBUF_ERR_NO_MEMORY);

    // What the process writes is there at the physical address.
    for (uint32_t i = 0; i < 0x800; ++i)
        words(a.address)[i] = 0xa5000000 + i;
    ASSERT_EQ(IO_Open(), 0u);
    unsigned long long mapped = 0;
    ASSERT_EQ(IO_PCIMemMap(a.physical, 0x2000, &mapped), 0u);
    for (uint32_t i = 0; i < 0x800; ++i)
        ASSERT_EQ(words(mapped)[i], 0xa5000000 + i) << i;

    // A freed gap is used again, and handed out cleared.
    ASSERT_EQ(PBUF_GFPBPASegmentFree(a.handle), 0u);
    ASSERT_EQ(allocate(0x1800, d), 0u);
    EXPECT_EQ(d.handle, a.handle);
    EXPECT_EQ(d.physical, kBase);
    EXPECT_EQ(d.size, 0x2000u);
    for (uint32_t i = 0; i < 0x800; ++i)
        ASSERT_EQ(words(d.address)[i], 0u) << i;
    EXPECT_EQ(IO_PCIMemUnmap(mapped, 0x2000), 0u);
    EXPECT_EQ(IO_Close(), 0u);
}

TEST_F(PbufLibrary, NamesAndHandles)
{
    const std::string longest(PBUF_NAME_MAX, 'n');
    const std::string too_long(PBUF_NAME_MAX + 1, 'n');
    int handle = -1;
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0x1000, too_long.c_str(), &handle),
              PBUF_ERR_NAME_TOO_LONG);
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0x1000, nullptr, &handle), PBUF_ERR_NULL_POINTER);
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0x1000, "x", nullptr), PBUF_ERR_NULL_POINTER);
    EXPECT_EQ(handle, -1);
    EXPECT_STREQ(vbxsim_trace(), "");  // refused before any request
    ASSERT_EQ(PBUF_GFPBPASegmentAllocate(0x1000, longest.c_str(), &handle), 0u);
    EXPECT_NE(dump().find("     0  " + longest + "  0x0000000020000000  0x1000\n"),
              std::string::npos);

    // On a large region, handles run out before memory does.
    TearDown();
    open_on("");
    bool seen[PBUF_MAX_SEGMENTS] = {};
    for (int i = 0; i < PBUF_MAX_SEGMENTS; ++i) {
        ASSERT_EQ(PBUF_GFPBPASegmentAllocate(0, "x", &handle), 0u) << i;
        ASSERT_TRUE(handle >= 0 && handle < PBUF_MAX_SEGMENTS && !seen[handle]) << handle;
        seen[handle] = true;
    }
    EXPECT_EQ(PBUF_GFPBPASegmentAllocate(0, "x", &handle), PBUF_ERR_NO_HANDLE);
}

TEST_F(PbufLibrary, FreeAndQueries)
{
    Buffer a;
    ASSERT_EQ(allocate(0x1000, a), 0u);
    unsigned long long value = 7;
    EXPECT_EQ(PBUF_SegmentSize(a.handle, nullptr), PBUF_ERR_NULL_POINTER);
    const int bad_handles[] = {-1, a.handle + 1, PBUF_MAX_SEGMENTS};
    for (int handle : bad_handles) {
        EXPECT_EQ(PBUF_GFPBPASegmentFree(handle), PBUF_ERR_BAD_HANDLE) << handle;
        EXPECT_EQ(PBUF_SegmentVirtualAddress(handle, &value), PBUF_ERR_BAD_HANDLE) << handle;
        EXPECT_EQ(PBUF_SegmentPhysicalAddress(handle, &value), PBUF_ERR_BAD_HANDLE) << handle;
        EXPECT_EQ(PBUF_SegmentSize(handle, &value), PBUF_ERR_BAD_HANDLE) << handle;
    }
    EXPECT_EQ(value, 7u);

    // A free the driver refuses leaves the buffer held and usable.
    words(a.address)[0] = 0x12345678;
    ASSERT_EQ(vbxsim_fault_set("pbuf_free", "true"), 0);
    EXPECT_EQ(PBUF_GFPBPASegmentFree(a.handle), PBUF_ERR_FREE_FAILED);
    EXPECT_EQ(PBUF_SegmentPhysicalAddress(a.handle, &value), 0u);
    EXPECT_EQ(value, kBase);
    EXPECT_EQ(words(a.address)[0], 0x12345678u);
    ASSERT_EQ(vbxsim_faults_clear(), 0);
    EXPECT_EQ(PBUF_GFPBPASegmentFree(a.handle), 0u);
    EXPECT_EQ(PBUF_SegmentSize(a.handle, &value), PBUF_ERR_BAD_HANDLE);
    EXPECT_EQ(PBUF_GFPBPASegmentFree(a.handle), PBUF_ERR_BAD_HANDLE);
}

TEST_F(PbufLibrary, DumpListsTheBuffersHeld)
{
    EXPECT_EQ(dump(), "PBUF buffers: 0\n");
    Buffer a, b, c;
    ASSERT_EQ(allocate(0x1000, a, "dma"), 0u);
    ASSERT_EQ(allocate(0x2000, b, "descriptors"), 0u);
    ASSERT_EQ(allocate(0x10, c, "x"), 0u);
    ASSERT_EQ(PBUF_GFPBPASegmentFree(a.handle), 0u);
    EXPECT_EQ(dump(), "PBUF buffers: 2\n"
                      "handle  name         physical address    size\n"
                      "     1  descriptors  0x0000000020001000  0x2000\n"
                      "     2  x            0x0000000020003000  0x1000\n");
}

// The node's close fails, yet the library is closed and the driver has
// released the buffers: a new open starts from an empty region.
TEST_F(PbufLibrary, FailingClose)
{
    Buffer a;
    ASSERT_EQ(allocate(0x4000, a), 0u);
    ASSERT_EQ(vbxsim_fault_set("pbuf_close", "true"), 0);
    EXPECT_EQ(PBUF_Close(), PBUF_ERR_CLOSE_FAILED);
    EXPECT_EQ(PBUF_Dump(), PBUF_ERR_NOT_OPEN);
    ASSERT_EQ(vbxsim_faults_clear(), 0);
    ASSERT_EQ(PBUF_Open(), 0u);
    Buffer b;
    ASSERT_EQ(allocate(0x4000, b), 0u);
    EXPECT_EQ(b.physical, kBase);
}

TEST_F(PbufLibrary, Texts)
{
    char text[VBX_ERROR_STRING_SIZE];
    EXPECT_EQ(vbx_error_string(text, PBUF_ERR_NO_HANDLE), 0u);
    EXPECT_STREQ(text, "error: 0x407      => major: Error   7 in package   4 => PBUF VBX library: "
                       "No free buffer handle left\n");
    EXPECT_EQ(vbx_error_string(text, 0x4ff), 0x040d0104u);
    EXPECT_STREQ(text, "error: 0x4ff      => major: Error 255 in package   4 => PBUF VBX library: "
                       "Unknown error\n");
}

}  // namespace
