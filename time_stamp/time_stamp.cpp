// Clock rate, record sets and their dump files, time-stamp conversions and
// the error texts of package 5.
#include "output_file.h"
#include "ts_internal.h"
#include "vbx_error.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace vbx_ts {

// Keeps the state of the time-stamp library and works on it: ts_open reads the clock rate once,
// allocates a record set and counts the open, and nearly every later call refuses while that count
// is 0. A set starts paused, so the usual order is ts_open, ts_mode if wrapping is wanted,
// ts_start, ts_record in the measured code, then ts_save and ts_close. The conversions share the
// rates held here, stored per second and per microsecond for each half of the 64-bit counter. No
// locking protects this state.
Library lib;

namespace {

constexpr int kMaxTokens = 59;  // tokens searched for "MHz"
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

}  // namespace

// Scans word by word, so "cpu MHz : 2400.000" matches at the second token, skips the colon and
// reads 2400. The output is written only on success.
unsigned int parse_cpuinfo(std::FILE *in, float *mhz)
{
    char token[64];
    bool found = false;
    for (int n = 0; n < kMaxTokens && std::fscanf(in, "%63s", token) == 1; ++n) {
        if (std::strcmp(token, "MHz") == 0) {
            found = true;
            break;
        }
    }
    float value = 0;
    // The token after "MHz" is the colon; the rate follows it.
    if (!found || std::fscanf(in, "%63s", token) != 1 || std::fscanf(in, "%f", &value) != 1)
        return TS_ERR_NO_FREQUENCY;
    // A rate that is not a positive number would make every wait spin forever
    // (a NaN fails both comparisons).
    if (!(value > 0 && value <= FLT_MAX))
        return TS_ERR_NO_FREQUENCY;
    *mhz = value;
    return 0;
}

// Stores nothing in lib until the parse has succeeded. A rate of 2400 gives 2400 low ticks per
// microsecond and 2.4e9 per second; the high word grows 2^32 times slower, about 0.56 per second.
unsigned int read_rate(const char *path)
{
    std::FILE *in = std::fopen(path, "r");
    if (!in)
        return TS_ERR_NO_CPUINFO;
    float mhz = 0;
    unsigned int rc = parse_cpuinfo(in, &mhz);
    std::fclose(in);
    if (rc != 0)
        return rc;
    lib.frequency_low_us = mhz;  // the rate passes through single precision
    lib.frequency_high_us = lib.frequency_low_us * kTwoToMinus32;
    lib.got_freq = true;
    lib.frequency_high = lib.frequency_high_us * 1000000.0;
    lib.frequency_low = lib.frequency_low_us * 1000000.0;
    return 0;
}

}  // namespace vbx_ts

using namespace vbx_ts;

extern "C" {

unsigned int ts_get_freq(void)
{
    return read_rate("/proc/cpuinfo");
}

unsigned int ts_open(int count, int set)
{
    // The texts are registered only while the open count is 0, so nested opens do not register
    // them again.
    if (lib.isopen == 0 && iom_error_init(5, packTS_err_get) != 0)
        return TS_ERR_ERROR_SYSTEM;
    if (!lib.got_freq) {
        unsigned int rc = ts_get_freq();
        if (rc != 0)
            return vbx_error_compose(rc, TS_ERR_NO_FREQUENCY);
    }
    // Set 0 opens the library without a record set, and count is ignored. Each successful open
    // needs its own ts_close.
    if (set == 0) {
        ++lib.isopen;
        return 0;
    }
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    if (count < 0)
        return TS_ERR_COUNT_RANGE;
    RecordSet &s = record_set(set);
    if (count == 0) {
        // The capacity 0 is stored; a buffer kept from an earlier open would
        // no longer match it, so it goes too.
        std::free(s.buffer);
        s.buffer = nullptr;
        s.max = 0;
        return TS_ERR_COUNT_RANGE;
    }
    // The new buffer first: if it cannot be had, the set stays as it was.
    auto *buffer =
        static_cast<tstamp *>(std::malloc(sizeof(tstamp) * static_cast<std::size_t>(count)));
    if (!buffer)
        return TS_ERR_COUNT_RANGE;
    std::free(s.buffer);
    s.buffer = buffer;
    s.max = count;
    // Reopening resets the set completely: earlier records are gone, wrap mode is off and nothing
    // is recorded until ts_start.
    s.active = kPaused;
    s.num = 0;
    s.mode = 0;
    ++lib.isopen;
    return 0;
}

unsigned int ts_close(int set)
{
    // The cast turns negative numbers into huge ones, so one comparison rejects both ends; 0
    // passes because it closes a library-only open.
    if (static_cast<unsigned>(set) > TS_SETS)
        return TS_ERR_SET_RANGE;
    if (lib.isopen <= 0)
        return TS_ERR_NOT_OPEN;
    --lib.isopen;
    if (set != 0) {
        RecordSet &s = record_set(set);
        std::free(s.buffer);
        // The null pointer is what makes ts_record and ts_save skip a closed set, since max and
        // num keep their old values.
        s.buffer = nullptr;
    }
    return 0;
}

// Call this after ts_open, which puts the mode back to 0, and before recording: choosing mode 1
// wipes the records already in the buffer.
unsigned int ts_mode(int set, unsigned int mode)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    if (mode > 1)
        return TS_ERR_MODE_RANGE;
    RecordSet &s = record_set(set);
    s.mode = static_cast<std::int32_t>(mode);
    // In wrap mode every slot is written out, so slots never filled read 0.
    if (mode == 1 && s.max > 0 && s.buffer)
        std::memset(s.buffer, 0, sizeof(tstamp) * static_cast<std::size_t>(s.max));
    return 0;
}

