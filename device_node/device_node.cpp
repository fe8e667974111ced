#include "device_node.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

unsigned int DeviceNode::open(unsigned int package, vbx_error_text_function texts,
                              unsigned int register_failed, unsigned int open_failed)
{
    if (opens_ > 0) {
        ++opens_;
        return 0;
    }
    if (vbx_error_init(package, texts) != 0)
        return register_failed;
    if (!open_node())
        return open_failed;
    opens_ = 1;
    return 0;
}

// Opened for reading and writing, and not handed on to the programs the
// process executes. A signal arriving during the open is no failure of it.
bool DeviceNode::open_node()
{
    int descriptor;
    do
        descriptor = ::open(path_, O_RDWR | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return false;
    fd_ = descriptor;
    return true;
}

// Not made again on EINTR: on Linux the descriptor is released even then,
// and a second close could close a descriptor another thread has opened
// since.
bool DeviceNode::close_node()
{
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed == 0;
}

int DeviceNode::request(unsigned long number, void *record) const
{
    int result;
    do
        result = ioctl(fd_, number, record);
    while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}
