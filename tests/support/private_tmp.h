// A /tmp of this test process's own, for tests of a fixed path under /tmp
// (a library that always writes "/tmp/NAME"): two suites running at once on
// one machine, from two clones or beside a developer's run, then never see
// or disturb each other's files.
//
// The process enters a mount namespace of its own and mounts an empty tmpfs
// on /tmp there: as root directly, otherwise inside a user namespace where
// the machine allows one. Where neither works, a lock on a file in the real
// /tmp, held until the process ends, makes such tests of every suite take
// turns instead. Call it before the process starts any thread.
#ifndef VBX_TEST_PRIVATE_TMP_H
#define VBX_TEST_PRIVATE_TMP_H

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

enum class TmpIsolation { Private, Locked, None };

namespace private_tmp_detail {

inline bool write_text(const char *path, const std::string &text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A mount namespace of this process's own, its mounts not shared back.
inline bool own_mount_namespace()
{
    if (unshare(CLONE_NEWNS) != 0) {
        // Not root: map this user to root of a new user namespace, which
        // may own a mount namespace.
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + uid + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + gid + " 1"))
            return false;
    }
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace private_tmp_detail

// An empty tmpfs with these mount options (such as "size=64k") on `dir`,
// seen by this process and its children only. False where the machine
// allows no mount namespace of this process's own.
inline bool mount_private_tmpfs(const char *dir, const char *options)
{
    static const bool own = private_tmp_detail::own_mount_namespace();
    return own && mount("vbx-test-tmp", dir, "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
}

// `lock_name`: the file in the real /tmp that the fallback locks. With a
// private /tmp, TMPDIR points into it too: a TMPDIR under the real /tmp is
// hidden now, and what the tests leave there goes with the process.
inline TmpIsolation isolate_tmp(const char *lock_name)
{
    static const TmpIsolation done = [&] {
        if (mount_private_tmpfs("/tmp", "mode=1777,size=64m")) {
            setenv("TMPDIR", "/tmp", 1);
            return TmpIsolation::Private;
        }
        const std::string lock = std::string("/tmp/") + lock_name;
        const int fd = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0)
            return TmpIsolation::Locked;  // the descriptor stays open: held to the end
        std::perror(lock.c_str());
        return TmpIsolation::None;
    }();
    return done;
}

#endif
