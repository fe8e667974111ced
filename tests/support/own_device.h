// The memory devices null and full (/dev/null, /dev/full) under a name in a
// test's own folder, for tests of writers that must write a device in
// place: a writer that wrongly replaced or unlinked it then destroys only
// the test's copy of the node, never the machine's. Making a node needs
// root and a file system that allows devices; elsewhere the name in /dev
// is used, which a process that is not root cannot replace either.
#ifndef VBX_TEST_OWN_DEVICE_H
#define VBX_TEST_OWN_DEVICE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

enum class MemoryDevice { kNull = 3, kFull = 7 };  // minor numbers of major 1

// The path of the device in `dir` ("null" or "full"), or in /dev.
inline std::string own_device(const std::string &dir, MemoryDevice device)
{
    const char *name = device == MemoryDevice::kNull ? "null" : "full";
    const std::string own = dir + "/" + name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, static_cast<unsigned>(device))) == 0) {
        const int fd = open(own.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return own;
        }
        unlink(own.c_str());  // a file system mounted without devices
    }
    return std::string("/dev/") + name;
}

#endif
