// The shared library together with libvbx_error: after ts_open, codes of
// package 5 print with their texts.
#include "vbx_error.h"
#include "vbx_time_stamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drops the code that vbx_error_string returns and keeps only the text, so a check on the returned
// code has to call it directly.
std::string print(unsigned int code)
{
    char text[VBX_ERROR_STRING_SIZE];
    vbx_error_string(text, code);
    return text;
}

}  // namespace

TEST(TimeStampErrorTexts, PrintAfterTheFirstOpen)
{
    // This check has to come before any ts_open in the process, because opening registers the
    // texts of package 5 and the fallback text would no longer appear.
    EXPECT_EQ(print(0x506),
              "error: 0x506      => major: Error   6 in package   5 => <vbx_error_init not called "
              "Maybe you have called a function of another library without opening it.>\n");
    ASSERT_EQ(ts_open(1, 0), 0u);
    EXPECT_EQ(print(0x506), "error: 0x506      => major: Error   6 in package   5 => "
                            "Time stamping library: record set number is out of range\n");
    // What ts_open returns when "/proc/cpuinfo" cannot be opened.
    EXPECT_EQ(print(0x05050504), "error: 0x5050504  => minor: Error   4 in package   5 => "
                                 "Time stamping library: cannot get the clock frequency\n"
                                 "                  => major: Error   5 in package   5 => "
                                 "Time stamping library: cannot open /proc/cpuinfo\n");
    char text[VBX_ERROR_STRING_SIZE];
    // The text is filled in even though the call reports a failure. The high half, 0x050c, is what
    // packTS_err_get returns for a code without a text; the low half, 0x0104, belongs to package
    // 1.
    EXPECT_EQ(vbx_error_string(text, 0x502), 0x050c0104u);
    EXPECT_EQ(std::string(text), "error: 0x502      => major: Error   2 in package   5 => "
                                 "Time stamping library: Unknown error code\n");
    EXPECT_EQ(ts_close(0), 0u);
}
