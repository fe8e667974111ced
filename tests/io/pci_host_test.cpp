// libio_vbx on the simulated driver: PCI device handles, configuration
// space and the host information from the CMOS.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "sim_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// The pair matches the two halves of the dword the fixture puts at register 0x000, 0x014810e3:
// vendor in the low 16 bits, device in the high 16.
constexpr unsigned int kBridgeVendor = 0x10E3;
constexpr unsigned int kBridgeDevice = 0x0148;

// Formats a handle as the simulator's trace prints numbers: lower case and unpadded, so 0x0148
// becomes "0x148". The longest result, "0x" with eight digits and the terminator, takes 11 of the
// 16 bytes.
std::string hex(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

class IoPciTest : public IoSimTest {
protected:
    // Occurrences count from 1. A helper that returns a value cannot use ASSERT, so a failed link
    // is recorded and the test carries on with whatever the handle then holds, 0 if nothing was
    // stored.
    unsigned int link(unsigned int vendor, unsigned int device, unsigned int occurrence = 1)
    {
        unsigned int handle = 0;
        EXPECT_EQ(IO_PCIDeviceLink(vendor, device, occurrence, &handle), 0u)
            << std::hex << vendor << ":" << device << " #" << occurrence;
        return handle;
    }

    static IO_PCIInfoRecord info_of(unsigned int handle)
    {
        IO_PCIInfoRecord record;
        // The fill makes a field that the call leaves unwritten show up as 0xee bytes. Without it,
        // the checks for zero, such as those on the unused BAR sizes, could pass by luck.
        std::memset(&record, 0xee, sizeof record);
        EXPECT_EQ(IO_PCIDeviceInfo(handle, &record), 0u);
        return record;
    }
};

TEST_F(IoPciTest, OccurrenceZeroIsRefusedWithoutARequest)
{
    open_library();
    unsigned int handle = 0x4242;
    // The driver answers 0x809 for an absent device too, so the code alone does not tell who
    // refused. The empty trace does: the library turned the call down itself and left the caller's
    // handle as it was.
    EXPECT_EQ(IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 0, &handle), 0x809u);
    EXPECT_EQ(handle, 0x4242u);
    EXPECT_EQ(trace_lines(), Lines{});
}

TEST_F(IoPciTest, DevicesAreFoundByVendorDeviceAndOccurrence)
{
    open_library();
    const unsigned int bridge = link(kBridgeVendor, kBridgeDevice);
    const unsigned int host = link(0x8086, 0x2448);
    const unsigned int first = link(0x1234, 0x5678, 1);
    const unsigned int second = link(0x1234, 0x5678, 2);
    // Index 0 is the bridge's link because open_library() clears the trace after opening and the
    // bridge is linked first.
    EXPECT_EQ(trace_lines()[0],
              "io pci_link vendor=0x10e3 device=0x148 occurrence=0x1 -> handle=" + hex(bridge));
    // A set drops duplicates, so a size of 4 proves that the handles all differ, even the two for
    // the same vendor and device.
    EXPECT_EQ(std::set<unsigned int>({bridge, host, first, second}).size(), 4u);

    const IO_PCIInfoRecord b = info_of(bridge);
    EXPECT_EQ(b.handle, bridge);
    EXPECT_EQ(b.vendor_id, kBridgeVendor);
    EXPECT_EQ(b.device_id, kBridgeDevice);
    EXPECT_EQ(b.bus, 1u);
    EXPECT_EQ(b.device, 0u);
    EXPECT_EQ(b.function, 0u);
    // This is the dword at offset 0x08 of configuration space, with the class code in the upper 24
    // bits and the revision in the lowest byte: 0x068000 and 0x01.
    EXPECT_EQ(b.class_revision, 0x06800001u);
    // The BAR is reported raw, with its low type bits (the 4) still in place, and not as a bare
    // base address.
    EXPECT_EQ(b.bar[0], 0xfeb00004u);
    EXPECT_EQ(b.bar_size[0], 0x1000u);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(b.bar_size[i], 0u) << i;

    const IO_PCIInfoRecord h = info_of(host);
    EXPECT_EQ(h.vendor_id, 0x8086u);
    EXPECT_EQ(h.device_id, 0x2448u);
    EXPECT_EQ(h.bus, 0u);
    EXPECT_EQ(h.device, 0u);
    EXPECT_EQ(h.class_revision, 0x06040181u);
    // BAR n lies at offset 0x10 + 4 * n, so bar[2] is the dword at 0x18.
    EXPECT_EQ(h.bar[2], 0xfee00000u);

    // The device listed twice: two devices, told apart by their position.
    EXPECT_NE(first, second);
    EXPECT_EQ(info_of(first).device, 1u);
    EXPECT_EQ(info_of(second).device, 2u);
}

