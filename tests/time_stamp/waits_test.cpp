// Waits, delays and the learning and counting of the interval histogram.
#include "ts_fixture.h"

using namespace ts_test;
using vbx_ts::histogram;

namespace {

// Two stamps d ticks apart.
void histo_interval(std::uint64_t d, std::uint64_t from = 1000000)
{
    tstamp a{static_cast<unsigned>(from >> 32), static_cast<unsigned>(from), 0};
    const std::uint64_t to = from + d;
    tstamp b{static_cast<unsigned>(to >> 32), static_cast<unsigned>(to), 0};
    ASSERT_EQ(ts_histo(a, b), 0u);
}

// Warms up and learns the range [m, M]: the first of the learning intervals
// is m, the last M, the rest in between.
void learn(std::uint64_t m, std::uint64_t M)
{
    for (int i = 0; i < 100000; ++i)
        histo_interval(0);
    histo_interval(m);
    for (int i = 1; i < 999; ++i)
        histo_interval(m + (M - m) / 2);
    histo_interval(M);
}

}  // namespace

TEST_F(TimeStampTest, WaitOfZeroReturnsWithoutYield)
{
    open_at_2400();
    int n = -1;
    EXPECT_EQ(ts_wait(0, &n), 0u);
    EXPECT_EQ(n, 0);
}

TEST_F(TimeStampTest, WaitUntilAPastTargetReturnsWithoutYield)
{
    open_at_2400();
    tstamp target{};
    ASSERT_EQ(ts_clock(&target), 0u);
    const std::uint64_t past = vbx_ts::counter_of(target) - 2400;  // a microsecond ago
    target.high = static_cast<unsigned>(past >> 32);
    target.low = static_cast<unsigned>(past);
    int n = -1;
    EXPECT_EQ(ts_wait_until(target, &n), 0u);
    EXPECT_EQ(n, 0);
}

TEST_F(TimeStampTest, WaitUntilAFutureTargetReachesIt)
{
    open_at_2400();
    tstamp target{};
    ASSERT_EQ(ts_clock(&target), 0u);
    ASSERT_EQ(ts_offset(&target, 200), 0u);
    int n = -1;
    EXPECT_EQ(ts_wait_until(target, &n), 0u);
    EXPECT_GE(n, 0);
    tstamp after{};
    ASSERT_EQ(ts_clock(&after), 0u);
    EXPECT_GE(ts_compare(after, target), 0);
}

TEST_F(TimeStampTest, WaitEndsRightAfterASleepLongerThanTheWait)
{
    // At 1 MHz the counter of this machine runs far faster than the rate
    // says, so the 20 ms sleep of a 25 ms wait already measures longer than
    // the whole wait.
    use_rate("1.0");
    ASSERT_EQ(ts_open(1, 0), 0u);
    int n = -1;
    EXPECT_EQ(ts_wait(25000, &n), 0u);
    EXPECT_EQ(n, 0);
}

TEST_F(TimeStampTest, DelayReachesTheAskedTime)
{
    open_at_2400();
    tstamp a{}, b{};
    ASSERT_EQ(ts_clock(&a), 0u);
    EXPECT_EQ(ts_delay(50), 0u);
    ASSERT_EQ(ts_clock(&b), 0u);
    EXPECT_GE(vbx_ts::counter_of(b) - vbx_ts::counter_of(a), 50u * 2400u);
}

// ---- histogram --------------------------------------------------------

TEST_F(TimeStampTest, HistogramWarmUpChangesOnlyTheCallCount)
{
    open_at_2400();
    for (int i = 0; i < 100000; ++i)
        histo_interval(i);
    const vbx_ts::Histogram &h = histogram;
    EXPECT_EQ(h.ignore, 100000);
    EXPECT_TRUE(h.first);
    EXPECT_EQ(h.nts, 0u);
    EXPECT_EQ(h.tlmin, 0u);
    EXPECT_EQ(h.tlmax, 0u);
    // Call 100 001 is the first to learn.
    histo_interval(777);
    EXPECT_EQ(h.nts, 1u);
    EXPECT_EQ(h.tlmin, 777u);
    EXPECT_EQ(h.tlmax, 777u);
}

TEST_F(TimeStampTest, HistogramLearnsItsRangeThenCountsIntoBins)
{
    open_at_2400();
    const std::uint64_t m = 1000, M = 6000;
    learn(m, M);
    const vbx_ts::Histogram &h = histogram;
    ASSERT_FALSE(h.first);
    EXPECT_EQ(h.nts, 0u);
    EXPECT_EQ(h.tlmin, m);
    EXPECT_EQ(h.tlmax, M);
    const std::uint64_t w = (M - m) / 50 + 1;
    EXPECT_EQ(h.binwidth, w);

    struct Case {
        std::uint64_t d;
        int bin;  // -1 underflow, 50 overflow
    };
    const Case cases[] = {
        {m - 1, -1},
        {0, -1},
        {m, 0},
        {m + w - 1, 0},
        {m + w, 1},
        {m + 49 * w, 49},
        {m + 50 * w - 1, 49},
        {m + 50 * w, 50},
        {M, 49},
        {~std::uint64_t{0}, 50},
    };
    int expected[52] = {};  // underflow, bins 0 to 49, overflow
    for (const Case &c : cases) {
        histo_interval(c.d);
        ++expected[c.bin + 1];
    }
    EXPECT_EQ(static_cast<int>(h.underflow), expected[0]);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(static_cast<int>(h.histo[i]), expected[i + 1]) << "bin " << i;
    EXPECT_EQ(static_cast<int>(h.overflow), expected[51]);
    EXPECT_EQ(h.nts, std::size(cases));
}

TEST_F(TimeStampTest, HistogramCountsAnIntervalAcrossTheLowWord)
{
    open_at_2400();
    learn(100, 200);
    // From just below 2^32 to above it: 150 ticks, not a negative number.
    histo_interval(150, 0xFFFFFFC0u);
    EXPECT_EQ(histogram.histo[(150 - 100) / histogram.binwidth], 1u);
    EXPECT_EQ(histogram.underflow, 0u);
}

TEST_F(TimeStampTest, HistogramRangeWiderThanThirtyTwoBitBins)
{
    open_at_2400();
    const std::uint64_t m = 5, M = std::uint64_t{1} << 40;  // spread above 50 * (2^32 - 1)
    learn(m, M);
    const std::uint64_t w = (M - m) / 50 + 1;
    ASSERT_GT(w, 0xFFFFFFFFu);
    EXPECT_EQ(histogram.binwidth, w);
    histo_interval(M);
    histo_interval(m + 49 * w);
    histo_interval(m + 48 * w);
    EXPECT_EQ(histogram.histo[49], 2u);
    EXPECT_EQ(histogram.histo[48], 1u);
    EXPECT_EQ(histogram.overflow, 0u);
}
