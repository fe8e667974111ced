// libio_vbx against the board simulator in this process: each test starts
// on a fresh private board built from kBoard, with an empty trace, and
// leaves the library closed.
#ifndef VBX_TEST_IO_SIM_FIXTURE_H
#define VBX_TEST_IO_SIM_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io_vbx.h"
#include "page_text.h"
#include "vbxsim_api.h"

// What the tests rely on: known ports, CMOS, firmware bytes, a RAM region,
// the bridge and three further PCI devices (one vendor/device pair twice).
inline const char kBoard[] = R"(
[firmware]
patches = [ { offset = 0x10, hex = "11223344" } ]

[ports]
0x210 = 0xa9
0x211 = 0x24
0x212 = 0x5a
0x213 = 0xc3

[cmos]
0x35 = 0x80
0x36 = 0x05

[tsi148]
0x000 = 0x014810e3
0x004 = 0x02b00146
0x008 = 0x06800001
0x010 = 0xfeb00004

[memory]
regions = [ { base = 0x10000000, size = 0x2000 } ]

[pci]
devices = [
  { vendor = 0x8086, device = 0x2448, config = "8680482407001000810104060000010000000000000000000000e0fe" },
  { vendor = 0x1234, device = 0x5678 },
  { vendor = 0x1234, device = 0x5678 },
]
)";

class IoSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vbxsim_load_text(kBoard, "io test board"), 0) << vbxsim_last_error();
        vbxsim_trace_clear();
    }

    void TearDown() override
    {
        while (IO_Close() == 0) {
        }
    }

    // Opens the library and forgets the trace of opening it.
    void open_library()
    {
        ASSERT_EQ(IO_Open(), 0u);
        vbxsim_trace_clear();
    }

    static std::vector<std::string> trace_lines() { return lines_of(vbxsim_trace()); }

    // The requests of the trace without their results.
    static std::vector<std::string> requests()
    {
        std::vector<std::string> lines = trace_lines();
        for (std::string &line : lines)
            line = line.substr(0, line.find(" -> "));
        return lines;
    }
};

#endif
