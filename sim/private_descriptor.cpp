// Descriptors of the simulator kept clear of the standard streams.
#include "private_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vbxsim {

int private_descriptor(int fd, bool close_on_exec)
{
    if (fd < 0)
        return fd;
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(fd);
        errno = error;
        fd = moved;
    }
    if (fd >= 0 && !close_on_exec)
        fcntl(fd, F_SETFD, 0);
    return fd;
}

}  // namespace vbxsim
