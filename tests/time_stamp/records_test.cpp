// Clock rate, opening and closing, record sets, dump files, conversions and
// error texts of libvbx_time_stamp.
#include "ts_fixture.h"

#include "own_device.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace ts_test;
using vbx_ts::lib;
using vbx_ts::record_set;

namespace {

// Runs the parser over text held in memory. The stream is opened read-only, so the const_cast
// never leads to a write. The return code is handed back as it is, and mhz goes straight through
// so that a caller can see whether a failed parse touched it.
unsigned int parse(const std::string &text, float *mhz)
{
    std::FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    unsigned int rc = vbx_ts::parse_cpuinfo(in, mhz);
    std::fclose(in);
    return rc;
}

// Gives n filler words "t0 t1 ... ", each followed by a space, so text appended to the result
// starts a new token: tokens(58) + "MHz" makes MHz the 59th.
std::string tokens(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "t" + std::to_string(i) + " ";
    return text;
}

tstamp stamp(unsigned int high, unsigned int low, unsigned int data = 0)
{
    return tstamp{high, low, data};
}

// Formats a record as ts_save must write it: high, low and data in unsigned decimal with single
// spaces. Three 32-bit numbers need at most 33 bytes with the terminator, so the line fits.
std::string record_line(const tstamp &r)
{
    char line[64];
    std::snprintf(line, sizeof line, "%u %u %u", r.high, r.low, r.data);
    return line;
}

}  // namespace

// ---- clock rate --------------------------------------------------------

TEST(CpuinfoParse, FindsTheNumberAfterTheFirstMHzToken)
{
    struct Case {
        const char *name;
        std::string text;
        unsigned int rc;
        float mhz;
    };
    // The first row has a second MHz entry of 1.0, which must not win over the first. Tokens 59
    // and 60 pin the last position searched and the first one ignored. In "cpu MHz: 2400.000" the
    // colon sticks to the word, so that token is "MHz:" and does not match.
    const Case cases[] = {
        {"cpuinfo layout",
         "processor\t: 0\ncpu family\t: 6\ncpu MHz\t\t: 2400.000\ncpu MHz : 1.0\n", 0, 2400.0f},
        {"MHz as token 59", tokens(58) + "MHz : 800.5", 0, 800.5f},
        {"MHz as token 60", tokens(59) + "MHz : 800.5", 0x504, 0},
        {"no MHz token", "cpu MHz: 2400.000\n", 0x504, 0},
        {"nothing after MHz", "cpu MHz", 0x504, 0},
        {"no number after the colon", "cpu MHz : fast\n", 0x504, 0},
        {"zero rate", "cpu MHz : 0.000\n", 0x504, 0},
        {"negative rate", "cpu MHz : -2400\n", 0x504, 0},
        {"not a number", "cpu MHz : nan\n", 0x504, 0},
        {"infinite rate", "cpu MHz : inf\n", 0x504, 0},
        {"empty text", "", 0x504, 0},
    };
    for (const Case &c : cases) {
        // The -1 is a marker: a parse that fails must leave the caller's value alone, so the rows
        // with an error code expect -1 back and their mhz column is not used.
        float mhz = -1;
        EXPECT_EQ(parse(c.text, &mhz), c.rc) << c.name;
        EXPECT_EQ(mhz, c.rc == 0 ? c.mhz : -1.0f) << c.name;
    }
}

TEST_F(TimeStampTest, RateIsRoundedToSinglePrecision)
{
    // Floats near 2400 are 2^-12, about 0.000244, apart. The fraction 0.0001234 is just over half
    // of that, so the rate rounds up to 2400.000244140625.
    use_rate("2400.0001234");
    const double rounded = static_cast<double>(2400.0001234f);
    // Guards the choice of number: if rounding did not change it, the checks below could not tell
    // a float rate from a double one.
    ASSERT_NE(rounded, 2400.0001234);
    EXPECT_TRUE(lib.got_freq);
    EXPECT_EQ(lib.frequency_low_us, rounded);
    EXPECT_EQ(lib.frequency_low, rounded * 1000000.0);
    // One step of the high word is 2^32 ticks, so its rate is the low word's rate divided by
    // 4294967296.
    EXPECT_EQ(lib.frequency_high_us, rounded / 4294967296.0);
    EXPECT_EQ(lib.frequency_high, rounded / 4294967296.0 * 1000000.0);
}

