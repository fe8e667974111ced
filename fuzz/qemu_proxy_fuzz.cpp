// The virtual board's side of QEMU's proxy protocol: any byte stream from
// the peer is served or refused without a crash, and whatever it asks,
// the bridge's read-only identification stays as it was.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board.h"
#include "description.h"
#include "device.h"
#include "store_trap.h"
#include "virtual_board.h"

// The trace and the store trap belong to the preloaded library, which this
// target does not link: nothing here traces or maps the block.
namespace vbxsim {
void trace(const char *, ...) {}
bool trace_registers()
{
    return false;
}
bool trap_stores(void *, size_t, uint64_t, StoreHandler)
{
    return false;
}
}  // namespace vbxsim

namespace {

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "fuzz_qemu_proxy: %s\n", what.c_str());
    abort();
}

// A board with the register block at 0xfeb00000, outbound window 0 at PCI
// 0xc0000000 onto A32 slave memory and the register image in A24: the
// aperture, once a message places it there, reaches all three answers.
const char kBoard[] = R"(
[tsi148]
0x000 = 0x014810e3
0x008 = 0x06800001
0x010 = 0xfeb00004
0x104 = 0xc0000000
0x10c = 0xc0010000
0x110 = 0xffffffff
0x114 = 0x48000000
0x11c = 0x80000042
0x410 = 0x00100000
0x414 = 0x00000090
[vme]
slaves = [ { space = "A32", base = 0x08000000, size = 0x10000 } ]
)";

// The register block at the start of every input.
uint8_t g_pristine[kTsi148BlockSize];

vbxsim::Board &board()
{
    static vbxsim::Board *b = [] {
        vbxsim::Description d;
        std::string error;
        if (!vbxsim::parse_description(kBoard, "fuzz.toml", d, error) ||
            !vbxsim::create_board(d, "", error))
            fail("no board: " + error);
        std::memcpy(g_pristine, vbxsim::board()->bridge, sizeof g_pristine);
        return vbxsim::board();
    }();
    return *b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;  // beyond what one socket buffer takes without a reader
    vbxsim::Board &b = board();
    std::memcpy(b.bridge, g_pristine, sizeof g_pristine);
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        fail("no socket pair");
    int sndbuf = 1 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
    if (size && send(pair[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        fail("the input does not fit the socket");
    shutdown(pair[0], SHUT_WR);
    std::string error;
    const bool served = vbxsim::serve_proxy(pair[1], b, error);
    if (!served && error.empty())
        fail("a refusal without a reason");
    close(pair[0]);
    close(pair[1]);
    if (std::memcmp(b.bridge, g_pristine, 4) != 0 ||
        std::memcmp(b.bridge + 8, g_pristine + 8, 4) != 0)
        fail("the bridge's identification or class changed");
    return 0;
}
