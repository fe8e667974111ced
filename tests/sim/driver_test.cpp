// The simulated /dev/io_vbx driver and "/proc/cpuinfo", in one process: the
// test links libvbxsim.so ahead of the C library, so its open, ioctl, mmap
// and fopen are the ones called, and sets the board through the C API.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "io_vbx_driver.h"
#include "pbuf_vbx_driver.h"
#include "vme_vbx_driver.h"
#include "vbxsim_api.h"

namespace {

const char kBoard[] = R"(
[firmware]
id_offset = 0x1fe40
id = [1, 2, 31, 0]
[ports]
0x211 = 0x24
[cmos]
0x35 = 0x80
[tsi148]
0x010 = 0xfeb00004
0x11c = 0x80000042
[memory]
regions = [ { base = 0x10000000, size = 0x2000 } ]
)";

class Driver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vbxsim_load_text(kBoard, "board.toml"), 0) << vbxsim_last_error();
        fd_ = open(IO_VBX_DEVICE, O_RDWR);
        ASSERT_GE(fd_, 0) << std::strerror(errno);
        vbxsim_trace_clear();
    }
    void TearDown() override
    {
        if (fd_ >= 0)
            close(fd_);
    }

    int peek(uint32_t port, uint32_t size, uint32_t &data)
    {
        IO_PortRecord r = {port, 0xdeadbeef, size};
        int result = ioctl(fd_, IO_REQ_PEEK, &r);
        data = r.data;
        return result;
    }
    int poke(uint32_t port, uint32_t size, uint32_t data)
    {
        IO_PortRecord r = {port, data, size};
        return ioctl(fd_, IO_REQ_POKE, &r);
    }
    static std::string trace() { return vbxsim_trace(); }

    int fd_ = -1;
};

TEST_F(Driver, PortRequestsAndTheirTraceLines)
{
    uint32_t data = 0;
    ASSERT_EQ(poke(0xCF8, 4, 0x80030000), 0);
    ASSERT_EQ(peek(0x211, 1, data), 0);
    EXPECT_EQ(data, 0x24u);
    ASSERT_EQ(poke(0x70, 1, 0x35), 0);
    ASSERT_EQ(peek(0x71, 1, data), 0);
    EXPECT_EQ(data, 0x80u);
    EXPECT_EQ(trace(), "io poke address=0xcf8 size=4 data=0x80030000 -> ok\n"
                       "io peek address=0x211 size=1 -> data=0x24\n"
                       "io poke address=0x70 size=1 data=0x35 -> ok\n"
                       "io peek address=0x71 size=1 -> data=0x80\n");
}

// Bits that the board's hardware sets stay as they are under a write; the
// other bits of the port take the value written.
TEST_F(Driver, ReadOnlyBoardPortBitsIgnoreWrites)
{
    const struct {
        uint32_t port, written, after;
    } cases[] = {
        {0x31E, 0x00, 0xFF},  // slot ID: all the backplane's
        {0x212, 0x00, 0x03},  // PMC sites populated
        {0x210, 0x00, 0x07},  // hardware revision
        {0x211, 0x04, 0x04},  // control and status register 2: plain
    };
    for (const auto &c : cases) {
        uint32_t data = 0;
        ASSERT_EQ(poke(c.port, 1, c.written), 0);
        ASSERT_EQ(peek(c.port, 1, data), 0);
        EXPECT_EQ(data, c.after) << std::hex << c.port;
    }
}

