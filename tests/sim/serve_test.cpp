// The virtual board as QEMU's PCI proxy device reaches it: a fake proxy on
// one end of a socket pair, the simulator serving its board on the other,
// in one process (libvbxsim.so linked ahead of the C library).
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vbxsim_api.h"

namespace {

// A board with its register block at 0xfeb00000, A32 slave memory at
// 0x08000000, the bridge's register image at A24 0x100000 (crgat:
// enabled, A24) and two vectors to come.
const char kBoard[] = R"(
[tsi148]
0x000 = 0x014810e3
0x008 = 0x06800001
0x010 = 0xfeb00004
0x410 = 0x00100000
0x414 = 0x00000090
[vme]
slaves = [ { space = "A32", base = 0x08000000, size = 0x10000 } ]
interrupts = [ 0x82, 0x83 ]
)";

constexpr uint64_t kBar0 = 0xfeb00000;
constexpr uint32_t int_level(unsigned level)  // the VMEbus level's bit of inten, inteo, ints
{
    return 1u << level;
}
constexpr uint64_t kAperture = 0xc0000000;

// The proxy's commands and payloads, as QEMU lays them out.
enum : int32_t { kSync = 0, kRet, kConfigWrite, kConfigRead, kBarWrite, kBarRead, kIrqfd, kReset };
struct Header {
    int32_t command;
    uint32_t padding;
    uint64_t size;
};
struct Config {
    uint32_t address, value;
    int32_t length;
};
struct Bar {
    uint64_t address, value;
    uint32_t size;
    uint8_t memory, padding[3];
};

int open_descriptors()
{
    int count = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (dirent *e = readdir(dir))
        count += e->d_name[0] != '.';
    closedir(dir);
    return count;
}

