// libio_vbx against the real driver on the guest's emulated PC: every
// answer is held against what the kernel itself shows through sysfs,
// /dev/port and /dev/mem.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "board_constants.h"
#include "io_vbx.h"
#include "io_vbx_driver.h"
#include "sysfs.h"

namespace {

// Calls the library as a program would and checks its answers against a second, independent view
// of the same hardware. The fixture opens the library around each test, and link() turns a device
// found in sysfs into a handle for the configuration calls. A handle is good only until it is
// unlinked, and results come back as return codes with 0 for success. Tests that write to a device
// register use one that tolerates it and put the old value back.
constexpr uint32_t kIntel = 0x8086;
constexpr uint32_t kHostBridge = 0x1237;
constexpr unsigned int kTableFull = IO_VBX_ERR_TABLE_FULL;
constexpr unsigned int kNoDevice = IO_VBX_ERR_NO_DEVICE;
constexpr unsigned int kBadHandle = IO_VBX_ERR_BAD_HANDLE;
// Must agree with the driver's limit: MissingDevicesAndAFullTable expects exactly this many links
// to succeed and the next to fail.
constexpr int kLinksPerFile = 16;

class IoDriver : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(IO_Open(), 0u); }
    void TearDown() override { EXPECT_EQ(IO_Close(), 0u); }

    // The occurrence tells devices with equal identifiers apart and counts from 1. After a failed
    // link the test carries on with handle 0, unless the library stored another.
    unsigned int link(const SysfsDevice &d)
    {
        unsigned int handle = 0;
        EXPECT_EQ(IO_PCIDeviceLink(d.vendor, d.device, d.occurrence, &handle), 0u) << d.path;
        return handle;
    }
};

TEST_F(IoDriver, OpensCountedAndCloses)
{
    // SetUp has already opened once, so this is the second opening. The close below takes the
    // count from 2 to 1, and TearDown's close ends it.
    EXPECT_EQ(IO_Open(), 0u);
    EXPECT_EQ(IO_Close(), 0u);
    unsigned char value = 0;
    EXPECT_EQ(IO_IOPeekUChar(0x80, &value), 0u) << "still open after the inner close";
}

// CMOS status bytes 0x0B and 0x0D and the configuration bytes 0x10-0x3F
// hold still while they are read, unlike the clock, the update flag of 0x0A
// and 0x0C, which a read clears.
TEST_F(IoDriver, CmosBytesAgreeWithDevPort)
{
    // Starting at 0x0B leaves out the clock and the update flag. 0x0E and 0x0F are skipped as they
    // lie outside the two groups named above.
    for (unsigned char index = 0x0B; index < 0x40; ++index) {
        if (index == 0x0C || index == 0x0E || index == 0x0F)
            continue;
        unsigned char ours = 0;
        // A CMOS byte takes two steps: the index port selects it, then the data port delivers it.
        // Anything that selects another index in between would spoil the reading.
        ASSERT_EQ(IO_IOPokeUChar(kCmosIndexPort, index), 0u);
        ASSERT_EQ(IO_IOPeekUChar(kCmosDataPort, &ours), 0u);
        uint8_t kernels = 0;
        // The index is selected anew, so the kernel's reading does not depend on what the
        // library's left selected. The read runs only if that write succeeded.
        ASSERT_TRUE(dev_port_write(kCmosIndexPort, index) && dev_port_read(kCmosDataPort, kernels));
        EXPECT_EQ(ours, kernels) << "CMOS byte 0x" << std::hex << int(index);
    }
}

// The configuration mechanism's data port shows the host bridge's
// identification word in each width: this checks 2- and 4-byte port
// accesses, which /dev/port (bytes only) cannot.
TEST_F(IoDriver, PortWidthsReadTheHostBridgeIdentification)
{
    // With only the enable bit set, bus, device, function and register are all 0, which selects
    // the host bridge's first configuration word.
    ASSERT_EQ(IO_IOPokeUInt(kPciAddressPort, kPciConfigEnable), 0u);
    unsigned int word = 0;
    unsigned short half = 0;
    unsigned char byte = 0;
    EXPECT_EQ(IO_IOPeekUInt(kPciDataPort, &word), 0u);
    // 0x1237 << 16 | 0x8086 gives 0x12378086.
    EXPECT_EQ(word, kHostBridge << 16 | kIntel);
    // The bytes are in little-endian order, so data port + 2 shows the upper half, 0x1237, and
    // data port + 1 the second byte, 0x80.
    EXPECT_EQ(IO_IOPeekUShort(kPciDataPort + 2, &half), 0u);
    EXPECT_EQ(half, kHostBridge);
    EXPECT_EQ(IO_IOPeekUChar(kPciDataPort + 1, &byte), 0u);
    EXPECT_EQ(byte, kIntel >> 8);
}

