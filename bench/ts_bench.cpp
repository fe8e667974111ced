// Cost and accuracy of libvbx_time_stamp, side by side with the bare
// counter read and the system clocks.
//
//   cost:     ts_record, ts_clock and ts_histo against rdtsc, rdtsc with the
//             three stores of a record, clock_gettime and steady_clock;
//   accuracy: ts_delay and ts_wait, requested against achieved time on
//             CLOCK_MONOTONIC, and the processor time each wait used.
//
// The library takes its rate from "/proc/cpuinfo", as it does in use.
#include "vbx_time_stamp.h"

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

constexpr int kSet = 1;
constexpr int kRecords = 4096;  // a wrapping set: recording never stops

// Opens the library once for the whole run, with one wrapping set recording.
struct Library {
    Library()
    {
        unsigned int rc = ts_open(kRecords, kSet);
        if (rc == 0)
            rc = ts_mode(kSet, 1);
        if (rc == 0)
            rc = ts_start(kSet);
        if (rc != 0) {
            std::fprintf(stderr, "ts_open: error 0x%x\n", rc);
            std::exit(1);
        }
    }
};

void need_library()
{
    static Library library;
}

// ---- cost of one reading ----------------------------------------------

void BM_rdtsc(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(__rdtsc());
}
BENCHMARK(BM_rdtsc);

// What ts_record does at its core: one counter read and three stores into
// a wrapping buffer.
void BM_rdtsc_three_stores(benchmark::State &state)
{
    static tstamp buffer[kRecords];
    int next = 0;
    unsigned int data = 0;
    for (auto _ : state) {
        const std::uint64_t t = __rdtsc();
        tstamp &r = buffer[next];
        r.high = static_cast<unsigned>(t >> 32);
        r.low = static_cast<unsigned>(t);
        r.data = data++;
        if (++next == kRecords)
            next = 0;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_rdtsc_three_stores);

void BM_ts_record(benchmark::State &state)
{
    need_library();
    unsigned int data = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ts_record(kSet, data++));
}
BENCHMARK(BM_ts_record);

void BM_ts_clock(benchmark::State &state)
{
    need_library();
    tstamp stamp{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ts_clock(&stamp));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ts_clock);

void BM_clock_gettime_monotonic(benchmark::State &state)
{
    timespec ts{};
    for (auto _ : state) {
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(BM_clock_gettime_monotonic);

void BM_steady_clock_now(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_steady_clock_now);

// ts_histo once its bins are fixed: the warm-up and learning calls are made
// before the timed loop. Every 10 001st call writes "/tmp/ts_histo"; that
// write is part of the measured cost.
void BM_ts_histo_counting(benchmark::State &state)
{
    need_library();
    static bool learned = false;
    const tstamp a{0, 1000000, 0};
    auto after = [](unsigned int ticks) { return tstamp{0, 1000000 + ticks, 0}; };
    if (!learned) {
        for (int i = 0; i < 100000 + 1000; ++i)
            ts_histo(a, after(1000 + (i % 1000) * 5));
        learned = true;
    }
    unsigned int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ts_histo(a, after(900 + (i % 600) * 10)));
        ++i;
    }
}
BENCHMARK(BM_ts_histo_counting);

// ---- accuracy of the waits --------------------------------------------

double now_us(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs wait(usecs) per iteration; reports as manual time the achieved
// duration, and as counters the median overshoot (achieved - asked) and the
// median processor time per call, both in microseconds.
template <typename Wait>
void measure_wait(benchmark::State &state, Wait wait)
{
    need_library();
    const auto usecs = static_cast<unsigned int>(state.range(0));
    std::vector<double> overshoot, cpu;
    for (auto _ : state) {
        const double c0 = now_us(CLOCK_THREAD_CPUTIME_ID);
        const double t0 = now_us(CLOCK_MONOTONIC);
        wait(usecs);
        const double t1 = now_us(CLOCK_MONOTONIC);
        const double c1 = now_us(CLOCK_THREAD_CPUTIME_ID);
        state.SetIterationTime((t1 - t0) / 1e6);
        overshoot.push_back(t1 - t0 - usecs);
        cpu.push_back(c1 - c0);
    }
    state.counters["asked_us"] = usecs;
    state.counters["overshoot_med_us"] = median(overshoot);
    state.counters["cpu_med_us"] = median(cpu);
}

void BM_ts_delay(benchmark::State &state)
{
    measure_wait(state, [](unsigned int us) { ts_delay(us); });
}
BENCHMARK(BM_ts_delay)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ts_delay)->Arg(25000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ts_wait(benchmark::State &state)
{
    measure_wait(state, [](unsigned int us) {
        int nyield = 0;
        ts_wait(us, &nyield);
    });
}
BENCHMARK(BM_ts_wait)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ts_wait)->Arg(25000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
