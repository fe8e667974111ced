// libio_vbx on the simulated driver: opening and closing, physical memory,
// I/O ports and markers, checked through what reaches the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "sim_fixture.h"
#include "vbx_error.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the library against the simulated driver and compares return codes, out-parameters and
// the trace of what the driver was asked. Tests set faults first where they need a failure, open
// the library, make their calls and then read the trace. trace_lines() gives requests with their
// outcomes, requests() gives them without. After open_library() the trace holds no line for the
// open, so expected lists begin with the first request of the test itself. Where a test checks the
// trace in stages, it clears it in between.
constexpr unsigned int kEIO = 5;

// Reads a value from a mapped address that the library hands out as an integer. The copy through
// memcpy needs no alignment of the address, but all bytes of T must still be mapped, so call it
// before the matching IO_PCIMemUnmap.
template <typename T>
T at(unsigned long long address)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const void *>(static_cast<uintptr_t>(address)),
                sizeof value);
    return value;
}

TEST_F(IoSimTest, OpenIsCountedAndOnlyTheLastCloseReleasesTheDriver)
{
    // A close without an open is refused and sends nothing: the trace checked below holds just the
    // one open.
    EXPECT_EQ(IO_Close(), 0x803u);
    ASSERT_EQ(IO_Open(), 0u);
    ASSERT_EQ(IO_Open(), 0u);
    EXPECT_EQ(trace_lines(), Lines{"io open -> ok"});

    vbxsim_trace_clear();
    // The first of two closes only lowers the count, so the peek after it still reaches the
    // driver. The driver is released by the second close, which is why "io close" comes after the
    // peek in the trace.
    EXPECT_EQ(IO_Close(), 0u);
    unsigned char value = 0;
    EXPECT_EQ(IO_IOPeekUChar(0x211, &value), 0u);
    EXPECT_EQ(value, 0x24);
    EXPECT_EQ(IO_Close(), 0u);
    EXPECT_EQ(trace_lines(),
              (Lines{"io peek address=0x211 size=1 -> data=0x24", "io close -> ok"}));

    vbxsim_trace_clear();
    // The count is back at zero: the peek is refused without a request, and the extra close does
    // not push the count below zero.
    EXPECT_EQ(IO_IOPeekUChar(0x211, &value), 0x803u);
    EXPECT_EQ(IO_Close(), 0x803u);
    EXPECT_EQ(trace_lines(), Lines{});
}

TEST_F(IoSimTest, MissingNodeIsReportedAndTheTextIsPrintableAfterwards)
{
    // The fault must be in place before IO_Open. Its value is text with its own syntax: a quoted
    // error name here, bracketed lists of ports or addresses in other tests.
    ASSERT_EQ(vbxsim_fault_set("io_open", "\"ENOENT\""), 0) << vbxsim_last_error();
    ::testing::internal::CaptureStderr();
    const unsigned int result = IO_Open();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
    EXPECT_EQ(result, 0x802u);

    char text[VBX_ERROR_STRING_SIZE];
    EXPECT_EQ(vbx_error_string(text, 0x802), 0u);
    // 0x802 is taken apart as package 8 and error 2, and the library's own texts follow the arrow.
    EXPECT_STREQ(text, "error: 0x802      => major: Error   2 in package   8 => "
                       "IO VBX library: Failed to open /dev/io_vbx\n");

    // Still closed; with the node back, the next open works.
    unsigned char value = 0;
    // A failed open does not count as an open, so the library still answers 0x803.
    EXPECT_EQ(IO_IOPeekUChar(0x211, &value), 0x803u);
    ASSERT_EQ(vbxsim_faults_clear(), 0);
    EXPECT_EQ(IO_Open(), 0u);
    EXPECT_EQ(IO_IOPeekUChar(0x211, &value), 0u);
}