TEST_F(TimeStampTest, UnreadableOrUselessCpuinfoSetsNoRate)
{
    EXPECT_EQ(vbx_ts::read_rate((dir_ / "absent").c_str()), 0x505u);
    write_file(dir_ / "cpuinfo", "processor : 0\n");
    EXPECT_EQ(vbx_ts::read_rate((dir_ / "cpuinfo").c_str()), 0x504u);
    EXPECT_FALSE(lib.got_freq);
    EXPECT_EQ(lib.frequency_low_us, 0.0);
}

// ---- opening and closing ----------------------------------------------

TEST_F(TimeStampTest, SetZeroOpensAndClosesTheLibraryOnly)
{
    use_rate("2400.000");
    EXPECT_EQ(ts_open(100, 0), 0u);
    EXPECT_EQ(lib.isopen, 1);
    for (const vbx_ts::RecordSet &s : lib.sets)
        EXPECT_EQ(s.buffer, nullptr);
    // A second open of set 0 is counted as well, which is why two closes succeed below and the
    // third is refused.
    EXPECT_EQ(ts_open(100, 0), 0u);
    EXPECT_EQ(ts_close(0), 0u);
    EXPECT_EQ(ts_close(0), 0u);
    EXPECT_EQ(lib.isopen, 0);
    // A close too many reports 0x501 and must not take the count below zero, or a later open would
    // start from the wrong count.
    EXPECT_EQ(ts_close(0), 0x501u);
    EXPECT_EQ(lib.isopen, 0);
}

TEST_F(TimeStampTest, OpenAndCloseCountAcrossSets)
{
    use_rate("2400.000");
    EXPECT_EQ(ts_open(5, 10), 0u);
    EXPECT_EQ(ts_open(5, 1), 0u);
    EXPECT_EQ(lib.isopen, 2);
    // A reference into the table, not a copy, so the checks after ts_close see what closing did to
    // the entry.
    const vbx_ts::RecordSet &s = record_set(10);
    EXPECT_NE(s.buffer, nullptr);
    EXPECT_EQ(s.max, 5);
    EXPECT_EQ(s.num, 0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.active, 2);  // a fresh set is paused

    EXPECT_EQ(ts_close(10), 0u);
    EXPECT_EQ(s.buffer, nullptr);
    EXPECT_EQ(s.max, 5);  // the tables are left as they are
    EXPECT_EQ(s.active, 2);
    EXPECT_EQ(ts_close(1), 0u);
    // Both opens are used up by now, so the refusal comes from the closed library and not from the
    // set number.
    EXPECT_EQ(ts_close(1), 0x501u);
}

TEST_F(TimeStampTest, OpenRejectsBadSetsAndCounts)
{
    use_rate("2400.000");
    EXPECT_EQ(ts_open(5, 11), 0x506u);
    EXPECT_EQ(ts_open(5, -1), 0x506u);
    EXPECT_EQ(lib.isopen, 0);

    // Count 0: the capacity 0 is stored, the library stays closed.
    record_set(3).max = 7;
    // The 7 stored beforehand makes the overwrite visible: a count of 0 is refused, yet it still
    // reaches max. Compare the negative count below, which leaves the 7 in place.
    EXPECT_EQ(ts_open(0, 3), 0x507u);
    EXPECT_EQ(record_set(3).max, 0);
    EXPECT_EQ(lib.isopen, 0);

    // A negative count changes nothing.
    record_set(4).max = 7;
    EXPECT_EQ(ts_open(-3, 4), 0x507u);
    EXPECT_EQ(record_set(4).max, 7);
    EXPECT_EQ(record_set(4).buffer, nullptr);
    EXPECT_EQ(lib.isopen, 0);
}

