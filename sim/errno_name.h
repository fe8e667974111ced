// errno values by their names.
#ifndef VBXSIM_ERRNO_NAME_H
#define VBXSIM_ERRNO_NAME_H

#include <string>

namespace vbxsim {

// errno value of a name such as "ENOENT", 0 if unknown; and back (a number
// without a name as hex, such as "0x809").
int errno_from_name(const std::string &name);
std::string errno_name(int number);

}  // namespace vbxsim

#endif
