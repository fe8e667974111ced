// The simulated /dev/pbuf_vbx driver, which hands out buffers of the pbuf
// region (Board::pbuf). Not served yet: opening the node fails with ENODEV.
#include <cerrno>

#include "device.h"

namespace vbxsim {

namespace {

int pbuf_open(int, int) { return ENODEV; }

}  // namespace

const Device kPbufDevice = {"/dev/pbuf_vbx", "pbuf", pbuf_open, nullptr, nullptr, nullptr};

}  // namespace vbxsim