TEST_F(TimeStampTest, CloseRejectsSetsAboveTen)
{
    open_at_2400();
    // The last value is INT_MIN, written as a subtraction because 2147483648 does not fit in an
    // int. It catches a range check that negates the number or tests the upper bound alone.
    for (int set : {11, -1, -2147483647 - 1})
        EXPECT_EQ(ts_close(set), 0x506u) << set;
    EXPECT_EQ(lib.isopen, 1);
}

TEST_F(TimeStampTest, ReopeningASetGivesItAFreshBuffer)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 2), 0u);
    ASSERT_EQ(ts_start(2), 0u);
    ASSERT_EQ(ts_record(2, 1), 0u);
    // Moves the mode away from its default, so that the check for mode 0 after reopening proves a
    // reset.
    ASSERT_EQ(ts_mode(2, 1), 0u);
    ASSERT_EQ(ts_open(8, 2), 0u);  // the old buffer is released (leak check)
    const vbx_ts::RecordSet &s = record_set(2);
    EXPECT_EQ(s.max, 8);
    EXPECT_EQ(s.num, 0);
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.active, 2);
    // Reopening a live set counts as one more open, so it takes two closes to shut the library
    // again.
    EXPECT_EQ(lib.isopen, 2);
}

TEST_F(TimeStampTest, CountZeroOnALiveSetLeavesItWithoutBuffer)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 2), 0u);
    ASSERT_EQ(ts_start(2), 0u);
    ASSERT_EQ(ts_record(2, 1), 0u);
    // The call reports an error but still has an effect: the old buffer is gone and the capacity
    // is 0, while the library stays open, as the successful calls below show.
    EXPECT_EQ(ts_open(0, 2), 0x507u);
    EXPECT_EQ(record_set(2).buffer, nullptr);
    EXPECT_EQ(record_set(2).max, 0);
    // Records and saves of the set touch no memory and write no file.
    for (unsigned int i = 0; i < 5; ++i)
        EXPECT_EQ(ts_record(2, i), 0u);
    // Wrapping mode is the harder case for a set without slots, since a save in that mode writes
    // the whole capacity.
    EXPECT_EQ(ts_mode(2, 1), 0u);
    EXPECT_EQ(ts_save(2, (dir_ / "dump").c_str()), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "dump"));
}

// Goes through the calls with the library closed, passing otherwise usable arguments so that 0x501
// can come from nothing else.
TEST_F(TimeStampTest, EveryCallNeedsAnOpenLibrary)
{
    use_rate("2400.000");
    tstamp s = stamp(1, 2, 3);
    float f = 0;
    int n = 0;
    EXPECT_EQ(ts_close(1), 0x501u);
    EXPECT_EQ(ts_mode(1, 0), 0x501u);
    EXPECT_EQ(ts_record(1, 0), 0x501u);
    EXPECT_EQ(ts_start(1), 0x501u);
    EXPECT_EQ(ts_resume(1), 0x501u);
    EXPECT_EQ(ts_pause(1), 0x501u);
    EXPECT_EQ(ts_save(1, (dir_ / "dump").c_str()), 0x501u);
    EXPECT_EQ(ts_clock(&s), 0x501u);
    EXPECT_EQ(ts_sett0(), 0x501u);
    EXPECT_EQ(ts_elapsed(s, &f), 0x501u);
    // ts_duration returns a float, so the error code arrives as a number: 0x501 is 5 * 256 + 1 =
    // 1281. A caller cannot tell it from a real duration of 1281 seconds.
    EXPECT_EQ(ts_duration(s, s), 1281.0f);
    EXPECT_EQ(ts_compare(s, s), 0x501);
    EXPECT_EQ(ts_offset(&s, 5), 0x501u);
    EXPECT_EQ(ts_wait_until(s, &n), 0x501u);
    EXPECT_EQ(ts_wait(0, &n), 0x501u);
    EXPECT_EQ(ts_delay(0), 0x501u);
    EXPECT_EQ(ts_histo(s, s), 0x501u);
    // Nothing was touched on the way.
    EXPECT_EQ(s.high, 1u);
    EXPECT_EQ(s.low, 2u);
    EXPECT_FALSE(lib.tst0);
    EXPECT_EQ(vbx_ts::histogram.ignore, 0);
    EXPECT_FALSE(fs::exists(dir_ / "dump"));
}

