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
// for configuration accesses, and Board::links, the handles of every open
// file in the shared board state.
#ifndef VBXSIM_IO_PCI_REQUESTS_H
#define VBXSIM_IO_PCI_REQUESTS_H

#include "board.h"
#include "hardware.h"
#include "io_vbx_driver.h"

namespace vbxsim {

// `fd` is the descriptor of the open file whose handles they are.
int io_pci_link(Board &b, int fd, IO_PCILinkRecord &record);  // fills record.handle
int io_pci_unlink(Board &b, int fd, uint32_t handle);
int io_pci_config_read(Board &b, int fd, IO_PCIConfigRecord &record);  // fills record.data
int io_pci_config_write(Board &b, int fd, const IO_PCIConfigRecord &record);
int io_pci_info(Board &b, int fd, IO_PCIInfoRecord &record);  // fills all but record.handle
// Links of open files that are closed everywhere are free again.
void io_pci_release_closed(Board &b);

}  // namespace vbxsim

#endif