TEST_F(IoPciTest, AbsentDeviceAndFullTableComeFromTheDriver)
{
    open_library();
    unsigned int handle = 0x4242;
    // The fixture lists this pair twice, so occurrence 3 is the first one past the end.
    EXPECT_EQ(IO_PCIDeviceLink(0x1234, 0x5678, 3, &handle), 0x809u);
    EXPECT_EQ(IO_PCIDeviceLink(0x8086, 0x9999, 1, &handle), 0x809u);
    // Both IDs packed into the vendor argument are not split up: the trace below shows the full
    // 32-bit value reaching the driver, where it matches no device.
    EXPECT_EQ(IO_PCIDeviceLink(0x10E30148, 0, 1, &handle), 0x809u);
    EXPECT_EQ(handle, 0x4242u);
    EXPECT_EQ(trace_lines(),
              (Lines{
                  "io pci_link vendor=0x1234 device=0x5678 occurrence=0x3 -> errno=0x809",
                  "io pci_link vendor=0x8086 device=0x9999 occurrence=0x1 -> errno=0x809",
                  "io pci_link vendor=0x10e30148 device=0x0 occurrence=0x1 -> errno=0x809",
              }));

    // The table holds a bounded number of handles; a freed one is reused.
    std::vector<unsigned int> held;
    unsigned int result = 0;
    // Linking the same device again yields a further handle each time, so one device is enough to
    // fill the table. The cap of 1000 ends the loop should the table have no limit.
    while (held.size() < 1000 &&
           (result = IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle)) == 0)
        held.push_back(handle);
    EXPECT_EQ(result, 0x808u);
    EXPECT_EQ(held.size(), 16u);
    ASSERT_EQ(IO_PCIDeviceUnlink(held[5]), 0u);
    // With 15 of 16 slots taken, the one just freed is the only place left, so the new handle has
    // to equal held[5].
    EXPECT_EQ(IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle), 0u);
    EXPECT_EQ(handle, held[5]);
}

// Handles left linked by a process that has ended do not fill the table
// for good: the driver takes their slots back.
// Handles belong to the open file, as the driver keeps them: those a forked
// child linked through the file it shares stay the parent's after the child
// has ended (16 of them fill the file's table), and a file of its own does
// not reach them.
TEST_F(IoPciTest, HandlesBelongToTheOpenFile)
{
    open_library();
    // The library is opened before the fork, so the child inherits the descriptor and both
    // processes refer to one open file. Opening it after the fork would give each process a table
    // of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned int handle = 0;
        int linked = 0;
        while (linked < 1000 && IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle) == 0)
            ++linked;
        // The loop also stops at its cap or on some other error, so one more attempt checks that
        // the reason is the full table, 0x808.
        const bool full = IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle) == 0x808u;
        // A file of its own: the shared file's handles name nothing there.
        IO_PCIInfoRecord record;
        // The && chain fixes the order: leave the shared file, open a new one, see handle 1
        // refused there, then link and receive 1 as the first handle of an empty table.
        const bool own =
            IO_Close() == 0 && IO_Open() == 0 && IO_PCIDeviceInfo(1, &record) == 0x80Au &&
            IO_PCIDeviceUnlink(1) == 0x80Au &&
            IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle) == 0 && handle == 1;
        // A gtest failure recorded in the child would not reach the parent, so the results are
        // folded into the exit status. _exit also keeps the child out of the fixture's teardown
        // and the rest of the test run.
        _exit(linked == 16 && full && own ? 0 : 1);
    }
    int status = 0;
    // The child must have ended before the parent looks at the table; otherwise the checks below
    // would not show that its handles outlive it.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child did not fill the shared file's table of 16, or reached it from its own";

    // The parent has linked nothing so far. That handles 1 to 16 work here shows that the child's
    // links went into the shared table and were untouched by its unlink of 1 in its own file.
    for (unsigned int handle = 1; handle <= 16; ++handle)
        EXPECT_EQ(info_of(handle).device_id, kBridgeDevice) << handle;
    unsigned int handle = 0;
    EXPECT_EQ(IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle), 0x808u);
    EXPECT_EQ(IO_PCIDeviceUnlink(5), 0u);
    EXPECT_EQ(IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle), 0u);
    EXPECT_EQ(handle, 5u);

    // Closed everywhere, the file's handles are gone: a new file has 16.
    ASSERT_EQ(IO_Close(), 0u);
    ASSERT_EQ(IO_Open(), 0u);
    IO_PCIInfoRecord record;
    // Handle 2 was still linked when the old file was closed, so its refusal shows that the new
    // file starts empty. The 16 links that follow show that the full capacity is back.
    EXPECT_EQ(IO_PCIDeviceInfo(2, &record), 0x80Au);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(IO_PCIDeviceLink(kBridgeVendor, kBridgeDevice, 1, &handle), 0u) << i;
}

