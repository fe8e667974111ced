// The wire protocol of QEMU's multi-process PCI proxy device
// (-device x-pci-proxy-dev,fd=N), as the device process speaks it.
//
// Every message is a 16-byte header (command, padding, payload size) and
// then the payload; descriptors ride as SCM_RIGHTS on the same send. The
// proxy sends configuration and BAR accesses, a reset and the guest's RAM
// sections; the device answers each access (and the reset) with one RET
// message carrying an 8-byte value. SYNC_SYSMEM and SET_IRQFD get no reply.
//
// The peer is another process: every message is checked here (size per
// command, descriptor count, access size and range) before anything acts
// on it, and a message that fails the check ends the connection.
#ifndef VBXSIM_QEMU_PROXY_H
#define VBXSIM_QEMU_PROXY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vbxsim::proxy {

enum Command : int32_t {
    kSyncSysmem = 0,  // RAM sections: up to kMaxFds ranges, one descriptor each
    kRet = 1,         // the reply
    kConfigWrite = 2,
    kConfigRead = 3,
    kBarWrite = 4,  // absolute guest-physical address
    kBarRead = 5,
    kSetIrqfd = 6,  // the interrupt and resample eventfds (KVM's irqfd)
    kDeviceReset = 7,
    kCommandCount
};

constexpr int kMaxFds = 8;

struct Header {
    int32_t command;
    uint32_t padding;
    uint64_t size;  // payload bytes after the header
};
static_assert(sizeof(Header) == 16, "the header as the proxy lays it out");

struct SyncSysmem {
    uint64_t addresses[kMaxFds];  // guest-physical start of each section
    uint64_t sizes[kMaxFds];
    int64_t offsets[kMaxFds];  // of the section in its descriptor
};
static_assert(sizeof(SyncSysmem) == 192);

struct ConfigAccess {
    uint32_t address;  // offset in the configuration space
    uint32_t value;    // written value (write only)
    int32_t length;    // 1, 2 or 4
};
static_assert(sizeof(ConfigAccess) == 12);

struct BarAccess {
    uint64_t address;  // guest-physical
    uint64_t value;    // written value (write only)
    uint32_t size;     // 1, 2, 4 or 8
    uint8_t memory;    // 1: a memory BAR, 0: an I/O BAR
    uint8_t padding[3];
};
static_assert(sizeof(BarAccess) == 24);

struct Message {
    Header header;
    union {
        uint64_t value;  // kRet
        SyncSysmem sysmem;
        ConfigAccess config;
        BarAccess bar;
    } payload;
    int fds[kMaxFds];
    int fd_count;
};

enum class Received { kMessage, kClosed, kRefused };

// Read one message from the stream socket `fd`. kClosed: the peer closed
// the connection between messages. kRefused: a broken or malformed message
// (`error` says what); any descriptors that came with it are closed. A
// message handed back owns its descriptors.
Received receive(int fd, Message &message, std::string &error);

// Send the reply to the last request.
bool reply(int fd, uint64_t value, std::string &error);

// Close the descriptors a message brought.
void close_fds(Message &message);

}  // namespace vbxsim::proxy

#endif