// A paused, full or bufferless set drops the record and still returns 0, so the caller cannot tell
// from the result that nothing was stored.
unsigned int ts_record(int set, unsigned int data)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    RecordSet &s = record_set(set);
    if (s.active != 0 || !s.buffer)
        return 0;
    std::uint64_t t = read_counter();
    tstamp &r = s.buffer[s.num];
    r.high = static_cast<unsigned>(t >> 32);
    r.low = static_cast<unsigned>(t);
    r.data = data;
    // With max 3 the third record brings num to 3. Mode 0 then stops and keeps num at 3, the count
    // ts_save writes; mode 1 returns to slot 0, so num stays a valid index.
    if (++s.num == s.max) {
        if (s.mode == 0)
            s.active = kFull;
        else
            s.num = 0;
    }
    return 0;
}

unsigned int ts_start(int set)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    // Clears the pause bit alone: a set that is both full and paused goes from 3 to 1 and still
    // does not record.
    record_set(set).active &= ~kPaused;
    return 0;
}

unsigned int ts_resume(int set)
{
    return ts_start(set);
}

unsigned int ts_pause(int set)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    record_set(set).active |= kPaused;
    return 0;
}

unsigned int ts_save(int set, const char *filename)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!valid_set(set))
        return TS_ERR_SET_RANGE;
    RecordSet &s = record_set(set);
    if ((s.mode != 1 && s.max == 0) || !s.buffer)
        return 0;
    // A regular file is replaced only by a complete dump: a save that fails
    // (a full disk) leaves the previous one as it was.
    vbx::OutputFile out;
    std::FILE *dfile = out.open(filename) ? out.stream() : nullptr;
    if (!dfile)
        return TS_ERR_DATA_FILE;
    std::fprintf(dfile, "%e\n", lib.frequency_high);
    std::fprintf(dfile, "%e\n", lib.frequency_low);
    const std::int32_t k = s.mode == 1 ? s.max : s.num;
    for (std::int32_t i = 0; i < k; ++i)
        std::fprintf(dfile, "%u %u %u\n", s.buffer[i].high, s.buffer[i].low, s.buffer[i].data);
    // A write that failed on the way fails the commit: the records stay, so
    // that the caller can save them again.
    if (!out.commit())
        return TS_ERR_DATA_FILE;
    s.num = 0;
    return 0;
}

unsigned int ts_clock(tstamp *stamp)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    std::uint64_t t = read_counter();
    stamp->high = static_cast<unsigned>(t >> 32);
    stamp->low = static_cast<unsigned>(t);
    return 0;
}

unsigned int ts_sett0(void)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    // The first call fixes the reference; later ones succeed without moving it, and ts_close does
    // not clear it.
    if (lib.tst0)
        return 0;
    ts_clock(&lib.tzero);
    lib.tst0 = true;
    return 0;
}

