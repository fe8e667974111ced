// Cost of libio_vbx calls on the simulated driver: one port access (one
// request), one physical word through IO_PCIIoMemReadUInt (map, load,
// unmap), and the map and unmap alone; beside them a plain mmap/munmap of
// one anonymous page, which no driver serves.
//
// The simulator library is linked in, so the default board serves this
// process; nothing is traced.
#include "io_vbx.h"

#include "board_constants.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Library {
    Library()
    {
        if (IO_Open() != 0) {
            std::fprintf(stderr, "IO_Open failed\n");
            std::exit(1);
        }
    }
};

void open_once()
{
    static Library library;
}

void fail(benchmark::State &state, const char *call, unsigned int code)
{
    char message[64];
    std::snprintf(message, sizeof message, "%s: 0x%x", call, code);
    state.SkipWithError(message);
}

void BM_IOPeekUChar(benchmark::State &state)
{
    open_once();
    unsigned char value = 0;
    for (auto _ : state) {
        const unsigned int rc = IO_IOPeekUChar(0x211, &value);
        if (rc != 0)
            return fail(state, "IO_IOPeekUChar", rc);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_IOPeekUChar);

void BM_PCIIoMemReadUInt(benchmark::State &state)
{
    open_once();
    unsigned int value = 0;
    for (auto _ : state) {
        const unsigned int rc = IO_PCIIoMemReadUInt(kFirmwareBase, &value);
        if (rc != 0)
            return fail(state, "IO_PCIIoMemReadUInt", rc);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PCIIoMemReadUInt);

void BM_PCIMemMapUnmap(benchmark::State &state)
{
    open_once();
    for (auto _ : state) {
        unsigned long long address = 0;
        unsigned int rc = IO_PCIMemMap(kFirmwareBase, 16, &address);
        if (rc == 0)
            rc = IO_PCIMemUnmap(address, 16);
        if (rc != 0)
            return fail(state, "IO_PCIMemMap/Unmap", rc);
    }
}
BENCHMARK(BM_PCIMemMapUnmap);

void BM_AnonymousMmapMunmap(benchmark::State &state)
{
    for (auto _ : state) {
        void *page =
            mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED)
            return state.SkipWithError("mmap");
        benchmark::DoNotOptimize(page);
        munmap(page, 4096);
    }
}
BENCHMARK(BM_AnonymousMmapMunmap);

}  // namespace

BENCHMARK_MAIN();
