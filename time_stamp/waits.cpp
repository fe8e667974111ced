// Waits and delays on the time-stamp counter, and the interval histogram.
#include "output_file.h"
#include "ts_internal.h"

#include <cinttypes>
#include <cstdio>

#include <sched.h>
#include <unistd.h>

namespace vbx_ts {

Histogram histogram;

namespace {

constexpr unsigned int kSleepStepUs = 10000;  // ts_wait sleeps in 10 ms steps

}  // namespace

unsigned int write_histogram(const Histogram &h, const char *path)
{
    vbx::OutputFile file;
    std::FILE *out = file.open(path) ? file.stream() : nullptr;
    if (!out)
        return TS_ERR_DATA_FILE;
    std::fprintf(out, "Underflow: %d\n", static_cast<int>(h.underflow));
    for (int i = 0; i < kHistoBins; ++i)
        std::fprintf(out, "%" PRIu64 " %d\n", h.tlmin + static_cast<std::uint64_t>(i) * h.binwidth,
                     static_cast<int>(h.histo[i]));
    std::fprintf(out, "Overflow: %d\n", static_cast<int>(h.overflow));
    // Rewritten every 10 001 intervals from inside measured code: replaced
    // whole for its readers, but not waited for on the disk.
    return file.commit(vbx::OutputFile::Sync::kReplaceOnly) ? 0 : TS_ERR_DATA_FILE;
}

}  // namespace vbx_ts

using namespace vbx_ts;

extern "C" {

unsigned int ts_wait_until(tstamp target, int *nyield)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    // The clock and the comparison are the library's exported ones.
    tstamp latest{};
    ts_clock(&latest);
    int yields = 0;
    while (ts_compare(target, latest) > 0) {
        sched_yield();
        ++yields;
        ts_clock(&latest);
    }
    *nyield = yields;
    return 0;
}

unsigned int ts_wait(unsigned int usecs, int *nyield)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    double rest = usecs;
    if (usecs > kSleepStepUs) {
        // Sleep the whole 10 ms steps, then finish on the counter, so that
        // the coarse sleep does not spoil the end of the wait.
        const tstamp a = now();
        usleep(usecs / kSleepStepUs * kSleepStepUs);
        const double slept = interval_us(a, now());
        if (slept > usecs) {
            *nyield = 0;
            return 0;
        }
        rest = usecs - slept;
    }
    const tstamp start = now();
    tstamp last = now();
    int yields = 0;
    while (!(interval_us(start, last) > rest)) {
        sched_yield();
        ++yields;
        last = now();
    }
    *nyield = yields;
    return 0;
}

unsigned int ts_delay(unsigned int usecs)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    // Through single precision, as the delay has always been computed.
    const double wanted = static_cast<float>(usecs);
    const tstamp start = now();
    while (interval_us(start, now()) < wanted) {
    }
    return 0;
}

unsigned int ts_histo(tstamp stamp1, tstamp stamp2)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    Histogram &h = histogram;
    // The first calls of the process only warm up the measured code.
    if (h.ignore < kHistoWarmup) {
        ++h.ignore;
        return 0;
    }
    const std::uint64_t d = counter_of(stamp2) - counter_of(stamp1);
    if (h.first) {
        if (h.nts++ == 0) {
            h.tlmin = h.tlmax = d;
            return 0;
        }
        if (d < h.tlmin)
            h.tlmin = d;
        if (d > h.tlmax)
            h.tlmax = d;
        if (h.nts == kHistoLearn) {
            h.first = false;
            h.nts = 0;
            // + 1 keeps the width above 0; the 50 bins then reach past tlmax.
            h.binwidth = (h.tlmax - h.tlmin) / kHistoBins + 1;
            for (std::uint32_t &bin : h.histo)
                bin = 0;
        }
        return 0;
    }
    if (d < h.tlmin) {
        ++h.underflow;
    } else {
        const std::uint64_t i = (d - h.tlmin) / h.binwidth;
        if (i < kHistoBins)
            ++h.histo[i];
        else
            ++h.overflow;
    }
    if (h.nts++ == kHistoPeriod) {
        const unsigned int rc = write_histogram(h, kHistogramPath);
        if (rc != 0)
            return rc;  // nts goes on counting past the period: no retry
        h.nts = 0;
    }
    return 0;
}

}  // extern "C"