TEST_F(IoPciTest, ConfigurationAccessesKeepTheirAlignmentAndWidth)
{
    open_library();
    const unsigned int bridge = link(kBridgeVendor, kBridgeDevice);
    // Drops the trace line of the link, so that the lists below hold configuration accesses alone.
    vbxsim_trace_clear();

    unsigned int word = 0x11111111;
    unsigned short half = 0x2222;
    unsigned char byte = 0x33;
    // An access must start at a multiple of its width. 0x3E leaves 2 and 0x3D leaves 1 when
    // divided by 4, and 0x3F is odd; the two writes fail in the same way. The empty trace shows
    // that no request is made for them.
    EXPECT_EQ(IO_PCIConfigReadUInt(bridge, 0x3E, &word), 0x80Eu);
    EXPECT_EQ(IO_PCIConfigReadUInt(bridge, 0x3D, &word), 0x80Eu);
    EXPECT_EQ(IO_PCIConfigReadUShort(bridge, 0x3F, &half), 0x80Eu);
    EXPECT_EQ(IO_PCIConfigWriteUInt(bridge, 0x06, 1), 0x80Eu);
    EXPECT_EQ(IO_PCIConfigWriteUShort(bridge, 0x05, 1), 0x80Eu);
    EXPECT_EQ(trace_lines(), Lines{});
    EXPECT_EQ(word, 0x11111111u);
    EXPECT_EQ(half, 0x2222);

    // The offset refused above for four bytes is accepted for two, since 0x3E is even; a single
    // byte may sit at any offset.
    EXPECT_EQ(IO_PCIConfigReadUShort(bridge, 0x3E, &half), 0u);
    EXPECT_EQ(IO_PCIConfigReadUChar(bridge, 0x3F, &byte), 0u);
    EXPECT_EQ(IO_PCIConfigReadUInt(bridge, 0x00, &word), 0u);
    // Bytes are numbered from the low end: of 0x014810e3, the halfword at offset 2 is 0x0148 and
    // the byte at offset 1 is 0x10.
    EXPECT_EQ(word, 0x014810e3u);
    EXPECT_EQ(IO_PCIConfigReadUShort(bridge, 0x02, &half), 0u);
    EXPECT_EQ(half, 0x0148);
    EXPECT_EQ(IO_PCIConfigReadUChar(bridge, 0x01, &byte), 0u);
    EXPECT_EQ(byte, 0x10);
    EXPECT_EQ(IO_PCIConfigWriteUShort(bridge, 4, 0xBEEF), 0u);
    EXPECT_EQ(IO_PCIConfigWriteUChar(bridge, 0x3C, 0x9A), 0u);
    EXPECT_EQ(IO_PCIConfigWriteUInt(bridge, 0x14, 0x00000001), 0u);

    const std::string h = hex(bridge);
    EXPECT_EQ(trace_lines(),
              (Lines{
                  "io pci_config_read handle=" + h + " offset=0x3e size=2 -> data=0x0",
                  "io pci_config_read handle=" + h + " offset=0x3f size=1 -> data=0x0",
                  "io pci_config_read handle=" + h + " offset=0x0 size=4 -> data=0x14810e3",
                  "io pci_config_read handle=" + h + " offset=0x2 size=2 -> data=0x148",
                  "io pci_config_read handle=" + h + " offset=0x1 size=1 -> data=0x10",
                  "io pci_config_write handle=" + h + " offset=0x4 size=2 data=0xbeef -> ok",
                  "io pci_config_write handle=" + h + " offset=0x3c size=1 data=0x9a -> ok",
                  "io pci_config_write handle=" + h + " offset=0x14 size=4 data=0x1 -> ok",
              }));

    // The bridge's configuration space is the head of its register block.
    unsigned int value = 0;
    ASSERT_EQ(vbxsim_register_read(0x004, &value), 0);
    // The two-byte write replaced the low half of the fixture's 0x02b00146 and left the upper
    // half, 0x02b0, alone.
    EXPECT_EQ(value, 0x02b0beefu);
    ASSERT_EQ(vbxsim_register_read(0x03C, &value), 0);
    EXPECT_EQ(value & 0xff, 0x9Au);
    ASSERT_EQ(vbxsim_register_read(0x014, &value), 0);
    EXPECT_EQ(value, 0x00000001u);
}

