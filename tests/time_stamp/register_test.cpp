// Registration of package 5 with the error library when ts_open finds the
// library closed. This program replaces iom_error_init to watch the calls.
#include "ts_fixture.h"
#include "vbx_error.h"

using namespace ts_test;

namespace {
unsigned int calls = 0;
unsigned int registered_package = 0;
vbx_error_text_function registered_function = nullptr;
unsigned int result = 0;
}  // namespace

extern "C" unsigned int iom_error_init(unsigned int package, vbx_error_text_function function)
{
    ++calls;
    registered_package = package;
    registered_function = function;
    return result;
}

class RegisterTest : public TimeStampTest {
protected:
    void SetUp() override
    {
        TimeStampTest::SetUp();
        calls = 0;
        result = 0;
        registered_function = nullptr;
        use_rate("2400.000");
    }
};

TEST_F(RegisterTest, FirstOpenRegistersPackageFive)
{
    ASSERT_EQ(ts_open(1, 0), 0u);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(registered_package, 5u);
    EXPECT_EQ(registered_function, &packTS_err_get);
    ASSERT_EQ(ts_open(4, 2), 0u);  // already open: no second registration
    EXPECT_EQ(calls, 1u);
    ASSERT_EQ(ts_close(2), 0u);
    ASSERT_EQ(ts_close(0), 0u);
    ASSERT_EQ(ts_open(1, 0), 0u);  // closed again: registers again
    EXPECT_EQ(calls, 2u);
}

TEST_F(RegisterTest, FailedRegistrationLeavesTheLibraryClosed)
{
    result = 0x102;
    EXPECT_EQ(ts_open(4, 2), 0x50Au);
    EXPECT_EQ(vbx_ts::lib.isopen, 0);
    EXPECT_EQ(vbx_ts::record_set(2).buffer, nullptr);
    EXPECT_EQ(vbx_ts::record_set(2).max, 0);
}
