// The PCI requests of the simulated /dev/io_vbx driver.
//
// io_device.cpp checks the record pointer, calls these, and writes the trace
// line from the record afterwards (link: "-> handle=0x..", config read:
// "-> data=0x..", others "-> ok"), so they only do the work.
//
// Each returns 0 or an error number: 0x808 (handle table full), 0x809 (no
// such device), 0x80A (handle not linked), EINVAL for a bad size or offset.
//
// What of the board they use: pci_device_total / pci_position (hardware.h) for the
// devices (index 0 is the bridge, whose configuration space is offsets
// 0x000-0x0FF of its register block), pci_config_read / pci_config_write
// for configuration accesses, and Board::links[kMaxPciLinks], the driver's
// handle table in the shared board state.
#ifndef VBXSIM_IO_PCI_REQUESTS_H
#define VBXSIM_IO_PCI_REQUESTS_H

#include "board.h"
#include "hardware.h"
#include "io_vbx_driver.h"

namespace vbxsim {

int io_pci_link(Board &b, IO_PCILinkRecord &record);  // fills record.handle
int io_pci_unlink(Board &b, uint32_t handle);
int io_pci_config_read(Board &b, IO_PCIConfigRecord &record);  // fills record.data
int io_pci_config_write(Board &b, const IO_PCIConfigRecord &record);
int io_pci_info(Board &b, IO_PCIInfoRecord &record);  // fills all but record.handle

}  // namespace vbxsim

#endif
