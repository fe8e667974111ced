// A folder on a tmpfs of this test's own, so that a test can fill it up or
// make it read-only; the test is skipped where the machine allows none. The
// tmpfs is unmounted at the end, so that the folder itself can go.
#ifndef VBX_TEST_OWN_FILE_SYSTEM_H
#define VBX_TEST_OWN_FILE_SYSTEM_H

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "private_tmp.h"
#include "temp_dir.h"

class OwnFileSystem : public ::testing::Test {
protected:
    // Mounts the tmpfs with these options (such as "size=64k") on dir_, or
    // marks the test skipped: a caller that goes on checks IsSkipped().
    void mount(const char *options)
    {
        if (!mount_private_tmpfs(dir_.path.c_str(), options))
            GTEST_SKIP() << "no mount namespace of this process's own here";
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_) {
            EXPECT_EQ(umount2(dir_.path.c_str(), MNT_DETACH), 0) << dir_.path;
        }
    }
    TempDir dir_{"vbx-fs"};
    bool mounted_ = false;
};

#endif
