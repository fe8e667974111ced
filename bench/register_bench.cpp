// Cost of the simulated register block as a program reaches it: a 32-bit
// store to its mapping (which faults, is decoded and goes through the
// register's access rule) and a 32-bit load from it (a plain memory read),
// each beside the same access to a plain page of memory.
//
// The simulator library is linked in, so the default board serves this
// process; nothing is traced. The register used is vmctrl, a plain
// read-write register.
#include "vme_vbx.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr unsigned int kVmctrl = 0x234;

volatile uint32_t *register_block()
{
    static volatile uint32_t *block = [] {
        unsigned long long pointer = 0;
        if (VME_Open() != 0 || VME_Tsi148Map(&pointer) != 0) {
            std::fprintf(stderr, "cannot map the register block\n");
            std::exit(1);
        }
        return reinterpret_cast<volatile uint32_t *>(pointer);
    }();
    return block;
}

volatile uint32_t *plain_page()
{
    static volatile uint32_t *page = [] {
        void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            std::exit(1);
        }
        return static_cast<volatile uint32_t *>(p);
    }();
    return page;
}

void store(benchmark::State &state, volatile uint32_t *word)
{
    uint32_t value = 0;
    for (auto _ : state)
        *word = value++;
}

void load(benchmark::State &state, volatile uint32_t *word)
{
    for (auto _ : state) {
        const uint32_t value = *word;
        benchmark::DoNotOptimize(value);
    }
}

void BM_PlainStore(benchmark::State &state)
{
    store(state, plain_page() + kVmctrl / 4);
}
void BM_RegisterStore(benchmark::State &state)
{
    store(state, register_block() + kVmctrl / 4);
}
void BM_PlainLoad(benchmark::State &state)
{
    load(state, plain_page() + kVmctrl / 4);
}
void BM_RegisterLoad(benchmark::State &state)
{
    load(state, register_block() + kVmctrl / 4);
}

BENCHMARK(BM_PlainStore);
BENCHMARK(BM_RegisterStore);
BENCHMARK(BM_PlainLoad);
BENCHMARK(BM_RegisterLoad);

}  // namespace

BENCHMARK_MAIN();
