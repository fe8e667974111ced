// Test support for libvbx_time_stamp: a fresh library state per test, a
// known clock rate, and a private folder for the files a test writes.
#ifndef VBX_TS_FIXTURE_H
#define VBX_TS_FIXTURE_H

#include "ts_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace ts_test {

namespace fs = std::filesystem;

// Frees the record buffers and puts the library back as it is at load.
inline void reset_library()
{
    for (vbx_ts::RecordSet &s : vbx_ts::lib.sets)
        std::free(s.buffer);
    vbx_ts::lib = vbx_ts::Library{};
    vbx_ts::histogram = vbx_ts::Histogram{};
}

inline std::vector<std::string> read_lines(const fs::path &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline void write_file(const fs::path &file, const std::string &text)
{
    std::ofstream(file) << text;
}

// A library state from load, a private folder, and a rate taken from a
// cpuinfo text of the given megahertz value (not yet open).
class TimeStampTest : public ::testing::Test {
protected:
    void SetUp() override { reset_library(); }
    void TearDown() override { reset_library(); }

    // Sets the rate as ts_get_freq would from a cpuinfo text with this value.
    void use_rate(const std::string &mhz)
    {
        const fs::path cpuinfo = dir_ / "cpuinfo";
        write_file(cpuinfo, "processor\t: 0\nvendor_id\t: Board\ncpu MHz\t\t: " + mhz + "\n");
        ASSERT_EQ(vbx_ts::read_rate(cpuinfo.c_str()), 0u);
    }

    // Opens the library (set 0) on a 2400 MHz clock.
    void open_at_2400()
    {
        use_rate("2400.000");
        ASSERT_EQ(ts_open(1, 0), 0u);
    }

    TempDir temp_{"ts_test"};
    const fs::path dir_ = temp_.path;
};

}  // namespace ts_test

#endif