// Every device the kernel knows: linked by its identifiers and
// occurrence, described and read in every width as sysfs shows it.
TEST_F(IoDriver, EveryDeviceAgreesWithSysfs)
{
    const std::vector<SysfsDevice> devices = pci_devices();
    // Guards against an empty or nearly empty list, with which the loop would pass without
    // checking anything.
    ASSERT_GE(devices.size(), 2u);
    ASSERT_NE(find_device(kIntel, kHostBridge), nullptr);
    for (const SysfsDevice &d : devices) {
        SCOPED_TRACE(d.path);
        const unsigned int handle = link(d);
        IO_PCIInfoRecord info;
        // The filler makes a field the call leaves unwritten stand out, where a zeroed record
        // could match an expected 0 by chance.
        std::memset(&info, 0xA5, sizeof info);
        ASSERT_EQ(IO_PCIDeviceInfo(handle, &info), 0u);
        EXPECT_EQ(info.handle, handle);
        EXPECT_EQ(info.vendor_id, d.vendor);
        EXPECT_EQ(info.device_id, d.device);
        EXPECT_EQ(info.bus, d.bus);
        EXPECT_EQ(info.device, d.slot);
        EXPECT_EQ(info.function, d.function);
        // The class code takes the upper 24 bits and the revision the lowest 8, so 0x06000002
        // gives class 0x060000.
        EXPECT_EQ(info.class_revision >> 8, d.class_code);
        // Keeps the direct indexing below in bounds: the last BAR occupies bytes 0x24 to 0x27.
        ASSERT_GE(d.config.size(), 64u);
        for (int i = 0; i < 6; ++i) {
            uint32_t bar = 0;
            std::memcpy(&bar, &d.config[0x10 + 4 * i], 4);
            EXPECT_EQ(info.bar[i], bar) << "BAR " << i;
            EXPECT_EQ(info.bar_size[i], d.resource_sizes[i]) << "BAR " << i;
        }
        // The bound is what sysfs delivered for this device, so only bytes the kernel showed are
        // compared. Wider reads are made only at multiples of their width, as the driver refuses
        // others.
        for (unsigned int offset = 0; offset < d.config.size(); ++offset) {
            unsigned char byte = 0;
            ASSERT_EQ(IO_PCIConfigReadUChar(handle, offset, &byte), 0u);
            EXPECT_EQ(byte, d.config[offset]) << "byte 0x" << std::hex << offset;
            if (offset % 2 == 0) {
                unsigned short half = 0;
                ASSERT_EQ(IO_PCIConfigReadUShort(handle, offset, &half), 0u);
                // The expected half is put together low byte first: 0x86 | 0x80 << 8 = 0x8086.
                EXPECT_EQ(half, d.config[offset] | d.config[offset + 1] << 8)
                    << "half 0x" << std::hex << offset;
            }
            if (offset % 4 == 0) {
                unsigned int word = 0;
                uint32_t expected = 0;
                std::memcpy(&expected, &d.config[offset], 4);
                ASSERT_EQ(IO_PCIConfigReadUInt(handle, offset, &word), 0u);
                EXPECT_EQ(word, expected) << "word 0x" << std::hex << offset;
            }
        }
        // Unlinking in each round keeps the sweep to one link at a time, so a machine with more
        // than 16 devices does not fill the table.
        EXPECT_EQ(IO_PCIDeviceUnlink(handle), 0u);
        // What was compared, for the log.
        std::printf("%s %04x:%04x #%u handle %u: class %06x, %zu configuration bytes in 1, 2 "
                    "and 4 byte reads, BAR sizes %x %x %x %x %x %x\n",
                    d.path.c_str() + d.path.rfind('/') + 1, d.vendor, d.device, d.occurrence,
                    handle, info.class_revision >> 8, d.config.size(), info.bar_size[0],
                    info.bar_size[1], info.bar_size[2], info.bar_size[3], info.bar_size[4],
                    info.bar_size[5]);
    }
}