unsigned int ts_elapsed(tstamp stamp, float *usecs)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    if (!lib.tst0)
        return TS_ERR_NO_REFERENCE;
    // Signed differences word by word, so a borrow between the words is
    // carried by the weights of the two terms.
    const double dh = static_cast<double>(std::int64_t{stamp.high} - std::int64_t{lib.tzero.high});
    // From high 1, low 4294967295 to high 2, low 0, dh is 1 and dl is -4294967295; weighted, that
    // is 2^32 minus 4294967295, one tick. A stamp before the reference gives a negative time.
    const double dl = static_cast<double>(std::int64_t{stamp.low} - std::int64_t{lib.tzero.low});
    *usecs = static_cast<float>(dh / lib.frequency_high_us + dl / lib.frequency_low_us);
    return 0;
}

float ts_duration(tstamp stamp1, tstamp stamp2)
{
    // Errors share the return value with durations: this one arrives as 1281.0.
    if (!is_open())
        return static_cast<float>(TS_ERR_NOT_OPEN);
    if (!lib.got_freq) {
        unsigned int rc = ts_get_freq();
        if (rc != 0)
            return static_cast<float>(vbx_error_compose(rc, TS_ERR_NO_FREQUENCY));
    }
    // Both stamps are converted and subtracted in double; narrowing to float comes last, so a
    // short interval between large readings is not rounded away first.
    auto seconds = [](const tstamp &s) {
        return s.high / lib.frequency_high + s.low / lib.frequency_low;
    };
    return static_cast<float>(seconds(stamp2) - seconds(stamp1));
}

int ts_compare(tstamp stamp1, tstamp stamp2)
{
    // The code is positive, like the answer for a later stamp, so a caller looping on > 0 must
    // check for an open library first, as ts_wait_until does.
    if (!is_open())
        return static_cast<int>(TS_ERR_NOT_OPEN);
    const std::uint64_t a = counter_of(stamp1), b = counter_of(stamp2);
    return a > b ? 1 : (a < b ? -1 : 0);
}

unsigned int ts_offset(tstamp *stamp, unsigned int usecs)
{
    if (!is_open())
        return TS_ERR_NOT_OPEN;
    const double ticks = usecs * lib.frequency_low_us;
    // Converting a double beyond 2^64 is undefined; no real rate gets there.
    const std::uint64_t add = ticks < kTwoTo64 ? static_cast<std::uint64_t>(ticks) : UINT64_MAX;
    // Adding on the joined 64-bit value carries from low into high. At 2400 MHz, 10 microseconds
    // add 24000 ticks; a fraction of a tick is cut off.
    const std::uint64_t sum = counter_of(*stamp) + add;
    stamp->high = static_cast<unsigned>(sum >> 32);
    stamp->low = static_cast<unsigned>(sum);
    return 0;
}

// Both buffers belong to the caller and must have room for the texts, as strcpy checks no length.
// The package text is filled in even for an unknown code.
unsigned int packTS_err_get(unsigned int code, char *package_text, char *error_text)
{
    struct Text {
        unsigned int code;
        const char *text;
    };
    static constexpr Text kTexts[] = {
        {TS_ERR_NOT_OPEN, "the time stamping library has not been opened"},
        {TS_ERR_NO_FREQUENCY, "cannot get the clock frequency"},
        {TS_ERR_NO_CPUINFO, "cannot open /proc/cpuinfo"},
        {TS_ERR_SET_RANGE, "record set number is out of range"},
        {TS_ERR_COUNT_RANGE, "number of records is out of range"},
        {TS_ERR_DATA_FILE, "cannot open or close data file"},
        {TS_ERR_NO_REFERENCE, "reference time is missing (ts_sett0)"},
        {TS_ERR_ERROR_SYSTEM, "cannot initialise the error system"},
        {TS_ERR_MODE_RANGE, "mode is out of range"},
        {TS_ERR_UNKNOWN_CODE, "Unknown error code"},
    };
    std::strcpy(package_text, "Time stamping library");
    for (const Text &t : kTexts) {
        if (t.code == code) {
            std::strcpy(error_text, t.text);
            return 0;
        }
    }
    // The table holds this same text for 0x50C, which returns 0, so the return value and not the
    // text marks a code without an entry.
    std::strcpy(error_text, "Unknown error code");
    return TS_ERR_UNKNOWN_CODE;
}

}  // extern "C"