TEST_F(IoSimTest, PortRecordsCarryPortZeroExtendedDataAndSize)
{
    open_library();
    // The values have their top bit set, so a sign extension would show: 0xAB must be traced as
    // 0xab, not as 0xffffffab.
    EXPECT_EQ(IO_IOPokeUChar(0x300, 0xAB), 0u);
    EXPECT_EQ(IO_IOPokeUShort(0x302, 0xBEEF), 0u);
    EXPECT_EQ(IO_IOPokeUInt(0x304, 0x89ABCDEF), 0u);
    unsigned char byte = 0;
    unsigned short half = 0;
    unsigned int word = 0;
    EXPECT_EQ(IO_IOPeekUChar(0x211, &byte), 0u);
    EXPECT_EQ(IO_IOPeekUShort(0x210, &half), 0u);
    EXPECT_EQ(IO_IOPeekUInt(0x210, &word), 0u);
    // The ports are read in little-endian order. From 0x210 upwards they hold a9, 24, 5a, c3,
    // which gives 0x24 at 0x211, 0x24a9 as 16 bits and 0xc35a24a9 as 32 bits.
    EXPECT_EQ(byte, 0x24);
    EXPECT_EQ(half, 0x24a9);
    EXPECT_EQ(word, 0xc35a24a9u);
    EXPECT_EQ(trace_lines(), (Lines{
                                 "io poke address=0x300 size=1 data=0xab -> ok",
                                 "io poke address=0x302 size=2 data=0xbeef -> ok",
                                 "io poke address=0x304 size=4 data=0x89abcdef -> ok",
                                 "io peek address=0x211 size=1 -> data=0x24",
                                 "io peek address=0x210 size=2 -> data=0x24a9",
                                 "io peek address=0x210 size=4 -> data=0xc35a24a9",
                             }));
    unsigned char kept = 0;
    // Asks the simulator directly, past the library, whether the poke really changed the port.
    EXPECT_EQ(vbxsim_port_read(0x300, &kept), 0);
    EXPECT_EQ(kept, 0xAB);
}

