// Waits and delays on the time-stamp counter, and the interval histogram.
#include "ts_internal.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

namespace vbx_ts {

Histogram histogram;

namespace {

constexpr unsigned int kSleepStepUs = 10000;  // ts_wait sleeps in 10 ms steps

// A new file beside `path`, named `path`.XXXXXX, created with the mode
// fopen(..., "w") gives (0666 less the umask, which is left alone: other
// threads may be creating files). -1 when none can be made.
int create_beside(const char *path, char (&temp)[PATH_MAX])
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned int suffix = 0;
        if (getrandom(&suffix, sizeof suffix, 0) != sizeof suffix)
            return -1;
        const int length = std::snprintf(temp, sizeof temp, "%s.%06x", path, suffix & 0xFFFFFF);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof temp)
            return -1;
        const int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

unsigned int write_histogram(const Histogram &h, const char *path)
{
    char temp[PATH_MAX];
    const int fd = create_beside(path, temp);
    if (fd < 0)
        return TS_ERR_DATA_FILE;
    std::FILE *out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(temp);
        return TS_ERR_DATA_FILE;
    }
    std::fprintf(out, "Underflow: %d\n", static_cast<int>(h.underflow));
    for (int i = 0; i < kHistoBins; ++i)
        std::fprintf(out, "%" PRIu64 " %d\n", h.tlmin + static_cast<std::uint64_t>(i) * h.binwidth,
                     static_cast<int>(h.histo[i]));
    std::fprintf(out, "Overflow: %d\n", static_cast<int>(h.overflow));
    bool failed = std::ferror(out) != 0;
    failed = (std::fclose(out) != 0) || failed;
    // rename replaces whatever path names, a symbolic link included, and
    // never writes through it.
    if (failed || std::rename(temp, path) != 0) {
        unlink(temp);
        return TS_ERR_DATA_FILE;
    }
    return 0;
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
