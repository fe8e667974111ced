// The functions of libvbx_time_stamp that are built on others call them
// through their exported symbols: this program defines ts_get_freq, ts_clock
// and ts_compare itself, notes each call the shared library makes to them,
// and passes it on to the library's own function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_definition.h"
#include "vbx_time_stamp.h"
#include "vbxsim_api.h"

namespace {

std::vector<std::string> calls;

}  // namespace

extern "C" {

unsigned int ts_get_freq(void)
{
    calls.push_back("ts_get_freq");
    static auto real = library_definition<decltype(&ts_get_freq)>("ts_get_freq");
    return real();
}

unsigned int ts_clock(tstamp *stamp)
{
    calls.push_back("ts_clock");
    static auto real = library_definition<decltype(&ts_clock)>("ts_clock");
    return real(stamp);
}

int ts_compare(tstamp stamp1, tstamp stamp2)
{
    calls.push_back("ts_compare");
    static auto real = library_definition<decltype(&ts_compare)>("ts_compare");
    return real(stamp1, stamp2);
}

}  // extern "C"

namespace {

using Calls = std::vector<std::string>;

TEST(TimeStampExportedCalls, OpenReferenceAndWaitUseTheExportedFunctions)
{
    ASSERT_EQ(vbxsim_load_text("[cpu]\nmhz = \"2400.000\"\n", "cpu test board"), 0)
        << vbxsim_last_error();

    // The first open reads the rate; a second one has it already.
    ASSERT_EQ(ts_open(1, 0), 0u);
    ASSERT_EQ(ts_open(1, 0), 0u);
    EXPECT_EQ(calls, Calls{"ts_get_freq"});

    // The reference time is read with ts_clock, once per process.
    calls.clear();
    ASSERT_EQ(ts_sett0(), 0u);
    ASSERT_EQ(ts_sett0(), 0u);
    EXPECT_EQ(calls, Calls{"ts_clock"});

    // A target already reached: one reading, one comparison.
    tstamp target{};
    ASSERT_EQ(ts_clock(&target), 0u);
    calls.clear();
    int yields = -1;
    ASSERT_EQ(ts_wait_until(target, &yields), 0u);
    EXPECT_EQ(yields, 0);
    EXPECT_EQ(calls, (Calls{"ts_clock", "ts_compare"}));

    // A later target (5 ms, long enough that the wait yields even on a busy
    // machine): one reading and one comparison more per yield.
    ASSERT_EQ(ts_offset(&target, 5000), 0u);
    calls.clear();
    ASSERT_EQ(ts_wait_until(target, &yields), 0u);
    ASSERT_GT(yields, 0);
    Calls expected;
    for (int i = 0; i <= yields; ++i) {
        expected.push_back("ts_clock");
        expected.push_back("ts_compare");
    }
    EXPECT_EQ(calls, expected);

    EXPECT_EQ(ts_close(0), 0u);
    EXPECT_EQ(ts_close(0), 0u);
}

}  // namespace