// A configuration write to the bridge is a store to its register, under
// the same access rules as a store through the mapped block.
TEST_F(IoPciTest, BridgeConfigurationWritesFollowTheAccessRules)
{
    open_library();
    const unsigned int bridge = link(kBridgeVendor, kBridgeDevice);
    // Sets bit 31 on top of the fixture's value so that the status write below has something to
    // clear. Offset 0x06 is the upper half of this dword, so 0x8000 written there lands on bit 31.
    ASSERT_EQ(vbxsim_register_write(0x004, 0x82b00146), 0);
    ASSERT_EQ(vbxsim_register_write(0x010, 0xfeb00004), 0);
    EXPECT_EQ(IO_PCIConfigWriteUInt(bridge, 0x00, 0), 0u);           // identification: fixed
    EXPECT_EQ(IO_PCIConfigWriteUShort(bridge, 0x06, 0x8000), 0u);    // status: write 1 to clear
    EXPECT_EQ(IO_PCIConfigWriteUInt(bridge, 0x10, 0xfff00fff), 0u);  // BAR: type bits fixed
    unsigned int value = 0;
    ASSERT_EQ(vbxsim_register_read(0x000, &value), 0);
    EXPECT_EQ(value, 0x014810e3u);
    ASSERT_EQ(vbxsim_register_read(0x004, &value), 0);
    EXPECT_EQ(value, 0x02b00146u);
    ASSERT_EQ(vbxsim_register_read(0x010, &value), 0);
    // The upper 20 bits take the written value, 0xfff00. In the low 12, the ones written do not
    // stick: the type bits stay 4 and bits 4 to 11 read as zero, in line with the BAR's size of
    // 0x1000.
    EXPECT_EQ(value, 0xfff00004u);
}

TEST_F(IoPciTest, ConfigurationOfAFurtherDevice)
{
    open_library();
    const unsigned int host = link(0x8086, 0x2448);
    unsigned int word = 0;
    // Here the value written is kept as it is and read back whole, unlike the bridge's registers
    // with their fixed and clearing bits.
    EXPECT_EQ(IO_PCIConfigWriteUInt(host, 0x40, 0xcafef00d), 0u);
    EXPECT_EQ(IO_PCIConfigReadUInt(host, 0x40, &word), 0u);
    EXPECT_EQ(word, 0xcafef00du);
    unsigned short half = 0;
    EXPECT_EQ(IO_PCIConfigReadUShort(host, 0x0A, &half), 0u);
    // Offset 0x0A is the upper half of the class and revision dword, 0x06040181.
    EXPECT_EQ(half, 0x0604);
}

TEST_F(IoPciTest, UnlinkedHandleIsRefusedByTheDriver)
{
    open_library();
    const unsigned int bridge = link(kBridgeVendor, kBridgeDevice);
    EXPECT_EQ(IO_PCIDeviceUnlink(bridge), 0u);

    unsigned int word = 0x11111111;
    IO_PCIInfoRecord record;
    std::memset(&record, 0xee, sizeof record);
    EXPECT_EQ(IO_PCIConfigReadUInt(bridge, 0, &word), 0x80Au);
    EXPECT_EQ(word, 0x11111111u);
    EXPECT_EQ(IO_PCIConfigWriteUChar(bridge, 0x3C, 1), 0x80Au);
    EXPECT_EQ(IO_PCIDeviceInfo(bridge, &record), 0x80Au);
    EXPECT_EQ(record.handle, bridge);  // written before the request
    // The other fields keep the fill: the refusal came before the driver supplied any device data.
    EXPECT_EQ(record.vendor_id, 0xeeeeeeeeu);
    EXPECT_EQ(IO_PCIDeviceUnlink(bridge), 0x80Au);
    EXPECT_EQ(IO_PCIDeviceUnlink(0), 0x80Au);
    EXPECT_EQ(IO_PCIDeviceUnlink(0xFFFFFFFF), 0x80Au);
    // The fixture gives this register no value, so a low byte of 0 shows that the refused write of
    // 1 did not get through.
    ASSERT_EQ(vbxsim_register_read(0x03C, &word), 0);
    EXPECT_EQ(word & 0xff, 0u);
}

