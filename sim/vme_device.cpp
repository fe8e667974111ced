// The simulated /dev/vme_vbx driver, behind the VME access library.
// Not served yet: opening the node fails with ENODEV.
#include <cerrno>

#include "device.h"

namespace vbxsim {

namespace {

int vme_open(int, int) { return ENODEV; }

}  // namespace

const Device kVmeDevice = {"/dev/vme_vbx", "vme", vme_open, nullptr, nullptr, nullptr};

}  // namespace vbxsim
