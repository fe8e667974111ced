// mmio_cost ADDRESS [COUNT]: the time of one load from the virtual board's
// register block at physical ADDRESS (BAR0, mapped through /dev/io_vbx),
// a round trip from the guest through QEMU's proxy to vbxsim and back,
// against one plain load from RAM. Figures, not a test.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "io_vbx.h"

namespace {

double seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mmio_cost ADDRESS [COUNT]\n");
        return 2;
    }
    const unsigned long long address = std::strtoull(argv[1], nullptr, 0);
    const long count = argc > 2 ? std::atol(argv[2]) : 20000;
    unsigned long long mapping = 0;
    if (IO_Open() != 0 || IO_PCIMemMap(address, 4096, &mapping) != 0) {
        std::fprintf(stderr, "mmio_cost: cannot map 0x%llx\n", address);
        return 1;
    }
    const auto *block = reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(mapping));
    uint32_t sum = 0;
    double start = seconds();
    for (long i = 0; i < count; ++i)
        sum += block[0];
    const double mmio = (seconds() - start) / double(count);

    static volatile uint32_t ram[1024];
    const long ram_count = count * 1000;
    start = seconds();
    for (long i = 0; i < ram_count; ++i)
        sum += ram[i & 1023];
    const double plain = (seconds() - start) / double(ram_count);
    std::printf("MMIO load of the register block: %.1f us (mean of %ld)\n", mmio * 1e6, count);
    std::printf("plain load from RAM: %.2f ns (mean of %ld)\n", plain * 1e9, ram_count);
    std::printf("ratio: %.0f (checksum %u)\n", mmio / plain, sum);
    return 0;
}