TEST_F(TimeStampTest, SetNumbersOutsideOneToTenAreRefused)
{
    open_at_2400();
    // Set 0 is accepted by ts_open and ts_close, where it stands for the library alone, but it has
    // no records and is refused here like the numbers outside the table.
    for (int set : {0, 11, -1, 1000, -2147483647 - 1}) {
        EXPECT_EQ(ts_record(set, 7), 0x506u) << set;
        EXPECT_EQ(ts_mode(set, 0), 0x506u) << set;
        EXPECT_EQ(ts_start(set), 0x506u) << set;
        EXPECT_EQ(ts_resume(set), 0x506u) << set;
        EXPECT_EQ(ts_pause(set), 0x506u) << set;
        EXPECT_EQ(ts_save(set, (dir_ / "dump").c_str()), 0x506u) << set;
    }
    EXPECT_FALSE(fs::exists(dir_ / "dump"));
}

TEST_F(TimeStampTest, ModeAboveOneChangesNothing)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 4), 0u);
    ASSERT_EQ(ts_start(4), 0u);
    ASSERT_EQ(ts_record(4, 9), 0u);
    // Copied by value before the refused call, so the comparison at the end shows that the record
    // itself, and not just the count, survived.
    const tstamp before = record_set(4).buffer[0];
    EXPECT_EQ(ts_mode(4, 2), 0x50Bu);
    EXPECT_EQ(record_set(4).mode, 0);
    EXPECT_EQ(record_set(4).num, 1);
    EXPECT_EQ(std::memcmp(&record_set(4).buffer[0], &before, sizeof before), 0);
}

// ---- recording and the dump file --------------------------------------

TEST_F(TimeStampTest, ModeZeroStopsWhenFull)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 5), 0u);
    EXPECT_EQ(ts_record(5, 100), 0u);  // paused: nothing taken
    EXPECT_EQ(record_set(5).num, 0);
    ASSERT_EQ(ts_start(5), 0u);
    // Five records go to a set of three. The last two also return 0, so a caller learns of the
    // loss from the set's state and not from the return code.
    for (unsigned int data = 1; data <= 5; ++data)
        EXPECT_EQ(ts_record(5, data), 0u);

    const vbx_ts::RecordSet &s = record_set(5);
    EXPECT_EQ(s.num, 3);
    EXPECT_EQ(s.active, 1);  // full
    EXPECT_EQ(s.mode, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.buffer[i].data, static_cast<unsigned>(i + 1));
    // Less or equal, since two readings of the counter close together may be the same.
    EXPECT_LE(vbx_ts::counter_of(s.buffer[0]), vbx_ts::counter_of(s.buffer[1]));
    EXPECT_LE(vbx_ts::counter_of(s.buffer[1]), vbx_ts::counter_of(s.buffer[2]));

    const fs::path dump = dir_ / "dump";
    ASSERT_EQ(ts_save(5, dump.c_str()), 0u);
    // At 2400 MHz the first line is the high word's rate, 2400000000 / 4294967296 = 0.5587935 per
    // second, and the second the low word's rate in ticks per second. The records follow in slot
    // order.
    const std::vector<std::string> expected = {"5.587935e-01", "2.400000e+09",
                                               record_line(s.buffer[0]), record_line(s.buffer[1]),
                                               record_line(s.buffer[2])};
    EXPECT_EQ(read_lines(dump), expected);
    EXPECT_EQ(s.num, 0);     // saving empties the count...
    EXPECT_EQ(s.active, 1);  // ...but the set stays full
    // ts_start does not revive a full set: it returns 0, but active stays 1 and the next record is
    // dropped without touching slot 0.
    EXPECT_EQ(ts_start(5), 0u);
    EXPECT_EQ(s.active, 1);
    EXPECT_EQ(ts_record(5, 6), 0u);
    EXPECT_EQ(s.num, 0);
    EXPECT_EQ(s.buffer[0].data, 1u);

    // A second save writes only the frequency lines.
    ASSERT_EQ(ts_save(5, dump.c_str()), 0u);
    EXPECT_EQ(read_lines(dump), (std::vector<std::string>{"5.587935e-01", "2.400000e+09"}));
}

