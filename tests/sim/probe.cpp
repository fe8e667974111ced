// A small program that talks to /dev/io_vbx with bare requests, to run
// under vbxsim in the tests:
//   probe peek PORT              print the byte as 0x%02x
//   probe poke PORT VALUE        write a byte
//   probe wait PORT VALUE        poll the port until it reads VALUE (60 s at most)
//   probe cpuinfo                print the "cpu MHz" line of /proc/cpuinfo
//   probe exit STATUS            open and close the node, end with STATUS
//   probe time COUNT             time COUNT port reads, print ns per read
#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io_vbx_driver.h"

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