TEST_F(IoSimTest, MisalignedPortsAreRefusedBeforeAnyRequest)
{
    open_library();
    unsigned int word = 0x11111111;
    unsigned short half = 0x2222;
    // 0x212 is a multiple of 2 but not of 4, so it is wrong only for 32-bit access; odd addresses
    // are wrong for 16 bits as well. Single words of physical memory follow the same rule as
    // 32-bit ports.
    const std::pair<const char *, std::function<unsigned int()>> calls[] = {
        {"IO_IOPeekUInt 0x212", [&] { return IO_IOPeekUInt(0x212, &word); }},
        {"IO_IOPeekUInt 0x211", [&] { return IO_IOPeekUInt(0x211, &word); }},
        {"IO_IOPeekUShort 0x211", [&] { return IO_IOPeekUShort(0x211, &half); }},
        {"IO_IOPokeUInt 0x212", [] { return IO_IOPokeUInt(0x212, 1); }},
        {"IO_IOPokeUShort 0x213", [] { return IO_IOPokeUShort(0x213, 1); }},
        {"IO_PCIIoMemReadUInt 0xE0002", [&] { return IO_PCIIoMemReadUInt(0xE0002, &word); }},
        {"IO_PCIIoMemWriteUInt 0xE0001", [] { return IO_PCIIoMemWriteUInt(0xE0001, 1); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), 0x80Eu) << name;
    EXPECT_EQ(trace_lines(), Lines{});
    EXPECT_EQ(word, 0x11111111u);
    EXPECT_EQ(half, 0x2222);

    // An 8-bit access has no alignment to keep.
    unsigned char byte = 0;
    EXPECT_EQ(IO_IOPeekUChar(0x211, &byte), 0u);
    EXPECT_EQ(requests(), Lines{"io peek address=0x211 size=1"});
}

TEST_F(IoSimTest, FailedRequestPassesItsErrorNumberAndLeavesTheValue)
{
    ASSERT_EQ(vbxsim_fault_set("port_read", "[0x211]"), 0) << vbxsim_last_error();
    ASSERT_EQ(vbxsim_fault_set("port_write", "[0x212]"), 0) << vbxsim_last_error();
    open_library();
    unsigned char byte = 0x77;
    // The driver's errno comes back unchanged, here 5 for EIO, not turned into a code of package
    // 8.
    EXPECT_EQ(IO_IOPeekUChar(0x211, &byte), kEIO);
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(IO_IOPokeUChar(0x212, 1), kEIO);
    // Unlike a misaligned access, these calls did reach the driver and failed there.
    EXPECT_EQ(trace_lines(), (Lines{"io peek address=0x211 size=1 -> errno=EIO",
                                    "io poke address=0x212 size=1 data=0x1 -> errno=EIO"}));
}

TEST_F(IoSimTest, MappingStartsAtThePageAndReturnsTheAddressOfTheByte)
{
    open_library();
    unsigned long long window = 0;
    ASSERT_EQ(IO_PCIMemMap(0xE0000, 0x20000, &window), 0u);
    EXPECT_NE(window, 0u);
    // The low 12 bits are the offset within a 4096-byte page; zero means that the window begins on
    // a page.
    EXPECT_EQ(window & 0xfff, 0u);
    EXPECT_EQ(at<uint32_t>(window + 0x10), 0x44332211u);

    unsigned long long inside = 0;
    ASSERT_EQ(IO_PCIMemMap(0xE0012, 0x100, &inside), 0u);
    // 0xE0012 lies 0x12 bytes into page 0xE0000, and the returned address keeps that offset. The
    // bytes from 0xE0010 are 11 22 33 44, so a 16-bit read two bytes further gives 0x4433.
    EXPECT_EQ(inside & 0xfff, 0x012u);
    EXPECT_EQ(at<uint16_t>(inside), 0x4433);

    // The caller gives back the address it received, not the start of the page. The larger window
    // is a separate mapping and is released on its own.
    EXPECT_EQ(IO_PCIMemUnmap(inside, 0x100), 0u);
    EXPECT_EQ(IO_PCIMemUnmap(window, 0x20000), 0u);
    EXPECT_EQ(IO_PCIMemUnmap(window, 0), 0x805u);  // the system refuses an empty range
    // Both mappings start at the page, and the traced lengths are the sizes passed in, without the
    // offset 0x12. The refused unmap leaves no line.
    EXPECT_EQ(trace_lines(), (Lines{
                                 "io mmap offset=0xe0000 length=0x20000 -> ok",
                                 "io mmap offset=0xe0000 length=0x100 -> ok",
                                 "io munmap length=0x100 -> ok",
                                 "io munmap length=0x20000 -> ok",
                             }));
}

TEST_F(IoSimTest, RefusedMappingClearsTheAddress)
{
    ASSERT_EQ(vbxsim_fault_set("mmap", "[0xe0000]"), 0) << vbxsim_last_error();
    open_library();
    unsigned long long address = 0x1234;
    EXPECT_EQ(IO_PCIMemMap(0xE0000, 0x1000, &address), 0x804u);
    // A failed mapping sets the address to 0, whereas a call on a closed library leaves it as it
    // was.
    EXPECT_EQ(address, 0u);
    address = 0x1234;
    EXPECT_EQ(IO_PCIMemMap(0x50000000, 0x1000, &address), 0x804u);  // no memory there
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(requests(), (Lines{"io mmap offset=0xe0000 length=0x1000",
                                 "io mmap offset=0x50000000 length=0x1000"}));
}

TEST_F(IoSimTest, SingleWordGoesThroughMapAccessUnmap)
{
    open_library();
    // 0x10000ffc is the last word of its page: 0xffc + 4 = 0x1000. The trace shows 16 bytes mapped
    // from the page start, and the access still works because memory is mapped in whole pages.
    EXPECT_EQ(IO_PCIIoMemWriteUInt(0x10000ffc, 0xa5a5f00d), 0u);
    unsigned int word = 0;
    EXPECT_EQ(IO_PCIIoMemReadUInt(0x10000ffc, &word), 0u);
    EXPECT_EQ(word, 0xa5a5f00du);
    EXPECT_EQ(IO_PCIIoMemReadUInt(0xE0010, &word), 0u);
    EXPECT_EQ(word, 0x44332211u);
    EXPECT_EQ(trace_lines(), (Lines{
                                 "io mmap offset=0x10000000 length=0x10 -> ok",
                                 "io munmap length=0x10 -> ok",
                                 "io mmap offset=0x10000000 length=0x10 -> ok",
                                 "io munmap length=0x10 -> ok",
                                 "io mmap offset=0xe0000 length=0x10 -> ok",
                                 "io munmap length=0x10 -> ok",
                             }));

    vbxsim_trace_clear();
    word = 0x99;
    EXPECT_EQ(IO_PCIIoMemReadUInt(0x50000000, &word), 0x804u);
    EXPECT_EQ(IO_PCIIoMemWriteUInt(0x50000000, 1), 0x804u);
    // The word keeps its value when the mapping fails, and the requests below show no munmap after
    // a failed mmap.
    EXPECT_EQ(word, 0x99u);
    EXPECT_EQ(requests(), (Lines{"io mmap offset=0x50000000 length=0x10",
                                 "io mmap offset=0x50000000 length=0x10"}));
}

// The marker cycles: what IO_Mark sends for markers up to `last`.
Lines marker_requests(unsigned int first, unsigned int last)
{
    Lines lines;
    for (unsigned int m = first; m <= last; ++m) {
        char poke[80];
        // Bit 31 enables a configuration cycle and the marker stands in the bus number field, so
        // marker 3 gives 0x80030000. The longest line has 44 characters and fits the buffer.
        std::snprintf(poke, sizeof poke, "io poke address=0xcf8 size=4 data=0x%x",
                      0x80000000u + (m << 16));
        lines.push_back(poke);
        lines.push_back("io peek address=0xcfc size=4");
    }
    return lines;
}

TEST_F(IoSimTest, MarkersAreConfigurationCycles)
{
    open_library();
    struct Case {
        unsigned int marker, first, last;
    };
    // Markers 0 to 9 send one cycle each, with 9 as the upper edge; 10 and 0xFFFFFFFF both send
    // the whole series from 0 to 9.
    const Case cases[] = {{0, 0, 0}, {3, 3, 3}, {9, 9, 9}, {10, 0, 9}, {0xFFFFFFFF, 0, 9}};
    for (const Case &c : cases) {
        vbxsim_trace_clear();
        EXPECT_EQ(IO_Mark(c.marker), 0u) << c.marker;
        EXPECT_EQ(requests(), marker_requests(c.first, c.last)) << c.marker;
    }
}

TEST_F(IoSimTest, MarkersStopAtTheFirstFailure)
{
    ASSERT_EQ(vbxsim_fault_set("port_read", "[0xcfc]"), 0) << vbxsim_last_error();
    open_library();
    EXPECT_EQ(IO_Mark(10), kEIO);
    // The poke of marker 0 succeeds and its peek fails, so one pair is sent and markers 1 to 9 are
    // not.
    EXPECT_EQ(requests(), marker_requests(0, 0));

    ASSERT_EQ(vbxsim_fault_set("port_write", "[0xcf8]"), 0) << vbxsim_last_error();
    vbxsim_trace_clear();
    EXPECT_EQ(IO_Mark(0xFFFFFFFF), kEIO);
    // Now the poke itself fails, so not even the peek of marker 0 follows.
    EXPECT_EQ(requests(), Lines{"io poke address=0xcf8 size=4 data=0x80000000"});
}

}  // namespace
