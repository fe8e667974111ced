// Helpers of the guest script:
//   vm_tool words PHYSICAL COUNT FIRST
//       the COUNT 32-bit words at PHYSICAL (mapped through libio_vbx) count
//       up from FIRST; status 0 when they do, 1 otherwise
//   vm_tool die
//       a child opens both nodes, links devices, allocates and maps
//       buffers, and is killed without closing anything, as a crashing
//       program would be; status 0 when it got that far
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "io_vbx.h"
#include "pbuf_vbx.h"

namespace {

int check_words(unsigned long long physical, unsigned int count, unsigned int first)
{
    if (IO_Open() != 0)
        return 1;
    unsigned long long address = 0;
    if (IO_PCIMemMap(physical, count * 4, &address) != 0) {
        std::printf("cannot map 0x%llx\n", physical);
        return 1;
    }
    const auto *words = reinterpret_cast<const volatile unsigned int *>(address);
    for (unsigned int i = 0; i < count; ++i) {
        if (words[i] != first + i) {
            std::printf("word %u at 0x%llx is 0x%08x, not 0x%08x\n", i, physical + 4 * i, words[i],
                        first + i);
            return 1;
        }
    }
    std::printf("%u words at 0x%llx count up from 0x%08x\n", count, physical, first);
    return 0;
}

void take_and_die()
{
    unsigned int handle = 0;
    int buffer = -1;
    if (IO_Open() != 0 || PBUF_Open() != 0)
        _exit(1);
    for (int i = 0; i < 3; ++i)
        if (IO_PCIDeviceLink(0x8086, 0x1237, 1, &handle) != 0)
            _exit(1);
    for (int i = 0; i < 2; ++i)
        if (PBUF_GFPBPASegmentAllocate(0x100000, "dying", &buffer) != 0)
            _exit(1);
    std::raise(SIGKILL);
}

int die()
{
    const pid_t child = fork();
    if (child == 0)
        take_and_die();
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return 1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "words") == 0)
        return check_words(std::strtoull(argv[2], nullptr, 0),
                           static_cast<unsigned int>(std::strtoul(argv[3], nullptr, 0)),
                           static_cast<unsigned int>(std::strtoul(argv[4], nullptr, 0)));
    if (argc == 2 && std::strcmp(argv[1], "die") == 0)
        return die();
    std::fprintf(stderr, "usage: vm_tool words PHYSICAL COUNT FIRST | vm_tool die\n");
    return 2;
}