// The cache line size register holds what is written and means nothing to
// an emulated device; the original value goes back afterwards.
TEST_F(IoDriver, ConfigurationWritesReadBack)
{
    const SysfsDevice *d = find_device(kIntel, kHostBridge);
    ASSERT_NE(d, nullptr);
    const unsigned int handle = link(*d);
    unsigned char original = 0;
    ASSERT_EQ(IO_PCIConfigReadUChar(handle, 0x0C, &original), 0u);
    // Of two different values at least one differs from the original, so a write that did nothing
    // cannot pass both rounds.
    for (unsigned char value : {0x10, 0x08}) {
        ASSERT_EQ(IO_PCIConfigWriteUChar(handle, 0x0C, value), 0u);
        unsigned char back = 0;
        EXPECT_EQ(IO_PCIConfigReadUChar(handle, 0x0C, &back), 0u);
        EXPECT_EQ(back, value);
    }
    unsigned short both = 0;
    ASSERT_EQ(IO_PCIConfigReadUShort(handle, 0x0C, &both), 0u);
    // A 2-byte write at 0x0C also covers the neighbouring register at 0x0D. Its byte, the upper
    // half, is written back as read, and only the lower one becomes 0x20.
    ASSERT_EQ(IO_PCIConfigWriteUShort(handle, 0x0C, (both & 0xff00) | 0x20), 0u);
    unsigned char back = 0;
    EXPECT_EQ(IO_PCIConfigReadUChar(handle, 0x0C, &back), 0u);
    EXPECT_EQ(back, 0x20);
    EXPECT_EQ(IO_PCIConfigWriteUChar(handle, 0x0C, original), 0u);
    EXPECT_EQ(IO_PCIDeviceUnlink(handle), 0u);
}

TEST_F(IoDriver, UnlinkedHandleIsRefused)
{
    const unsigned int handle = link(*find_device(kIntel, kHostBridge));
    ASSERT_EQ(IO_PCIDeviceUnlink(handle), 0u);
    // A recognisable value shows that the refused read leaves the caller's variable alone.
    unsigned int word = 0x12345678;
    IO_PCIInfoRecord info{};
    EXPECT_EQ(IO_PCIConfigReadUInt(handle, 0, &word), kBadHandle);
    EXPECT_EQ(word, 0x12345678u);
    EXPECT_EQ(IO_PCIConfigWriteUChar(handle, 0x0C, 0), kBadHandle);
    EXPECT_EQ(IO_PCIDeviceInfo(handle, &info), kBadHandle);
    EXPECT_EQ(IO_PCIDeviceUnlink(handle), kBadHandle);
}

TEST_F(IoDriver, MissingDevicesAndAFullTable)
{
    unsigned int handle = 0;
    const SysfsDevice *bridge = find_device(kIntel, kHostBridge);
    EXPECT_EQ(IO_PCIDeviceLink(kIntel, 0xFFFF, 1, &handle), kNoDevice);
    // The bridge exists once, so asking for its second occurrence finds nothing although the
    // identifiers are right.
    EXPECT_EQ(IO_PCIDeviceLink(kIntel, kHostBridge, 2, &handle), kNoDevice);
    // Identifiers wider than 16 bits are no wildcard.
    EXPECT_EQ(IO_PCIDeviceLink(0xFFFFFFFF, 0xFFFFFFFF, 1, &handle), kNoDevice);
    // No failed link has touched the output variable.
    EXPECT_EQ(handle, 0u);

    std::vector<unsigned int> handles;
    // The same device may be linked repeatedly, and each link takes its own place in the table.
    for (int i = 0; i < kLinksPerFile; ++i)
        handles.push_back(link(*bridge));
    // The device exists and was just linked, so only the full table can be the reason for this
    // refusal.
    EXPECT_EQ(IO_PCIDeviceLink(kIntel, kHostBridge, 1, &handle), kTableFull);
    for (unsigned int h : handles)
        EXPECT_EQ(IO_PCIDeviceUnlink(h), 0u);
    // This counter spans all open files, so zero also requires that no other process holds a link
    // meanwhile.
    EXPECT_EQ(misc_attribute("io_vbx", "links"), 0);
}

// The firmware window, mapped as busprobe maps it.
TEST_F(IoDriver, FirmwareWindowAgreesWithDevMem)
{
    const std::vector<uint8_t> kernels = dev_mem_read(kFirmwareBase, kFirmwareSize);
    ASSERT_EQ(kernels.size(), kFirmwareSize);
    unsigned long long address = 0;
    ASSERT_EQ(IO_PCIMemMap(kFirmwareBase, kFirmwareSize, &address), 0u);
    // The mapping's address comes back as an integer. Through volatile, each byte is really loaded
    // from the mapping.
    const auto *ours = reinterpret_cast<const volatile uint8_t *>(address);
    // Differences are counted and checked once, so a wrong mapping gives one failure and not one
    // for each byte.
    size_t differing = 0;
    for (size_t i = 0; i < kFirmwareSize; ++i)
        differing += ours[i] != kernels[i];
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(IO_PCIMemUnmap(address, kFirmwareSize), 0u);
}

}  // namespace
