// Cost of the simulated register block as a program reaches it: a 32-bit
// store to its mapping (which faults, is decoded and goes through the
// register's access rule), a read-modify-write `orl` (which faults twice:
// the processor runs it in a trampoline) and a 32-bit load from it (a plain
// memory read), each beside the same access to a plain page of memory, and
// the bare cost of a SIGSEGV round trip (a handler that only steps over the
// store) that a trapped store cannot go below.
//
// The simulator library is linked in, so the default board serves this
// process; nothing is traced. The register used is vmctrl, a plain
// read-write register.
#include "vme_vbx.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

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

// A fault that goes nowhere but past its `movl %eax,(%rdi)` (two bytes).
void step_over_store(int, siginfo_t *, void *context)
{
    static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP] += 2;
}

using Sigaction = int (*)(int, const struct sigaction *, struct sigaction *);

// The C library's sigaction itself: the simulator's keeps its own handler
// first.
Sigaction real_sigaction()
{
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return reinterpret_cast<Sigaction>(libc ? dlsym(libc, "sigaction") : nullptr);
}

void *read_only_page()
{
    static void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page;
}

// `count` faults that only step over their store, timed in this thread's
// processor time (ns each); the trap's handler is put back after them.
double bare_faults(Sigaction set, int count)
{
    struct sigaction bare = {}, before = {};
    bare.sa_sigaction = step_over_store;
    bare.sa_flags = SA_SIGINFO;
    sigemptyset(&bare.sa_mask);
    set(SIGSEGV, &bare, &before);
    void *page = read_only_page();
    timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < count; ++i)
        asm volatile(".byte 0x89, 0x07" ::"D"(page), "a"(0) : "memory");  // movl %eax,(%rdi)
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    set(SIGSEGV, &before, nullptr);
    return ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / count;
}

double register_stores(int count)
{
    volatile uint32_t *word = register_block() + kVmctrl / 4;
    timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < count; ++i)
        *word = static_cast<uint32_t>(i);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / count;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The plain store against the bare round trip, in alternating batches so
// that a machine busy with other work weighs on both alike. Counters: the
// median ns of each and their ratio.
void BM_StoreToBareFault(benchmark::State &state)
{
    const Sigaction set = real_sigaction();
    if (!set || read_only_page() == MAP_FAILED) {
        state.SkipWithError("no sigaction or page");
        return;
    }
    register_block();
    std::vector<double> bare, store;
    for (auto _ : state) {
        bare.push_back(bare_faults(set, 200));
        store.push_back(register_stores(200));
    }
    state.counters["bare_ns"] = median(bare);
    state.counters["store_ns"] = median(store);
    state.counters["ratio"] = median(store) / median(bare);
}

void BM_RegisterOr(benchmark::State &state)
{
    volatile uint32_t *word = register_block() + kVmctrl / 4;
    for (auto _ : state)
        asm volatile("orl $1, (%0)" ::"r"(word) : "memory", "cc");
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

BENCHMARK(BM_StoreToBareFault)->Iterations(300);
BENCHMARK(BM_PlainStore);
BENCHMARK(BM_RegisterStore);
BENCHMARK(BM_RegisterOr);
BENCHMARK(BM_PlainLoad);
BENCHMARK(BM_RegisterLoad);

}  // namespace

BENCHMARK_MAIN();
