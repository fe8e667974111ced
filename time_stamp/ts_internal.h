// State and helpers shared by the sources of libvbx_time_stamp. Nothing here
// is exported from the shared library; the unit tests link the objects
// directly to look at the state.
#ifndef VBX_TS_INTERNAL_H
#define VBX_TS_INTERNAL_H

#include "vbx_time_stamp.h"

#include <cstdint>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#error "libvbx_time_stamp reads the x86 time-stamp counter"
#endif

namespace vbx_ts {

// A plain rdtsc, with no serialising instruction around it: the cheapest
// possible reading inside measured code.
inline std::uint64_t read_counter()
{
    return __rdtsc();
}

inline std::uint64_t counter_of(const tstamp &s)
{
    return (std::uint64_t{s.high} << 32) | s.low;
}

struct RecordSet {
    tstamp *buffer = nullptr;  // tsmax records on the heap, or none
    std::int32_t max = 0;      // capacity as passed to ts_open
    std::int32_t num = 0;      // index of the next record to write
    std::int32_t mode = 0;     // 0: stop when full, 1: wrap around
    std::int32_t active = 0;   // bit 1 paused, bit 0 full; records only at 0
};

enum : std::int32_t { kFull = 1, kPaused = 2 };

struct Library {
    std::int32_t isopen = 0;  // successful opens not yet matched by a close
    bool got_freq = false;
    double frequency_low_us = 0;   // ticks per microsecond
    double frequency_high_us = 0;  // growth of high per microsecond
    double frequency_low = 0;      // ticks per second
    double frequency_high = 0;     // growth of high per second
    bool tst0 = false;
    tstamp tzero{};           // the reference time
    RecordSet sets[TS_SETS];  // sets[n - 1] is record set n
};

extern Library lib;

// The library counts as open while isopen is above 0.
inline bool is_open()
{
    return lib.isopen > 0;
}

inline bool valid_set(int set)
{
    return static_cast<unsigned>(set) - 1u < TS_SETS;
}
inline RecordSet &record_set(int set)
{
    return lib.sets[set - 1];
}

// Microseconds from counter reading a to reading b, in the rate of
// "/proc/cpuinfo"; both words of each reading count as unsigned.
inline double interval_us(const tstamp &a, const tstamp &b)
{
    return (b.high / lib.frequency_high_us + b.low / lib.frequency_low_us) -
           (a.high / lib.frequency_high_us + a.low / lib.frequency_low_us);
}

inline tstamp now()
{
    std::uint64_t t = read_counter();
    return tstamp{static_cast<unsigned>(t >> 32), static_cast<unsigned>(t), 0};
}

// Finds the number after the first token "MHz" among the first 59 tokens
// of a cpuinfo text, as a single-precision float. 0 or 0x504.
unsigned int parse_cpuinfo(std::FILE *in, float *mhz);

// Reads the rate from the cpuinfo text at path and sets the frequencies.
// 0, 0x505 (cannot open) or 0x504 (no usable rate); on failure nothing changes.
unsigned int read_rate(const char *path);

// Interval histogram of ts_histo: 50 bins whose range is learned.
constexpr int kHistoBins = 50;
constexpr std::int32_t kHistoWarmup = 100000;  // calls ignored at first
constexpr std::int32_t kHistoLearn = 1000;     // calls that learn the range
constexpr std::int32_t kHistoPeriod = 10000;   // file written when nts was this

struct Histogram {
    std::int32_t ignore = 0;  // calls seen while open, stops at kHistoWarmup
    bool first = true;        // still learning the range
    std::uint32_t nts = 0;    // calls counted in the current phase
    std::uint64_t tlmin = 0;  // lower edge of bin 0, in ticks
    std::uint64_t tlmax = 0;
    std::uint64_t binwidth = 0;
    std::uint32_t histo[kHistoBins] = {};
    std::uint32_t underflow = 0;
    std::uint32_t overflow = 0;
};

extern Histogram histogram;
constexpr const char *kHistogramPath = "/tmp/ts_histo";

// Writes the histogram to path as a named output file: a regular file is
// replaced whole (a reader never sees half a file), a device or fifo is
// written in place, a link or fifo planted in /tmp by another user is
// refused. 0 or 0x508.
unsigned int write_histogram(const Histogram &h, const char *path);

}  // namespace vbx_ts

#endif
