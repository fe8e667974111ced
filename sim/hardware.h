// The board's hardware as the simulated drivers reach it: I/O ports (with
// CMOS and PCI configuration behind their index ports), physical memory,
// VMEbus slave memory, the PCI devices and the interrupt list. The
// bridge's register block is register_store.h's.
#ifndef VBXSIM_HARDWARE_H
#define VBXSIM_HARDWARE_H

#include <cstdint>

#include "board.h"

namespace vbxsim {

// I/O port access of 1, 2 or 4 bytes (little-endian over consecutive ports),
// with the CMOS and PCI configuration ports behind their index ports.
uint32_t port_read(Board &b, uint32_t port, uint32_t size);
void port_write(Board &b, uint32_t port, uint32_t size, uint32_t value);

// Physical address of the bridge's register block: mbaru:mbarl, low 12 bits
// of mbarl cleared. 0 while the BAR is not set.
uint64_t bridge_bar(const Board &b);

// Where `length` bytes of physical memory from `physical` lie in the state
// file: the firmware window, the bridge's BAR, a RAM region or the pbuf
// region. False when the range is not wholly inside one of them.
bool physical_to_file(const Board &b, uint64_t physical, uint64_t length, uint64_t &file_offset);

// Bytes of a memory area, in the attached mapping.
uint8_t *area_bytes(Board &b, const MemoryArea &area);

// Slave memory of the simulated VMEbus that holds `length` bytes from
// `address` in `space`, or nullptr.
uint8_t *vme_slave_bytes(Board &b, uint32_t space, uint64_t address, uint64_t length);

// Next vector of the interrupt list; false when the list is used up.
bool next_interrupt(Board &b, uint32_t &vector);

// The bridge's PCI interrupt line (INTA): asserted while a source is set in
// ints that inteo lets out onto PCI. The command register's Interrupt
// Disable holds the line itself off, not this state.
bool bridge_interrupt_pending(const Board &b);

// ---- PCI devices: index 0 is the bridge, 1..pci_count those of [pci] -----

struct PciPosition {
    uint32_t bus, slot, function;
};
uint32_t pci_device_total(const Board &b);
PciPosition pci_position(uint32_t index);
// The device at a bus position, or -1.
int pci_find(const Board &b, uint32_t bus, uint32_t slot, uint32_t function);
// Configuration access of 1, 2 or 4 bytes inside the 256-byte space
// (little-endian). The bridge's space is offsets 0x000-0x0FF of its block.
// Writes leave the identification, class and the BAR's low 12 bits alone.
uint32_t pci_config_read(Board &b, uint32_t index, uint32_t offset, uint32_t size);
void pci_config_write(Board &b, uint32_t index, uint32_t offset, uint32_t size, uint32_t value);

}  // namespace vbxsim

#endif