// One row: the two CMOS bytes to plant, the code the call must return and the record it must leave
// behind. For a refused row that is the caller's own record, unchanged.
struct HostCase {
    unsigned char manufacturer, board_type_code;
    unsigned int result;
    IO_HostInfoRecord record;
};

TEST_F(IoSimTest, HostInformationFromTheCmos)
{
    const IO_HostInfoRecord untouched = {9, 9, 9, 9};
    // Manufacturer bytes 0x7F and 0x00 are refused, though 0x25 is a good board code beside 0x80.
    // Codes without a type of their own, such as 0x08 and 0x1F, still succeed with type 0. Code
    // 0x25 gives type 2, as plain 0x05 does in the next test, so the bit between them does not
    // count.
    const HostCase cases[] = {
        {0x7F, 0x25, 0x806, untouched}, {0x00, 0x05, 0x806, untouched},
        {0x80, 0x25, 0, {1, 2, 1, 1}},  {0x80, 0xE7, 0, {1, 3, 1, 1}},
        {0x80, 0x06, 0, {1, 4, 1, 1}},  {0x80, 0x08, 0, {1, 0, 1, 1}},
        {0xFF, 0x02, 0, {1, 1, 1, 1}},  {0x80, 0x03, 0, {1, 1, 1, 1}},
        {0x80, 0x04, 0, {1, 1, 1, 1}},  {0x80, 0x01, 0, {1, 0, 1, 1}},
        {0x80, 0x1F, 0, {1, 0, 1, 1}},
    };
    open_library();
    for (const HostCase &c : cases) {
        // The library stays open across the rows, so the changing results also show that the CMOS
        // is read afresh on each call.
        ASSERT_EQ(vbxsim_cmos_write(0x35, c.manufacturer), 0);
        ASSERT_EQ(vbxsim_cmos_write(0x36, c.board_type_code), 0);
        IO_HostInfoRecord record = untouched;
        const std::string label =
            std::to_string(c.manufacturer) + "/" + std::to_string(c.board_type_code);
        EXPECT_EQ(IO_GetHostInfo(&record), c.result) << label;
        EXPECT_EQ(record.manufacturer, c.record.manufacturer) << label;
        EXPECT_EQ(record.board_type, c.record.board_type) << label;
        EXPECT_EQ(record.word_2, c.record.word_2) << label;
        EXPECT_EQ(record.word_3, c.record.word_3) << label;
    }
}

TEST_F(IoSimTest, HostInformationReadsTwoCmosBytesThroughTheIndexPort)
{
    open_library();
    IO_HostInfoRecord record = {};
    EXPECT_EQ(IO_GetHostInfo(&record), 0u);
    EXPECT_EQ(record.board_type, 2u);
    // Port 0x70 selects a CMOS byte and port 0x71 delivers it, so each read needs its own index
    // write first. The data are the fixture's 0x80 and 0x05.
    EXPECT_EQ(trace_lines(), (Lines{
                                 "io poke address=0x70 size=1 data=0x35 -> ok",
                                 "io peek address=0x71 size=1 -> data=0x80",
                                 "io poke address=0x70 size=1 data=0x36 -> ok",
                                 "io peek address=0x71 size=1 -> data=0x5",
                             }));
}

TEST_F(IoSimTest, HostInformationFailsOnAFailedPortAccess)
{
    const IO_HostInfoRecord untouched = {9, 9, 9, 9};
    const std::pair<const char *, const char *> faults[] = {
        {"port_read", "[0x71]"},
        {"port_write", "[0x70]"},
    };
    for (const auto &[fault, ports] : faults) {
        // Removes the fault of the previous pass, so that each pass fails for one reason only.
        ASSERT_EQ(vbxsim_faults_clear(), 0);
        ASSERT_EQ(vbxsim_fault_set(fault, ports), 0) << vbxsim_last_error();
        open_library();
        IO_HostInfoRecord record = untouched;
        EXPECT_EQ(IO_GetHostInfo(&record), 0x807u) << fault;
        // Comparing the whole record rules out a partly filled one.
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << fault;
        EXPECT_EQ(IO_Close(), 0u);
    }
}

TEST_F(IoSimTest, HostInformationBeforeOpenTouchesNoPort)
{
    IO_HostInfoRecord record = {9, 9, 9, 9};
    EXPECT_EQ(IO_GetHostInfo(&record), 0x803u);
    EXPECT_EQ(record.board_type, 9u);
    // The call gives up before selecting a CMOS index, so not even the write to port 0x70 appears.
    EXPECT_EQ(trace_lines(), Lines{});
}

}  // namespace
