// The PCI requests of the simulated /dev/io_vbx driver (see pci_devices.h).
// Not served yet: each request fails with ENOSYS.
#include "pci_devices.h"

#include <cerrno>

namespace vbxsim {

int io_pci_link(Board &, IO_PCILinkRecord &) { return ENOSYS; }
int io_pci_unlink(Board &, uint32_t) { return ENOSYS; }
int io_pci_config_read(Board &, IO_PCIConfigRecord &) { return ENOSYS; }
int io_pci_config_write(Board &, const IO_PCIConfigRecord &) { return ENOSYS; }
int io_pci_info(Board &, IO_PCIInfoRecord &) { return ENOSYS; }

}  // namespace vbxsim