TEST_F(Driver, BadRequestsFailWithAnErrorNumber)
{
    uint32_t data = 0;
    const struct {
        uint32_t port, size;
        int error;
    } cases[] = {
        {0x210, 3, EINVAL},    // no such access width
        {0x10000, 1, EINVAL},  // beyond the port space
        {0xFFFF, 2, EINVAL},   // runs past its end
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(peek(c.port, c.size, data), -1);
        EXPECT_EQ(errno, c.error) << c.port;
    }
    EXPECT_EQ(data, 0xdeadbeefu);  // the record is untouched
    errno = 0;
    EXPECT_EQ(ioctl(fd_, 0x7801, &data), -1);
    EXPECT_EQ(errno, ENOTTY);
    errno = 0;
    EXPECT_EQ(ioctl(fd_, IO_REQ_PEEK, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);

    // Each of them is a line of the trace.
    char missing_record[64];
    std::snprintf(missing_record, sizeof missing_record, "io request=0x%lx -> errno=EFAULT\n",
                  static_cast<unsigned long>(IO_REQ_PEEK));
    EXPECT_EQ(trace(), "io peek address=0x210 size=3 -> errno=EINVAL\n"
                       "io peek address=0x10000 size=1 -> errno=EINVAL\n"
                       "io peek address=0xffff size=2 -> errno=EINVAL\n"
                       "io request=0x7801 -> errno=ENOTTY\n" +
                           std::string(missing_record));
}

TEST_F(Driver, FaultsMakeRequestsFail)
{
    ASSERT_EQ(vbxsim_fault_set("port_read", "[0x211]"), 0) << vbxsim_last_error();
    ASSERT_EQ(vbxsim_fault_set("port_write", "[0x213]"), 0);
    ASSERT_EQ(vbxsim_fault_set("mmap", "[0xe0000]"), 0);
    uint32_t data = 0;
    EXPECT_EQ(peek(0x211, 1, data), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(peek(0x210, 4, data), -1);  // a wider read that covers the port
    EXPECT_EQ(poke(0x213, 1, 0), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(peek(0x212, 1, data), 0);
    EXPECT_EQ(mmap(nullptr, 0x20000, PROT_READ, MAP_SHARED, fd_, 0xE0000), MAP_FAILED);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(trace(), "io peek address=0x211 size=1 -> errno=EIO\n"
                       "io peek address=0x210 size=4 -> errno=EIO\n"
                       "io poke address=0x213 size=1 data=0x0 -> errno=EIO\n"
                       "io peek address=0x212 size=1 -> data=0xff\n"
                       "io mmap offset=0xe0000 length=0x20000 -> errno=EIO\n");

    // A listed address inside a mapping fails it, not only its first byte.
    ASSERT_EQ(vbxsim_fault_set("mmap", "[0x10001004]"), 0);
    errno = 0;
    EXPECT_EQ(mmap(nullptr, 0x2000, PROT_READ, MAP_SHARED, fd_, 0x10000000), MAP_FAILED);
    EXPECT_EQ(errno, EIO);
    void *below = mmap(nullptr, 0x1000, PROT_READ, MAP_SHARED, fd_, 0x10000000);
    EXPECT_NE(below, MAP_FAILED);
    munmap(below, 0x1000);

    ASSERT_EQ(vbxsim_fault_set("port_read", nullptr), 0);  // cleared again
    EXPECT_EQ(peek(0x211, 1, data), 0);

    ASSERT_EQ(vbxsim_fault_set("io_open", "\"ENOENT\""), 0);
    vbxsim_trace_clear();
    errno = 0;
    EXPECT_EQ(open(IO_VBX_DEVICE, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(trace(), "io open -> errno=ENOENT\n");

    EXPECT_EQ(vbxsim_fault_set("port_reed", "[1]"), -1);
    EXPECT_STREQ(vbxsim_last_error(), "unknown fault 'port_reed'");
}

TEST_F(Driver, BridgeBarMapsTheBlockAsStored)
{
    void *p = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0xFEB00000);
    ASSERT_NE(p, MAP_FAILED) << std::strerror(errno);
    auto *block = static_cast<volatile uint32_t *>(p);
    EXPECT_EQ(block[0], 0x014810E3u);          // devi_veni, as is
    EXPECT_EQ(block[0x11c / 4], 0x42000080u);  // otat0, byte-reversed
    block[0x13c / 4] = 0x41000080u;            // a plain store from the processor
    unsigned int value = 0;
    ASSERT_EQ(vbxsim_register_read(0x13c, &value), 0);
    EXPECT_EQ(value, 0x80000041u);
    ASSERT_EQ(vbxsim_register_write(0x100, 0x12345678), 0);
    EXPECT_EQ(block[0x100 / 4], 0x78563412u);
    block[0] = 0;  // a store the bridge ignores, as through its own node
    EXPECT_EQ(block[0], 0x014810E3u);
    EXPECT_EQ(munmap(p, 0x1000), 0);
    EXPECT_EQ(trace(),
              "io mmap offset=0xfeb00000 length=0x1000 -> ok\nio munmap length=0x1000 -> ok\n");
}

TEST_F(Driver, FirmwareAndRamMappings)
{
    void *fw = mmap(nullptr, 0x20000, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0xE0000);
    ASSERT_NE(fw, MAP_FAILED);
    const auto *bytes = static_cast<const unsigned char *>(fw);
    EXPECT_EQ(std::memcmp(bytes + 0x1fe40, "$ZIVOZAV\x01\x02\x1f\x00", 12), 0);
    EXPECT_EQ(bytes[0], 0xFF);  // erased flash
    munmap(fw, 0x20000);

    // RAM keeps what is written, for the next mapping too.
    void *ram = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0x10001000);
    ASSERT_NE(ram, MAP_FAILED);
    static_cast<volatile uint32_t *>(ram)[1] = 0xA5A5F00D;
    munmap(ram, 0x1000);
    ram = mmap(nullptr, 0x2000, PROT_READ, MAP_SHARED, fd_, 0x10000000);
    ASSERT_NE(ram, MAP_FAILED);
    EXPECT_EQ(static_cast<volatile uint32_t *>(ram)[0x1004 / 4], 0xA5A5F00Du);
    munmap(ram, 0x2000);

    const struct {
        off_t offset;
        size_t length;
        int error;
    } refused[] = {
        {0x5000000, 0x1000, ENXIO},   // nothing there
        {0x10001000, 0x2000, ENXIO},  // runs past the region
        {0xE0010, 0x10, EINVAL},      // not page-aligned
    };
    for (const auto &r : refused) {
        errno = 0;
        EXPECT_EQ(mmap(nullptr, r.length, PROT_READ, MAP_SHARED, fd_, r.offset), MAP_FAILED);
        EXPECT_EQ(errno, r.error) << std::hex << r.offset;
    }
}

TEST_F(Driver, CloseOfTheNodeIsTraced)
{
    int other = open("/dev/null", O_RDONLY);  // not a simulated node: passes through
    ASSERT_GE(other, 0);
    EXPECT_EQ(ioctl(other, IO_REQ_PEEK, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(other);
    EXPECT_EQ(close(fd_), 0);
    fd_ = -1;
    EXPECT_EQ(trace(), "io close -> ok\n");
}

TEST(Api, SettingsReachTheDriverAndResetRestoresTheBoard)
{
    ASSERT_EQ(vbxsim_load_text(kBoard, "board.toml"), 0);
    ASSERT_EQ(vbxsim_port_write(0x211, 0x04), 0);
    ASSERT_EQ(vbxsim_cmos_write(0x36, 0x25), 0);
    int fd = open(IO_VBX_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    IO_PortRecord r = {0x211, 0, 1};
    ASSERT_EQ(ioctl(fd, IO_REQ_PEEK, &r), 0);
    EXPECT_EQ(r.data, 0x04u);
    r = {0x70, 0x36, 1};
    ASSERT_EQ(ioctl(fd, IO_REQ_POKE, &r), 0);
    r = {0x71, 0, 1};
    ASSERT_EQ(ioctl(fd, IO_REQ_PEEK, &r), 0);
    EXPECT_EQ(r.data, 0x25u);
    close(fd);

    unsigned char byte = 0;
    ASSERT_EQ(vbxsim_reset(), 0);
    ASSERT_EQ(vbxsim_port_read(0x211, &byte), 0);
    EXPECT_EQ(byte, 0x24);
    ASSERT_EQ(vbxsim_cmos_read(0x36, &byte), 0);
    EXPECT_EQ(byte, 0x00);
    EXPECT_NE(std::string(vbxsim_show()).find("[ports]\n0x211 = 0x24\n"), std::string::npos);

    EXPECT_EQ(vbxsim_load_text("[ports]\n0x211 = 0x100\n", "bad.toml"), -1);
    EXPECT_STREQ(vbxsim_last_error(), "bad.toml:2: port value 0x100 is above 0xff");
    unsigned int value = 0;
    EXPECT_EQ(vbxsim_register_read(0x102, &value), -1);
    EXPECT_STREQ(vbxsim_last_error(), "register offset 0x102 is not a multiple of 4 up to 0xffc");
    EXPECT_EQ(vbxsim_port_write(0x10000, 1), -1);
    EXPECT_STREQ(vbxsim_last_error(), "port 0x10000 is above 0xffff");
}

// A trace line is one line whatever text a request carries.
TEST(Trace, TextFieldsStayOnTheirLine)
{
    ASSERT_EQ(vbxsim_load_text("", "empty.toml"), 0);
    int fd = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(fd, 0);
    vbxsim_trace_clear();
    PBUF_AllocRecord r{};
    r.size = 0x1000;
    std::strcpy(r.name, "a \"b\"\n\\c");
    ASSERT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), 0);
    EXPECT_EQ(std::string(vbxsim_trace()),
              "pbuf alloc size=0x1000 name=\"a \\x22b\\x22\\x0a\\x5cc\" -> handle=0x0 "
              "physical=0x40000000 "
              "actual_size=0x1000\n");
    close(fd);
}

// A request whose record the program placed in its mapping of the register
// block: the driver writes its answer there while it holds the board's
// lock, the write faults into the store trap, and the trap's store takes
// the same lock again in the same thread. The answer lands, nothing waits.
TEST(StoreTrap, ADriversAnswerIntoTheMappedBlockIsStoredUnderItsLock)
{
    ASSERT_EQ(vbxsim_load_text("", "empty.toml"), 0);
    const int vme = open(VME_VBX_DEVICE, O_RDWR);
    const int pbuf = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(vme, 0);
    ASSERT_GE(pbuf, 0);
    void *block = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, vme, 0);
    ASSERT_NE(block, MAP_FAILED);
    // The record over dsau0.. (plain registers), its size 0x1000 as the
    // block holds it: offsets from 0x100 on are byte-reversed.
    constexpr unsigned kRecord = 0x520;
    ASSERT_EQ(vbxsim_register_write(kRecord, __builtin_bswap32(0x1000)), 0);
    auto *record = reinterpret_cast<PBUF_AllocRecord *>(static_cast<uint8_t *>(block) + kRecord);
    ASSERT_EQ(ioctl(pbuf, PBUF_REQ_ALLOC, record), 0);
    EXPECT_EQ(record->size, 0x1000u);
    EXPECT_EQ(record->actual_size, 0x1000u);
    EXPECT_EQ(record->physical, 0x40000000u);
    munmap(block, 0x1000);
    close(pbuf);
    close(vme);
}

// The register image's address space is bits 6:4 of crgat, as in gcsrat:
// A24 and A32 answer their cycles, the A64 code 4 and the undefined codes
// answer none.
TEST(VmeBus, ImageAddressSpaceIsBits6To4OfCrgat)
{
    const struct {
        unsigned int crgat, am;
        bool answers;
    } cases[] = {
        {0x95, VME_AM_A24, true},  {0xA5, VME_AM_A32, true},  {0xA5, VME_AM_A24, false},
        {0xC5, VME_AM_A32, false},  // A64
        {0xD5, VME_AM_A24, false}, {0xE5, VME_AM_A32, false}, {0xB5, VME_AM_A32, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.crgat);
        ASSERT_EQ(vbxsim_load_text("[tsi148]\n0x410 = 0x10000\n", "image.toml"), 0);
        ASSERT_EQ(vbxsim_register_write(0x414, c.crgat), 0);
        int fd = open(VME_VBX_DEVICE, O_RDWR);
        ASSERT_GE(fd, 0);
        VME_MasterMapRecord window = {0x10000, 0x1000, c.am, 0, -1};
        ASSERT_EQ(ioctl(fd, VME_REQ_MASTER_MAP, &window), 0);
        VME_SafeRecord cycle = {window.handle, 0, 0};
        EXPECT_EQ(ioctl(fd, VME_REQ_READ, &cycle) == 0, c.answers);
        if (c.answers) {
            EXPECT_EQ(cycle.data, 0x014810E3u);  // devi_veni, as a plain load gives it
        }
        close(fd);
    }
}

// The simulated "/proc/cpuinfo", read as the time-stamp library reads it.
std::string cpuinfo()
{
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (!f)
        return std::string("fopen: ") + std::strerror(errno);
    std::string text;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, f))
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST(Cpuinfo, TheBoardSaysWhatTheFileHolds)
{
    ASSERT_EQ(vbxsim_load_text("[cpu]\nmhz = \"2400.000\"\n", "cpu.toml"), 0);
    std::string text = cpuinfo();
    EXPECT_NE(text.find("\ncpu MHz\t\t: 2400.000\n"), std::string::npos) << text;
    float mhz = 0;
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    ASSERT_NE(f, nullptr);
    char word[64];
    while (std::fscanf(f, "%63s", word) == 1 && std::strcmp(word, "MHz") != 0) {
    }
    EXPECT_EQ(std::fscanf(f, " : %f", &mhz), 1);
    std::fclose(f);
    EXPECT_EQ(mhz, 2400.0f);

    ASSERT_EQ(vbxsim_load_text("[cpu]\ntext = \"cpu MHz : 1.5\\n\"\n", "cpu.toml"), 0);
    EXPECT_EQ(cpuinfo(), "cpu MHz : 1.5\n");

    ASSERT_EQ(vbxsim_load_text("[cpu]\nmissing = true\n", "cpu.toml"), 0);
    EXPECT_EQ(cpuinfo(), "fopen: No such file or directory");
    errno = 0;
    EXPECT_EQ(open("/proc/cpuinfo", O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);

    ASSERT_EQ(vbxsim_load_text("", "empty.toml"), 0);  // no [cpu]: the real file
    EXPECT_EQ(cpuinfo().rfind("fopen:", 0), std::string::npos);
}

}  // namespace