class Serve : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vbxsim_load_text(kBoard, "board.toml"), 0) << vbxsim_last_error();
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        peer_ = pair[0];
        served_ = pair[1];
        server_ = std::thread([this] { result_ = vbxsim_serve_qemu(served_); });
    }
    void TearDown() override
    {
        if (server_.joinable())
            finish();
        close(served_);
    }

    // Close the proxy's end; the serving loop's result.
    int finish()
    {
        close(peer_);
        server_.join();
        return result_;
    }

    void send_message(int32_t command, const void *payload, uint64_t size,
                      const std::vector<int> &fds = {}, uint64_t claimed_size = UINT64_MAX)
    {
        Header h{command, 0, claimed_size == UINT64_MAX ? size : claimed_size};
        std::vector<uint8_t> bytes(sizeof h + size);
        std::memcpy(bytes.data(), &h, sizeof h);
        if (size)
            std::memcpy(bytes.data() + sizeof h, payload, size);
        iovec io{bytes.data(), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 16)] = {};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        if (!fds.empty()) {
            m.msg_control = control;
            m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr *c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        ASSERT_EQ(sendmsg(peer_, &m, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    uint64_t await_reply()
    {
        struct {
            Header h;
            uint64_t value;
        } r{};
        EXPECT_EQ(recv(peer_, &r, sizeof r, MSG_WAITALL), static_cast<ssize_t>(sizeof r));
        EXPECT_EQ(r.h.command, kRet);
        EXPECT_EQ(r.h.size, 8u);
        return r.value;
    }

    uint32_t config_read(uint32_t address, int32_t length)
    {
        Config c{address, 0, length};
        send_message(kConfigRead, &c, sizeof c);
        return static_cast<uint32_t>(await_reply());
    }
    void config_write(uint32_t address, uint32_t value, int32_t length)
    {
        Config c{address, value, length};
        send_message(kConfigWrite, &c, sizeof c);
        await_reply();
    }
    uint64_t bar_read(uint64_t address, uint32_t size, uint8_t memory = 1)
    {
        Bar b{address, 0, size, memory, {}};
        send_message(kBarRead, &b, sizeof b);
        return await_reply();
    }
    void bar_write(uint64_t address, uint64_t value, uint32_t size)
    {
        Bar b{address, value, size, 1, {}};
        send_message(kBarWrite, &b, sizeof b);
        await_reply();
    }

    // The size the proxy gives a BAR: all ones written, read back, the
    // original value put back, as QEMU's proxy probes offsets 0x10-0x28.
    uint32_t probe_bar(uint32_t offset)
    {
        const uint32_t original = config_read(offset, 4);
        config_write(offset, 0xffffffff, 4);
        const uint32_t sized = config_read(offset, 4);
        config_write(offset, original, 4);
        EXPECT_EQ(config_read(offset, 4), original) << std::hex << offset;
        return ~(sized & 0xfffffff0u) + 1;
    }

    uint32_t reg(unsigned int offset)
    {
        unsigned int value = 0;
        EXPECT_EQ(vbxsim_register_read(offset, &value), 0);
        return value;
    }

    int peer_ = -1, served_ = -1;
    int result_ = -2;
    std::thread server_;
};

TEST_F(Serve, ConfigurationSpaceIsTheBridgesAndTheProbeFindsTwoMemoryBars)
{
    EXPECT_EQ(config_read(0x00, 2), 0x10e3u);
    EXPECT_EQ(config_read(0x02, 2), 0x0148u);
    EXPECT_EQ(config_read(0x0a, 2), 0x0680u);  // class: bridge, other
    EXPECT_EQ(config_read(0x08, 1), 0x01u);    // revision
    EXPECT_EQ(config_read(0x00, 4), reg(0x000));

    struct Case {
        uint32_t offset, size;
    };
    // 0x14 is the upper word of the 64-bit BAR0: the proxy takes every BAR
    // for 32 bits and so sizes it as 16 bytes, which nothing answers.
    const Case cases[] = {{0x10, 0x1000}, {0x14, 0x10}, {0x18, 0x1000000}, {0x1c, 0},
                          {0x20, 0},      {0x24, 0},    {0x28, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(probe_bar(c.offset), c.size) << std::hex << c.offset;
    EXPECT_EQ(config_read(0x10, 4) & 0xf, 0x4u);  // 64-bit memory BAR
    EXPECT_EQ(config_read(0x18, 4) & 0xf, 0x0u);  // 32-bit memory BAR

    // The guest places the BARs; the model's mbarl follows.
    config_write(0x10, 0xfe000000, 4);
    EXPECT_EQ(reg(0x010), 0xfe000004u);
    config_write(0x18, 0x12345678, 4);
    EXPECT_EQ(config_read(0x18, 4), 0x12000000u);
    EXPECT_EQ(reg(0x018), 0u);  // the aperture BAR is the virtual board's, not the chip's
    EXPECT_EQ(finish(), 0);
}

TEST_F(Serve, RegisterBlockLoadsAreThePlainBlockAndStoresTakeTheAccessRules)
{
    // Below 0x100 the block is in the processor's order, above it byte-reversed.
    EXPECT_EQ(bar_read(kBar0, 4), 0x014810e3u);
    EXPECT_EQ(bar_read(kBar0 + 2, 2), 0x0148u);
    EXPECT_EQ(bar_read(kBar0, 8), 0x00000000014810e3ull | (uint64_t{reg(4)} << 32));
    EXPECT_EQ(bar_read(kBar0 + 0x414, 4), __builtin_bswap32(0x90));

    // devi_veni is read-only; a stored otsal0 lands decoded.
    bar_write(kBar0, 0x12345678, 4);
    EXPECT_EQ(reg(0x000), 0x014810e3u);
    bar_write(kBar0 + 0x104, __builtin_bswap32(0x8001abcd), 4);
    EXPECT_EQ(reg(0x104), 0x8001abcdu);
    bar_write(kBar0 + 0x104, 0x3412, 2);  // the first two bytes hold the upper half
    EXPECT_EQ(reg(0x104), 0x1234abcdu);

    // Outside the block and I/O accesses: all ones, nothing stored.
    EXPECT_EQ(bar_read(kBar0 + 0x1000, 4), 0xffffffffu);
    EXPECT_EQ(bar_read(kBar0 + 0xffc, 8), ~uint64_t{0});  // would run past the block
    EXPECT_EQ(bar_read(kBar0, 4, 0), 0xffffffffu);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Serve, ApertureReachesTheBusThroughAnOutboundWindowAndCapturesBusErrors)
{
    config_write(0x18, kAperture, 4);
    // Window 2: PCI 0xc0000000-0xc001ffff to A32 0x08000000, then enabled.
    const uint32_t w = 0x100 + 2 * 0x20;
    const auto store = [&](uint32_t offset, uint32_t value) {
        bar_write(kBar0 + offset, __builtin_bswap32(value), 4);
    };
    store(w + 0x04, 0xc0000000);                     // otsal
    store(w + 0x0c, 0xc0010000);                     // oteal
    store(w + 0x10, 0xffffffff);                     // otofu
    store(w + 0x14, 0x48000000);                     // otofl: VMEbus = PCI + 0xffffffff48000000
    EXPECT_EQ(bar_read(kAperture, 4), 0xffffffffu);  // not enabled yet: nobody answers
    EXPECT_EQ(reg(0x268), 0u);
    store(w + 0x1c, 0x80000042);  // otat: enabled, D32, A32

    bar_write(kAperture + 0x10, 0x1122334455667788ull, 8);
    EXPECT_EQ(bar_read(kAperture + 0x10, 8), 0x1122334455667788ull);
    EXPECT_EQ(bar_read(kAperture + 0x13, 1), 0x55u);
    EXPECT_EQ(reg(0x268), 0u);

    // The slave memory ends at 0x08010000; the window's second block has none.
    EXPECT_EQ(bar_read(kAperture + 0x10004, 4), 0xffffffffu);
    EXPECT_EQ(reg(0x264), 0x08010004u);                 // veal
    EXPECT_EQ(reg(0x268), 0x800cc000u | (0x09u << 8));  // held, BERR, LWORD, DS1, DS0, AM 0x09
    bar_write(kAperture + 0x10005, 0xab, 1);            // a further one while held
    EXPECT_EQ(reg(0x268) & 0xc0000000u, 0xc0000000u);
    // Past the window's end and past the aperture nothing answers at all.
    EXPECT_EQ(bar_read(kAperture + 0x20000, 4), 0xffffffffu);
    EXPECT_EQ(bar_read(kAperture + 0x1000000, 4), 0xffffffffu);

    // Re-armed through BAR0, as the guest's store does it.
    store(0x268, 1u << 29);
    EXPECT_EQ(reg(0x268), 0u);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Serve, StoresThroughTheApertureToTheRegisterImageTakeTheAccessRules)
{
    config_write(0x18, kAperture, 4);
    // Window 0: PCI 0xc0000000-0xc000ffff to A24 0x100000 (the register image).
    bar_write(kBar0 + 0x104, __builtin_bswap32(0xc0000000), 4);
    bar_write(kBar0 + 0x10c, __builtin_bswap32(0xc0000000), 4);
    bar_write(kBar0 + 0x110, __builtin_bswap32(0xffffffff), 4);
    bar_write(kBar0 + 0x114, __builtin_bswap32(0x40100000), 4);
    bar_write(kBar0 + 0x11c, __builtin_bswap32(0x80000041), 4);
    EXPECT_EQ(bar_read(kAperture, 4), 0x014810e3u);  // the image's devi_veni
    bar_write(kAperture, 0, 4);
    EXPECT_EQ(reg(0x000), 0x014810e3u);
    bar_write(kAperture + 0x124, __builtin_bswap32(0x12340000), 4);  // otsal1 through the image
    EXPECT_EQ(reg(0x124), 0x12340000u);
    EXPECT_EQ(finish(), 0);
}

TEST_F(Serve, RamSectionsAndInterruptEventsAreTakenWithoutReplyAndTheirDescriptorsClosed)
{
    const int before = open_descriptors();
    int memory = memfd_create("ram", MFD_CLOEXEC);
    int events[2] = {eventfd(0, EFD_CLOEXEC), eventfd(0, EFD_CLOEXEC)};
    uint8_t sysmem[192] = {};
    send_message(kSync, sysmem, sizeof sysmem, {memory});
    send_message(kIrqfd, nullptr, 0, {events[0], events[1]});
    // A second pair replaces the first, which is closed.
    send_message(kIrqfd, nullptr, 0, {events[0], events[1]});
    close(memory);
    close(events[0]);
    close(events[1]);
    send_message(kReset, nullptr, 0);
    EXPECT_EQ(await_reply(), 0u);
    // The next reply is this read's: nothing answered the three above.
    EXPECT_EQ(config_read(0x00, 2), 0x10e3u);
    EXPECT_EQ(open_descriptors(), before + 2);  // the interrupt events, held while served
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(open_descriptors(), before - 1);  // and the socket's end, closed by finish
}

// The proxy's two eventfds, as QEMU hands them over: KVM's irqfd, which
// asserts the guest's interrupt, and the resample event KVM signals at
// the guest's end of interrupt.
class ServeInterrupts : public Serve {
protected:
    void SetUp() override
    {
        Serve::SetUp();
        irq_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        resample_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        send_message(kIrqfd, nullptr, 0, {irq_, resample_});
    }
    void TearDown() override
    {
        Serve::TearDown();
        close(irq_);
        close(resample_);
    }

    // Events on the irqfd since the last look: waits for the first up to
    // `patience_ms`, after one round trip that has the server done with
    // whatever came before.
    uint64_t irq_events(int patience_ms = 0)
    {
        config_read(0x00, 4);
        pollfd p{irq_, POLLIN, 0};
        if (poll(&p, 1, patience_ms) != 1)
            return 0;
        uint64_t count = 0;
        EXPECT_EQ(read(irq_, &count, sizeof count), 8);
        return count;
    }
    // The guest's end of interrupt; back once the server has taken it.
    void end_of_interrupt()
    {
        const uint64_t one = 1;
        ASSERT_EQ(write(resample_, &one, sizeof one), 8);
        for (int i = 0; i < 2000; ++i) {
            pollfd p{resample_, POLLIN, 0};
            if (poll(&p, 1, 0) == 0)
                return;
            usleep(1000);
        }
        ADD_FAILURE() << "the resample event was not taken";
    }
    bool status_shows_interrupt() { return config_read(0x06, 2) & (1u << 3); }
    void store(uint32_t offset, uint32_t value)
    {
        bar_write(kBar0 + offset, __builtin_bswap32(value), 4);
    }

    int irq_ = -1, resample_ = -1;
};

TEST_F(ServeInterrupts, TheLineGoesUpAsALevelOverTheEdgeOfTheIrqfd)
{
    // What the guest's generic PCI driver checks: pin INTA, Interrupt
    // Disable writable.
    EXPECT_EQ(config_read(0x3d, 1), 1u);
    const uint32_t command = config_read(0x04, 2);
    config_write(0x04, command | (1u << 10), 2);
    EXPECT_EQ(config_read(0x04, 2), command | (1u << 10));
    config_write(0x04, command, 2);
    EXPECT_EQ(config_read(0x04, 2), command);

    // VMEbus error enabled in ints but not out onto PCI: no line yet.
    store(0x448, 1u << 12);  // inten
    ASSERT_EQ(vbxsim_register_raise(0x450, 1u << 12), 0);
    EXPECT_EQ(irq_events(), 0u);
    EXPECT_FALSE(status_shows_interrupt());
    store(0x44c, 1u << 12);  // inteo: now the line is up
    EXPECT_EQ(irq_events(2000), 1u);
    EXPECT_TRUE(status_shows_interrupt());
    EXPECT_EQ(reg(0x004) & (1u << 19), 0u);  // shown, not stored in the model
    // A level: no further event while it stays up, one at each end of
    // interrupt that finds it still up.
    EXPECT_EQ(irq_events(), 0u);
    end_of_interrupt();
    EXPECT_EQ(irq_events(2000), 1u);

    // Interrupt Disable holds the line off, the status still shows it; the
    // line comes back when it is cleared.
    config_write(0x04, command | (1u << 10), 2);
    end_of_interrupt();
    EXPECT_EQ(irq_events(), 0u);
    EXPECT_TRUE(status_shows_interrupt());
    config_write(0x04, command, 2);
    EXPECT_EQ(irq_events(2000), 1u);

    // Cleared through intc: down, and an end of interrupt sends nothing.
    store(0x454, 1u << 12);
    EXPECT_FALSE(status_shows_interrupt());
    end_of_interrupt();
    EXPECT_EQ(irq_events(), 0u);
    EXPECT_EQ(finish(), 0);
}

TEST_F(ServeInterrupts, TheAcknowledgeOfALevelTakesTheListsVectorsInOrder)
{
    store(0x448, int_level(3) | int_level(5));  // inten
    store(0x44c, int_level(5));                 // inteo
    // A byte load of VIACK5 at offset 3, as the peer driver makes it.
    EXPECT_EQ(bar_read(kBar0 + 0x214 + 3, 1), 0x82u);
    EXPECT_EQ(reg(0x450), int_level(5));
    EXPECT_EQ(irq_events(2000), 1u);
    store(0x454, int_level(5));
    EXPECT_EQ(reg(0x450), 0u);
    // A 32-bit load of VIACK3: the vector in the low byte of the value.
    EXPECT_EQ(__builtin_bswap32(static_cast<uint32_t>(bar_read(kBar0 + 0x20c, 4))), 0x83u);
    EXPECT_EQ(reg(0x450), int_level(3));
    EXPECT_EQ(irq_events(), 0u);  // level 3 is not let out onto PCI
    // The list is used up: nobody answers, nothing set; the block holds 0 there.
    store(0x454, int_level(3));
    EXPECT_EQ(bar_read(kBar0 + 0x204, 4), 0u);
    EXPECT_EQ(reg(0x450), 0u);
    EXPECT_EQ(reg(0x204), 0u);
    EXPECT_EQ(finish(), 0);
}

// Messages a proxy must not send: each ends the connection with a reason,
// leaves the board as it was and keeps none of the descriptors it brought.
TEST_F(Serve, MalformedMessagesEndTheConnectionAndLeaveTheBoardAlone)
{
    TearDown();
    struct Case {
        const char *name;
        int32_t command;
        std::vector<uint8_t> payload;
        uint64_t claimed_size;  // UINT64_MAX: the payload's size
        int fds;
    };
    const Config cfg_wide{0xfe, 0, 4}, cfg_three{0x10, 0xffffffff, 3};
    const Bar bar_three{kBar0, 0, 3, 1, {}}, bar_wrap{~uint64_t{0} - 1, 0, 4, 1, {}};
    const auto bytes = [](const auto &record) {
        const auto *p = reinterpret_cast<const uint8_t *>(&record);
        return std::vector<uint8_t>(p, p + sizeof record);
    };
    const Case cases[] = {
        {"unknown command", 9, {}, UINT64_MAX, 0},
        {"negative command", -1, {}, UINT64_MAX, 0},
        {"a reply from the proxy", kRet, std::vector<uint8_t>(8), UINT64_MAX, 0},
        {"config access past the space", kConfigRead, bytes(cfg_wide), UINT64_MAX, 0},
        {"config write of 3 bytes", kConfigWrite, bytes(cfg_three), UINT64_MAX, 0},
        {"config read with a short payload", kConfigRead, std::vector<uint8_t>(8), UINT64_MAX, 0},
        {"BAR access of 3 bytes", kBarWrite, bytes(bar_three), UINT64_MAX, 0},
        {"BAR access wrapping the address space", kBarRead, bytes(bar_wrap), UINT64_MAX, 0},
        {"BAR access with a descriptor", kBarRead, bytes(Bar{kBar0, 0, 4, 1, {}}), UINT64_MAX, 1},
        {"a huge payload", kConfigRead, {}, uint64_t{1} << 40, 0},
        {"payload cut short", kBarWrite, std::vector<uint8_t>(10), sizeof(Bar), 0},
        {"interrupt events with one descriptor", kIrqfd, {}, UINT64_MAX, 1},
        {"RAM sections without a descriptor", kSync, std::vector<uint8_t>(192), UINT64_MAX, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string board = vbxsim_show();
        const int before = open_descriptors();
        std::vector<int> fds;
        for (int i = 0; i < c.fds; ++i)
            fds.push_back(memfd_create("fd", MFD_CLOEXEC));
        send_message(c.command, c.payload.data(), c.payload.size(), fds, c.claimed_size);
        for (int fd : fds)
            close(fd);
        if (c.claimed_size != UINT64_MAX && c.claimed_size > c.payload.size())
            shutdown(peer_, SHUT_WR);  // the rest never comes
        server_.join();
        EXPECT_EQ(result_, -1);
        EXPECT_STRNE(vbxsim_last_error(), "");
        EXPECT_EQ(vbxsim_show(), board);
        EXPECT_EQ(open_descriptors(), before);
        close(peer_);
        close(served_);
    }
    served_ = -1;
}

TEST_F(Serve, AHeaderCutShortIsRefusedAndAClosedPeerBetweenMessagesEndsCleanly)
{
    const Header h{kConfigRead, 0, sizeof(Config)};
    ASSERT_EQ(send(peer_, &h, 8, MSG_NOSIGNAL), 8);
    shutdown(peer_, SHUT_WR);
    server_.join();
    EXPECT_EQ(result_, -1);
    close(peer_);
    close(served_);

    SetUp();
    EXPECT_EQ(config_read(0x00, 2), 0x10e3u);
    EXPECT_EQ(finish(), 0);
}

}  // namespace
