// libvme_vbx without a driver node: every call before VME_Open refuses
// with the not-open code and leaves its out-parameters alone; VME_Open
// fails on the missing node; every code prints with its own text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "captured_output.h"
#include "vbx_error.h"
#include "vme_vbx.h"

namespace {

// Checks how the VME library behaves while it is not open, comparing return codes, out-parameters
// and printed text with fixed expectations. One test runs a table of calls through a single loop,
// one tries to open the library, and two capture what VME_ErrorPrint writes by way of a shared
// helper. The tests depend on a host without the driver node: were VME_Open to succeed, the
// refusals expected after it would no longer hold.
constexpr unsigned int kNotOpen = 0x301;
constexpr unsigned int kOpenFailed = 0x302;

// Runs VME_ErrorPrint under output_of and returns the captured text; the call's own return value
// goes to result when the caller passes a pointer, so one call yields both for checking.
std::string printed(unsigned int code, unsigned int *result = nullptr)
{
    unsigned int r = 0;
    const std::string text = output_of([&] { r = VME_ErrorPrint(code); });
    if (result)
        *result = r;
    return text;
}

TEST(VmeClosed, EveryCallRefusesAndLeavesOutParametersAlone)
{
    // The locals start with recognisable values, so the comparisons after the loop show whether a
    // refused call wrote to them.
    unsigned long long pointer = 0x1122334455667788ull;
    int handle = 4711;
    unsigned int word = 0xdeadbeef;
    VME_MasterMap_t map = {0x10000, 0x1000, VME_AM_A24, 0};
    VME_Update_t update = {};
    VME_InterruptList_t list = {};
    list.number_of_items = 1;
    list.list_of_items[0] = {130, {}, 3, VME_INT_ROAK};
    VME_InterruptInfo_t info = {7, 7, 7, 7};

    // The last two entries pass null pointers and still expect 0x301, so the open check has to
    // come before any check of the arguments.
    const std::pair<const char *, std::function<unsigned int()>> calls[] = {
        {"VME_Close", [] { return VME_Close(); }},
        {"VME_Tsi148Map", [&] { return VME_Tsi148Map(&pointer); }},
        {"VME_MasterMap", [&] { return VME_MasterMap(&map, &handle); }},
        {"VME_MasterUnmap", [] { return VME_MasterUnmap(0); }},
        {"VME_ReadSafeUInt", [&] { return VME_ReadSafeUInt(0, 0, &word); }},
        {"VME_WriteSafeUInt", [] { return VME_WriteSafeUInt(0, 0, 1); }},
        {"VME_Update", [&] { return VME_Update(&update); }},
        {"VME_InterruptLink", [&] { return VME_InterruptLink(&list, &handle); }},
        {"VME_InterruptWait", [&] { return VME_InterruptWait(0, 1, &info); }},
        {"VME_InterruptUnlink", [] { return VME_InterruptUnlink(0); }},
        {"VME_Tsi148Map null", [] { return VME_Tsi148Map(nullptr); }},
        {"VME_InterruptWait null", [] { return VME_InterruptWait(0, 1, nullptr); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), kNotOpen) << name;

    EXPECT_EQ(pointer, 0x1122334455667788ull);
    EXPECT_EQ(handle, 4711);
    EXPECT_EQ(word, 0xdeadbeefu);
    EXPECT_EQ(info.vector, 7u);
}

TEST(VmeClosed, OpenFailsWithoutTheNodeAndStaysClosed)
{
    EXPECT_EQ(VME_Open(), kOpenFailed);
    // A failed open must leave nothing half open: closing is refused just as if VME_Open had not
    // been called.
    EXPECT_EQ(VME_Close(), kNotOpen);
    unsigned long long pointer = 0;
    EXPECT_EQ(VME_Tsi148Map(&pointer), kNotOpen);
}

TEST(VmeClosed, CodesPrintWithTheirTexts)
{
    const std::pair<unsigned int, const char *> lines[] = {
        {0x301, "error: 0x301      => major: Error   1 in package   3 => VME library: "
                "Library has not yet been opened\n"},
        {0x302, "error: 0x302      => major: Error   2 in package   3 => VME library: "
                "Failed to open /dev/vme_vbx\n"},
        {0x309, "error: 0x309      => major: Error   9 in package   3 => VME library: "
                "VMEbus error (BERR) on the access\n"},
        {0x30f, "error: 0x30f      => major: Error  15 in package   3 => VME library: "
                "Time-out while waiting for an interrupt\n"},
    };
    for (const auto &[code, line] : lines) {
        // Starting at 1 means the 0 expected below has to arrive through printed and cannot be
        // this initial value.
        unsigned int result = 1;
        EXPECT_EQ(printed(code, &result), line);
        EXPECT_EQ(result, 0u);
    }
}

// Every code the library returns has a text of its own; a code it does
// not know says so and is answered with the composed unknown-code result.
TEST(VmeClosed, NoCodeOfTheLibraryIsUnknown)
{
    // The range has no gaps, so a code added inside it without a text fails here; codes above
    // 0x312 need the bound raised.
    for (unsigned int code = 0x301; code <= 0x312; ++code) {
        unsigned int result = 1;
        const std::string line = printed(code, &result);
        EXPECT_EQ(line.find("Unknown error"), std::string::npos) << line;
        EXPECT_EQ(result, 0u) << std::hex << code;
    }
    unsigned int result = 0;
    EXPECT_EQ(printed(0x3ff, &result),
              "error: 0x3ff      => major: Error 255 in package   3 => VME library: "
              "Unknown error\n");
    EXPECT_EQ(result, vbx_error_compose(0x313, 0x104));
}

}  // namespace