TEST_F(TimeStampTest, ModeOneWrapsAndSavesInSlotOrder)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 6), 0u);
    ASSERT_EQ(ts_mode(6, 1), 0u);
    const fs::path dump = dir_ / "dump";
    // In mode 1 a save writes all slots of the capacity whatever num says, even for a set that is
    // still paused and has no records.
    ASSERT_EQ(ts_save(6, dump.c_str()), 0u);  // slots never written are zeros
    EXPECT_EQ(read_lines(dump), (std::vector<std::string>{"5.587935e-01", "2.400000e+09", "0 0 0",
                                                          "0 0 0", "0 0 0"}));

    ASSERT_EQ(ts_start(6), 0u);
    for (unsigned int data = 1; data <= 5; ++data)
        EXPECT_EQ(ts_record(6, data), 0u);
    const vbx_ts::RecordSet &s = record_set(6);
    // In mode 1 num is the next slot to write, not a total. Records 1 to 3 fill slots 0 to 2,
    // record 4 overwrites slot 0 and record 5 slot 1, which leaves num at 2 and record 3 as the
    // oldest.
    EXPECT_EQ(s.num, 2);
    EXPECT_EQ(s.active, 0);  // still recording
    EXPECT_EQ(s.buffer[0].data, 4u);
    EXPECT_EQ(s.buffer[1].data, 5u);
    EXPECT_EQ(s.buffer[2].data, 3u);
    EXPECT_LE(vbx_ts::counter_of(s.buffer[2]), vbx_ts::counter_of(s.buffer[0]));

    ASSERT_EQ(ts_save(6, dump.c_str()), 0u);
    // The file therefore holds records 4, 5, 3: a reader has to sort by counter to get them in
    // order of time.
    const std::vector<std::string> expected = {"5.587935e-01", "2.400000e+09",
                                               record_line(s.buffer[0]), record_line(s.buffer[1]),
                                               record_line(s.buffer[2])};
    EXPECT_EQ(read_lines(dump), expected);
    EXPECT_EQ(s.num, 0);
}

TEST_F(TimeStampTest, PauseAndResumeGateRecording)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(10, 7), 0u);
    ASSERT_EQ(ts_start(7), 0u);
    ASSERT_EQ(ts_record(7, 1), 0u);
    ASSERT_EQ(ts_pause(7), 0u);
    EXPECT_EQ(record_set(7).active, 2);
    // Dropped without an error while the set is paused. Record 3 then takes slot 1, directly
    // behind record 1, so the pause leaves no gap.
    ASSERT_EQ(ts_record(7, 2), 0u);
    ASSERT_EQ(ts_resume(7), 0u);
    ASSERT_EQ(ts_record(7, 3), 0u);
    EXPECT_EQ(record_set(7).num, 2);
    EXPECT_EQ(record_set(7).buffer[1].data, 3u);
}

TEST_F(TimeStampTest, SaveOfAClosedSetWritesNothing)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 8), 0u);
    // Keeps the library open after set 8 is closed. Without it the count would drop to 0 and the
    // calls below would return 0x501.
    ASSERT_EQ(ts_open(1, 0), 0u);
    ASSERT_EQ(ts_close(8), 0u);
    // Closing leaves max at 3, so the capacity does not tell whether a set is live; the buffer
    // pointer does.
    EXPECT_EQ(record_set(8).max, 3);
    EXPECT_EQ(ts_save(8, (dir_ / "dump").c_str()), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "dump"));
    EXPECT_EQ(ts_start(8), 0u);
    EXPECT_EQ(ts_record(8, 1), 0u);  // no buffer: nothing recorded
    EXPECT_EQ(record_set(8).num, 0);
}

