// vbx_error_print and vbx_error_string obtain their texts through the
// exported vbx_error_get: this program defines vbx_error_get itself, counts
// the calls the library makes to it, and passes them on.
#include <gtest/gtest.h>

#include <stdio.h>

#include "library_definition.h"
#include "vbx_error.h"

namespace {
unsigned int get_calls = 0;
}  // namespace

extern "C" unsigned int vbx_error_get(unsigned int code, char *major_package, char *major_text,
                                      char *minor_package, char *minor_text)
{
    ++get_calls;
    static auto real = library_definition<decltype(&vbx_error_get)>("vbx_error_get");
    return real(code, major_package, major_text, minor_package, minor_text);
}

TEST(ErrorExportedGet, PrintingLooksTheCodeUpThroughTheExportedFunction)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vbx_error_print(f, 0x104), 0u);
    fclose(f);
    EXPECT_EQ(get_calls, 1u);

    char text[VBX_ERROR_STRING_SIZE];
    EXPECT_EQ(vbx_error_string(text, 0x01010104), 0u);
    EXPECT_EQ(get_calls, 2u);
    EXPECT_STREQ(text, "error: 0x1010104  => minor: Error   4 in package   1 => VBX Error: no such "
                       "error code\n"
                       "                  => major: Error   1 in package   1 => VBX Error: no open "
                       "performed\n");
}
