// Reading and checking the proxy's messages, and the reply.
#include "qemu_proxy.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vbxsim::proxy {

namespace {

// The payload each command must bring and how many descriptors; -1: any
// number up to kMaxFds (the RAM sections, at least one).
struct Shape {
    uint64_t size;
    int fds;
};
// Indexed by the command's number, so the rows must stay in the order of the Command values; a new
// command needs its row at the same position.
constexpr Shape kShapes[kCommandCount] = {
    {sizeof(SyncSysmem), -1},   // kSyncSysmem
    {sizeof(uint64_t), 0},      // kRet: not something the proxy sends
    {sizeof(ConfigAccess), 0},  // kConfigWrite
    {sizeof(ConfigAccess), 0},  // kConfigRead
    {sizeof(BarAccess), 0},     // kBarWrite
    {sizeof(BarAccess), 0},     // kBarRead
    {0, 2},                     // kSetIrqfd
    {0, 0},                     // kDeviceReset
};

// Read exactly `length` bytes; the first read may bring descriptors.
// 0: all read; 1: the peer closed before the first byte; -1: an error.
int read_all(int fd, void *buffer, size_t length, Message *with_fds, std::string &error)
{
    auto *bytes = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < length) {
        iovec io{bytes + done, length - done};
        // CMSG_FIRSTHDR and CMSG_NXTHDR read this buffer as cmsghdr records, hence the alignment.
        // It has room for kMaxFds descriptors in one control record.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        if (with_fds) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
        }
        const ssize_t got = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::string("reading from the proxy: ") + std::strerror(errno);
            return -1;
        }
        // Descriptors are stored before truncation or end of stream is judged, so that on either
        // failure they are already in the message and the caller can close them.
        if (with_fds) {
            for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                    continue;
                // cmsg_len counts the record's header too. With a 16-byte header and 4-byte ints,
                // a length of 24 gives (24 - 16) / 4 = 2 descriptors.
                const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                const int *fds = reinterpret_cast<const int *>(CMSG_DATA(c));
                for (size_t i = 0; i < count; ++i) {
                    if (with_fds->fd_count < kMaxFds)
                        with_fds->fds[with_fds->fd_count++] = fds[i];
                    else
                        close(fds[i]);  // more than any message may bring
                }
            }
            if (header.msg_flags & MSG_CTRUNC) {
                error = "the proxy sent more descriptors than a message may bring";
                return -1;
            }
        }
        if (got == 0) {
            if (done == 0)
                return 1;
            error = "the proxy closed the connection inside a message";
            return -1;
        }
        done += static_cast<size_t>(got);
    }
    return 0;
}

Received refused(Message &message, std::string &error, const std::string &why)
{
    // A reason already set by read_all is more exact and is kept; `why` serves when read_all
    // returned 1, which sets none.
    if (error.empty())
        error = why;
    close_fds(message);
    return Received::kRefused;
}

bool valid_config(const ConfigAccess &c)
{
    // The address is bounded before the addition, so the sum cannot wrap. Address 254 with length
    // 2 ends at 256 and passes; with length 4 it ends at 258 and fails.
    return (c.length == 1 || c.length == 2 || c.length == 4) && c.address < 256 &&
           c.address + static_cast<uint32_t>(c.length) <= 256;
}

bool valid_bar(const BarAccess &b)
{
    // Keeps address + size from wrapping past the top of the 64-bit range.
    return (b.size == 1 || b.size == 2 || b.size == 4 || b.size == 8) &&
           b.address <= UINT64_MAX - b.size;
}

}  // namespace

void close_fds(Message &message)
{
    for (int i = 0; i < message.fd_count && i < kMaxFds; ++i)
        close(message.fds[i]);
    // With the count at zero, a second call closes nothing, so a descriptor number reused
    // meanwhile is not hit.
    message.fd_count = 0;
}

Received receive(int fd, Message &message, std::string &error)
{
    // Overwrites the old contents without closing anything: a caller reusing a message must first
    // close its descriptors or take them over.
    message = {};
    error.clear();
    const int head = read_all(fd, &message.header, sizeof message.header, &message, error);
    if (head == 1 && message.fd_count == 0)
        return Received::kClosed;
    if (head != 0)
        return refused(message, error, "the proxy closed the connection inside a message");

    const Header &h = message.header;
    // This check must precede the table lookup, as the command comes from the peer and is used as
    // an index.
    if (h.command < 0 || h.command >= kCommandCount || h.command == kRet)
        return refused(message, error, "unknown command " + std::to_string(h.command));
    const Shape &shape = kShapes[h.command];
    // An exact match also bounds the payload read below: h.size can then be no larger than the
    // union member the command uses.
    if (h.size != shape.size)
        return refused(message, error,
                       "command " + std::to_string(h.command) + " with a payload of " +
                           std::to_string(h.size) + " bytes");
    // kSetIrqfd with one descriptor is refused, as is kSyncSysmem with none; the upper limit was
    // already kept by read_all.
    if (shape.fds >= 0 ? message.fd_count != shape.fds : message.fd_count == 0)
        return refused(message, error,
                       "command " + std::to_string(h.command) + " with " +
                           std::to_string(message.fd_count) + " descriptors");
    // Descriptors are taken only with the header, hence the nullptr. A close at this point is
    // never a normal end, even before the first payload byte.
    if (h.size && read_all(fd, &message.payload, h.size, nullptr, error) != 0)
        return refused(message, error, "the proxy closed the connection inside a message");

    if ((h.command == kConfigRead || h.command == kConfigWrite) &&
        !valid_config(message.payload.config))
        return refused(message, error, "a configuration access outside the 256-byte space");
    if ((h.command == kBarRead || h.command == kBarWrite) && !valid_bar(message.payload.bar))
        return refused(message, error, "a BAR access of a size the bus does not have");
    return Received::kMessage;
}

bool reply(int fd, uint64_t value, std::string &error)
{
    // 16 header bytes and 8 value bytes leave no gap, so the struct is sent as it lies in memory.
    struct {
        Header header;
        uint64_t value;
    } message{{kRet, 0, sizeof(uint64_t)}, value};
    const auto *bytes = reinterpret_cast<const uint8_t *>(&message);
    size_t done = 0;
    while (done < sizeof message) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error here instead of a SIGPIPE that
        // could end the process.
        const ssize_t put = send(fd, bytes + done, sizeof message - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            error = std::string("writing to the proxy: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace vbxsim::proxy