TEST_F(TimeStampTest, FailedSaveKeepsTheRecords)
{
    use_rate("2400.000");
    ASSERT_EQ(ts_open(3, 9), 0u);
    ASSERT_EQ(ts_start(9), 0u);
    ASSERT_EQ(ts_record(9, 1), 0u);
    EXPECT_EQ(ts_save(9, (dir_ / "no" / "such" / "dump").c_str()), 0x508u);
    EXPECT_EQ(record_set(9).num, 1);
    // A device that takes no data: the lines are lost when the file is closed.
    const std::string full = own_device(dir_, MemoryDevice::kFull);
    EXPECT_EQ(ts_save(9, full.c_str()), 0x508u);
    EXPECT_EQ(record_set(9).num, 1);
}

// ---- reference time and conversions -----------------------------------

TEST_F(TimeStampTest, FirstReferenceTimeStays)
{
    open_at_2400();
    float usecs = 0;
    EXPECT_EQ(ts_elapsed(stamp(0, 0), &usecs), 0x509u);
    ASSERT_EQ(ts_sett0(), 0u);
    const tstamp first = lib.tzero;
    // Lets the counter move on, so that a second ts_sett0 replacing the reference would show in
    // the comparison.
    ts_delay(2);
    ASSERT_EQ(ts_sett0(), 0u);
    EXPECT_EQ(lib.tzero.high, first.high);
    EXPECT_EQ(lib.tzero.low, first.low);
}

TEST_F(TimeStampTest, ElapsedCarriesAcrossALowWrap)
{
    open_at_2400();
    // Needed first, because ts_elapsed returns 0x509 without a reference time. The value it took
    // is then replaced by a fixed one.
    ASSERT_EQ(ts_sett0(), 0u);
    lib.tzero = stamp(5, 0xFFFFFF00u);
    float usecs = 0;
    // 256 ticks up to the wrap and 256 after it make 512. Subtracting the low words without a
    // borrow from high would give a wrong result.
    ASSERT_EQ(ts_elapsed(stamp(6, 256), &usecs), 0u);
    EXPECT_FLOAT_EQ(usecs, 512 / 2400.0f);
    // A stamp 2400 ticks before the reference gives -1 microsecond, so the difference must be
    // signed.
    ASSERT_EQ(ts_elapsed(stamp(5, 0xFFFFFF00u - 2400), &usecs), 0u);
    EXPECT_FLOAT_EQ(usecs, -1.0f);
}

TEST_F(TimeStampTest, DurationInSeconds)
{
    open_at_2400();
    const tstamp a = stamp(3, 0xFFFFFFFFu), b = stamp(4, 2399);  // 2400 ticks apart
    EXPECT_FLOAT_EQ(ts_duration(a, b), 1e-6f);
    EXPECT_FLOAT_EQ(ts_duration(b, a), -1e-6f);
    EXPECT_EQ(ts_duration(a, a), 0.0f);
}

TEST_F(TimeStampTest, CompareHighWordFirstIgnoringData)
{
    open_at_2400();
    EXPECT_EQ(ts_compare(stamp(1, 0), stamp(0, 0xFFFFFFFFu)), 1);
    EXPECT_EQ(ts_compare(stamp(0, 0xFFFFFFFFu), stamp(1, 0)), -1);
    // These high words would compare the other way round as signed integers, since 0x80000000
    // would be negative.
    EXPECT_EQ(ts_compare(stamp(0x80000000u, 1), stamp(0x7FFFFFFFu, 2)), 1);
    EXPECT_EQ(ts_compare(stamp(7, 8, 1), stamp(7, 8, 2)), 0);
}

TEST_F(TimeStampTest, OffsetCarriesIntoHigh)
{
    open_at_2400();
    tstamp s = stamp(1, 0x80000000u, 42);
    // The low words add up to 2147483648 + 2400000000 = 4547483648, which is past 2^32, so one is
    // carried into high and 252516352 stays in low.
    ASSERT_EQ(ts_offset(&s, 1000000), 0u);  // 2 400 000 000 ticks
    const std::uint64_t expected = (std::uint64_t{1} << 32) + 0x80000000u + 2400000000u;
    EXPECT_EQ(vbx_ts::counter_of(s), expected);
    EXPECT_EQ(s.high, 2u);
    EXPECT_EQ(s.data, 42u);

    tstamp top = stamp(0xFFFFFFFFu, 0xFFFFFFFFu);  // wraps modulo 2^64
    ASSERT_EQ(ts_offset(&top, 1), 0u);
    EXPECT_EQ(vbx_ts::counter_of(top), 2399u);
}

