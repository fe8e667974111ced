// The clock rate as ts_open and ts_get_freq read it from "/proc/cpuinfo",
// served by the board simulator from the [cpu] section of a description.
#include "ts_fixture.h"
#include "vbxsim_api.h"

using namespace ts_test;
using vbx_ts::lib;

namespace {

// n filler tokens, then "MHz : 1234.5".
std::string tokens_then_mhz(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "w" + std::to_string(i) + (i % 3 == 2 ? "\n" : " ");
    return text + "MHz : 1234.5\n";
}

class CpuinfoTest : public TimeStampTest {
protected:
    void board(const std::string &description)
    {
        ASSERT_EQ(vbxsim_load_text(description.c_str(), "cpu test board"), 0)
            << vbxsim_last_error();
    }
};

}  // namespace

TEST_F(CpuinfoTest, OpenReadsTheRateThroughSinglePrecision)
{
    board("[cpu]\nmhz = \"2400.0001234\"\n");
    ASSERT_EQ(ts_open(1, 0), 0u);
    const double rounded = static_cast<double>(2400.0001234f);
    ASSERT_NE(rounded, 2400.0001234);
    EXPECT_EQ(lib.frequency_low_us, rounded);
    EXPECT_EQ(lib.frequency_low, rounded * 1000000.0);
    EXPECT_EQ(lib.frequency_high_us, rounded / 4294967296.0);

    // The rate is read once per process: a later open keeps it.
    ASSERT_EQ(ts_close(0), 0u);
    board("[cpu]\nmhz = \"1000.000\"\n");
    ASSERT_EQ(ts_open(1, 0), 0u);
    EXPECT_EQ(lib.frequency_low_us, rounded);
}

TEST_F(CpuinfoTest, DumpFileCarriesTheRate)
{
    board("[cpu]\nmhz = \"2400.000\"\n");
    ASSERT_EQ(ts_open(2, 1), 0u);
    const fs::path dump = dir_ / "dump";
    ASSERT_EQ(ts_save(1, dump.c_str()), 0u);
    EXPECT_EQ(read_lines(dump), (std::vector<std::string>{"5.587935e-01", "2.400000e+09"}));
}

TEST_F(CpuinfoTest, MissingCpuinfo)
{
    board("[cpu]\nmissing = true\n");
    EXPECT_EQ(ts_get_freq(), 0x505u);
    EXPECT_EQ(ts_open(1, 0), 0x05050504u);
    EXPECT_EQ(ts_open(5, 2), 0x05050504u);
    EXPECT_EQ(lib.isopen, 0);
    EXPECT_FALSE(lib.got_freq);
    EXPECT_EQ(vbx_ts::record_set(2).buffer, nullptr);
    EXPECT_EQ(vbx_ts::record_set(2).max, 0);
}

TEST_F(CpuinfoTest, CpuinfoWithoutAUsableRate)
{
    const std::string texts[] = {
        "processor\t: 0\nvendor_id\t: Board\n",    // no "MHz" at all
        tokens_then_mhz(59),                       // "MHz" only as token 60
        "processor\t: 0\ncpu MHz\t\t: unknown\n",  // no number after it
    };
    for (const std::string &text : texts) {
        board("[cpu]\ntext = \"\"\"" + text + "\"\"\"\n");
        EXPECT_EQ(ts_get_freq(), 0x504u) << text;
        EXPECT_EQ(ts_open(1, 0), 0x05040504u) << text;
        EXPECT_EQ(lib.isopen, 0);
        EXPECT_FALSE(lib.got_freq);
    }
    // With the rate at token 59 the library opens.
    board("[cpu]\ntext = \"\"\"" + tokens_then_mhz(58) + "\"\"\"\n");
    EXPECT_EQ(ts_open(1, 0), 0u);
    EXPECT_EQ(lib.frequency_low_us, 1234.5);
}
