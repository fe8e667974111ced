// libQXDebug: one copy of the settings, all zero when the library is loaded.
#include <gtest/gtest.h>

#include <string.h>

#include "QXDebug.h"

namespace {

bool all_bytes_zero(const void *p, size_t n)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(GlobalDebugSettings, ZeroAtLoadAndWritable)
{
    using QX::GlobalDebugSettings;
    EXPECT_EQ(GlobalDebugSettings::s_traceLevel, 0);
    EXPECT_EQ(GlobalDebugSettings::s_packageId, 0);
    EXPECT_EQ(GlobalDebugSettings::s_mutexLocked, 0);
    EXPECT_TRUE(all_bytes_zero(&GlobalDebugSettings::s_mutexOwner,
                               sizeof GlobalDebugSettings::s_mutexOwner));
    EXPECT_TRUE(
        all_bytes_zero(&GlobalDebugSettings::debug_mutex, sizeof GlobalDebugSettings::debug_mutex));
    static_assert(sizeof GlobalDebugSettings::s_traceLevel == 4, "32-bit trace level");
    static_assert(sizeof GlobalDebugSettings::s_mutexOwner == 8, "64-bit thread identifier");

    // Programs assign the settings directly, as busprobe does at start.
    GlobalDebugSettings::s_traceLevel = 5;
    GlobalDebugSettings::s_packageId = 102;
    EXPECT_EQ(GlobalDebugSettings::s_traceLevel, 5);
    EXPECT_EQ(GlobalDebugSettings::s_packageId, 102);
}

}  // namespace
