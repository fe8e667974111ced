// A small program that talks to /dev/io_vbx with bare requests, to run
// under vbxsim in the tests:
//   probe peek PORT              print the byte as 0x%02x
//   probe poke PORT VALUE        write a byte
//   probe wait PORT VALUE        poll the port until it reads VALUE (60 s at most)
//   probe cpuinfo                print the "cpu MHz" line of /proc/cpuinfo
//   probe exit STATUS            open and close the node, end with STATUS
//   probe time COUNT             time COUNT port reads, print ns per read
//   probe daemon SIZE PORT       allocate a contiguous buffer of SIZE bytes, fill
//                                it with 0x5a, print where it is, fork and end: the
//                                child holds it until PORT reads 1, then writes 2
//                                there if the buffer kept its bytes, 3 if not
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io_vbx_driver.h"
#include "pbuf_vbx_driver.h"

namespace {

int device()
{
    int fd = open(IO_VBX_DEVICE, O_RDWR);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    return fd;
}

bool peek(int fd, unsigned port, unsigned &value)
{
    IO_PortRecord r = {port, 0, 1};
    if (ioctl(fd, IO_REQ_PEEK, &r) != 0)
        return false;
    value = r.data;
    return true;
}

unsigned number(const char *text)
{
    return static_cast<unsigned>(std::strtoul(text, nullptr, 0));
}

bool poke(int fd, unsigned port, unsigned value)
{
    IO_PortRecord r = {port, value, 1};
    return ioctl(fd, IO_REQ_POKE, &r) == 0;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const char *what = argv[1];
    if (!std::strcmp(what, "cpuinfo")) {
        FILE *f = std::fopen("/proc/cpuinfo", "r");
        if (!f) {
            std::printf("fopen: %s\n", std::strerror(errno));
            return 1;
        }
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, "cpu MHz", 7))
                std::fputs(line, stdout);
        std::fclose(f);
        return 0;
    }
    int fd = device();
    unsigned value = 0;
    if (!std::strcmp(what, "peek") && argc == 3) {
        if (!peek(fd, number(argv[2]), value)) {
            std::perror("peek");
            return 1;
        }
        std::printf("0x%02x\n", value);
    } else if (!std::strcmp(what, "poke") && argc == 4) {
        IO_PortRecord r = {number(argv[2]), number(argv[3]), 1};
        if (ioctl(fd, IO_REQ_POKE, &r) != 0) {
            std::perror("poke");
            return 1;
        }
    } else if (!std::strcmp(what, "wait") && argc == 4) {
        for (double end = now() + 60;
             !(peek(fd, number(argv[2]), value) && value == number(argv[3]));) {
            if (now() > end)
                return 1;
            usleep(1000);
        }
    } else if (!std::strcmp(what, "daemon") && argc == 4) {
        const int pbuf = open(PBUF_VBX_DEVICE, O_RDWR);
        PBUF_AllocRecord r = {};
        r.size = number(argv[2]);
        if (pbuf < 0 || ioctl(pbuf, PBUF_REQ_ALLOC, &r) != 0) {
            std::perror("alloc");
            return 1;
        }
        auto *bytes =
            static_cast<unsigned char *>(mmap(nullptr, r.actual_size, PROT_READ | PROT_WRITE,
                                              MAP_SHARED, pbuf, static_cast<off_t>(r.physical)));
        if (bytes == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        std::memset(bytes, 0x5a, r.actual_size);
        std::printf("daemon buffer physical=0x%llx size=0x%llx\n",
                    static_cast<unsigned long long>(r.physical),
                    static_cast<unsigned long long>(r.actual_size));
        std::fflush(stdout);
        const pid_t child = fork();
        if (child != 0)
            return child < 0;
        // The daemon: its own output goes nowhere, so that the program's ends.
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
            _exit(1);
        const unsigned port = number(argv[3]);
        for (double end = now() + 60; !(peek(fd, port, value) && value == 1) && now() < end;)
            usleep(1000);
        bool kept = true;
        for (uint64_t i = 0; i < r.actual_size; ++i)
            kept = kept && bytes[i] == 0x5a;
        _exit(poke(fd, port, kept ? 2 : 3) ? 0 : 1);
    } else if (!std::strcmp(what, "exit") && argc == 3) {
        close(fd);
        return static_cast<int>(number(argv[2]));
    } else if (!std::strcmp(what, "time") && argc == 3) {
        unsigned count = number(argv[2]);
        double start = now();
        for (unsigned i = 0; i < count; ++i)
            peek(fd, 0x211, value);
        std::printf("%.0f ns per port read (%u reads)\n", (now() - start) / count * 1e9, count);
    } else {
        return 2;
    }
    close(fd);
    return 0;
}