TEST_F(TimeStampTest, OffsetTruncatesPartialTicks)
{
    use_rate("2400.5");
    ASSERT_EQ(ts_open(1, 0), 0u);
    tstamp s = stamp(0, 0);
    ASSERT_EQ(ts_offset(&s, 1), 0u);
    EXPECT_EQ(s.low, 2400u);
    // Three microseconds are 7201.5 ticks, cut to 7201. The product is cut, not the rate, which
    // would give 7200. The halves lost in the two calls are not carried over: the sum is 9601,
    // while one offset of 4 would give 9602.
    ASSERT_EQ(ts_offset(&s, 3), 0u);
    EXPECT_EQ(s.low, 2400u + 7201u);
}

TEST_F(TimeStampTest, ClockFillsHighAndLowOnly)
{
    open_at_2400();
    // Different data values show that ts_clock leaves the field as the caller set it.
    tstamp a = stamp(0, 0, 77), b = stamp(0, 0, 88);
    ASSERT_EQ(ts_clock(&a), 0u);
    ASSERT_EQ(ts_clock(&b), 0u);
    EXPECT_EQ(a.data, 77u);
    EXPECT_NE(vbx_ts::counter_of(a), 0u);
    EXPECT_LE(vbx_ts::counter_of(a), vbx_ts::counter_of(b));
}

// ---- error texts ------------------------------------------------------

TEST(PackageTexts, EachCodeEndsAsDocumented)
{
    struct Case {
        unsigned int code;
        const char *ending;
    };
    const Case cases[] = {
        {0x501, "t been opened"},   {0x504, "uency"},
        {0x505, "oc/cpuinfo"},      {0x506, " is out of range"},
        {0x507, "s out of range"},  {0x508, "se data file"},
        {0x509, "sing (ts_sett0)"}, {0x50A, "se the error system"},
        {0x50B, "s out of range"},
    };
    for (const Case &c : cases) {
        char package[256] = "x", text[256] = "x";
        EXPECT_EQ(packTS_err_get(c.code, package, text), 0u) << std::hex << c.code;
        EXPECT_STREQ(package, "Time stamping library");
        const std::string t = text;
        // The text must be longer than the ending, so a message made of the ending alone does not
        // pass. A failure here does not stop the test, hence the std::min below, which keeps the
        // substr position from underflowing.
        EXPECT_GT(t.size(), std::strlen(c.ending)) << t;
        EXPECT_EQ(t.substr(t.size() - std::min(t.size(), std::strlen(c.ending))), c.ending)
            << std::hex << c.code << ": " << t;
    }
    // The two codes whose texts end alike still say different things.
    char p[256], t6[256], t7[256];
    packTS_err_get(0x506, p, t6);
    packTS_err_get(0x507, p, t7);
    EXPECT_STRNE(t6, t7);
}

TEST(PackageTexts, CodesWithoutTextOfTheirOwn)
{
    char package[256], text[256];
    // 0x50C is a code of the package whose own text is "Unknown error code", so the lookup
    // succeeds with 0. The codes below get the same text, but 0x50C as the result.
    EXPECT_EQ(packTS_err_get(0x50C, package, text), 0u);
    EXPECT_STREQ(text, "Unknown error code");
    // Gaps in the package's range, codes past its end and a code of another package. The low 16
    // bits of 0x05050504 equal 0x504, so a lookup that ignored the upper bits would wrongly find a
    // text.
    for (unsigned int code : {0x502u, 0x503u, 0x500u, 0x50Du, 0x5FFu, 0x805u, 0x05050504u}) {
        std::strcpy(text, "x");
        EXPECT_EQ(packTS_err_get(code, package, text), 0x50Cu) << std::hex << code;
        EXPECT_STREQ(package, "Time stamping library");
        EXPECT_STREQ(text, "Unknown error code");
    }
}
