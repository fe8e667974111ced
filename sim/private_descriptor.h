// Descriptors the simulator opens for itself.
#ifndef VBXSIM_PRIVATE_DESCRIPTOR_H
#define VBXSIM_PRIVATE_DESCRIPTOR_H

namespace vbxsim {

// A descriptor the simulator opened (with O_CLOEXEC), moved above standard
// input, output and error: with one of them closed, the next open would
// hand out its number, and the program would read its answers from the
// state file or write its pages into it. Close-on-exec unless a device
// node opened without O_CLOEXEC asks otherwise. -1 with errno set when it
// cannot be moved.
int private_descriptor(int fd, bool close_on_exec = true);

}  // namespace vbxsim

#endif
