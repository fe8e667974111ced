#include "file_beside.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>

namespace vbx {

int create_beside(const std::string &target, int flags, std::string &temporary)
{
    // 2^24 names: a hundred draws that are all taken mean something is wrong.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned int suffix = 0;
        if (getrandom(&suffix, sizeof suffix, 0) != sizeof suffix)
            return -1;
        char tail[8];
        std::snprintf(tail, sizeof tail, ".%06x", suffix & 0xFFFFFF);
        temporary = target + tail;
        const int fd = ::open(temporary.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace vbx
