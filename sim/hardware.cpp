// The board's hardware as the drivers reach it: ports, memory, PCI devices.
#include "hardware.h"

#include <cstddef>

#include "register_store.h"

namespace vbxsim {

uint64_t bridge_bar(const Board &b)
{
    return (uint64_t(register_read(b, offsetof(Tsi148Registers, mbaru))) << 32) |
           (register_read(b, offsetof(Tsi148Registers, mbarl)) & kMbarlAddressMask);
}

// ---- I/O ports ----------------------------------------------------------

namespace {

bool is_config_data_byte(uint32_t port)
{
    return port >= kPciDataPort && port < kPciDataPort + 4;
}

uint8_t byte_read(const Board &b, uint32_t port)
{
    if (is_config_data_byte(port))  // only reached by an access that straddles 0xCFC
        return 0xFF;
    if (port == kCmosIndexPort)
        return b.cmos_index;
    if (port == kCmosDataPort)
        return b.cmos[b.cmos_index % kCmosSize];
    return b.ports[port % kPortCount];
}

// The bits of a plain port that a write may change.
uint8_t writable_port_bits(uint32_t port)
{
    for (const PortReadOnlyBits &p : kBoardReadOnlyBits)
        if (p.port == port)
            return static_cast<uint8_t>(~p.bits);
    return 0xFF;
}

void byte_write(Board &b, uint32_t port, uint8_t value)
{
    if (is_config_data_byte(port))
        return;
    if (port == kCmosIndexPort) {
        b.cmos_index = value;
    } else if (port == kCmosDataPort) {
        b.cmos[b.cmos_index % kCmosSize] = value;
    } else {
        uint8_t &held = b.ports[port % kPortCount];
        const uint8_t mask = writable_port_bits(port % kPortCount);
        held = static_cast<uint8_t>((held & ~mask) | (value & mask));
    }
}

// The device and configuration offset that the latch and a data port select,
// or -1 when configuration cycles are off or nobody answers.
int latched_device(const Board &b, uint32_t data_port, uint32_t &offset)
{
    uint32_t a = b.pci_address;
    if (!(a & kPciConfigEnable))
        return -1;
    offset = (a & 0xFC) + (data_port - kPciDataPort);
    return pci_find(b, (a >> 16) & 0xFF, (a >> 11) & 0x1F, (a >> 8) & 0x7);
}

uint32_t size_mask(uint32_t size)
{
    return size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
}

bool is_config_data(uint32_t port, uint32_t size)
{
    return port >= kPciDataPort && port + size <= kPciDataPort + 4;
}

}  // namespace

uint32_t port_read(Board &b, uint32_t port, uint32_t size)
{
    if (port == kPciAddressPort && size == 4)
        return b.pci_address;
    if (is_config_data(port, size)) {
        uint32_t offset = 0;
        int dev = latched_device(b, port, offset);
        return dev < 0 ? size_mask(size) : pci_config_read(b, dev, offset, size);
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint32_t(byte_read(b, port + i)) << (8 * i);
    return value;
}

void port_write(Board &b, uint32_t port, uint32_t size, uint32_t value)
{
    if (port == kPciAddressPort && size == 4) {
        b.pci_address = value;
        return;
    }
    if (is_config_data(port, size)) {
        uint32_t offset = 0;
        int dev = latched_device(b, port, offset);
        if (dev >= 0)
            pci_config_write(b, dev, offset, size, value);
        return;  // a write nobody claims is lost, as on the bus
    }
    for (uint32_t i = 0; i < size; ++i)
        byte_write(b, port + i, static_cast<uint8_t>(value >> (8 * i)));
}

// ---- memory -------------------------------------------------------------

namespace {

bool inside(uint64_t address, uint64_t length, uint64_t base, uint64_t size)
{
    return length > 0 && address >= base && address - base <= size &&
           length <= size - (address - base);
}

}  // namespace

bool physical_to_file(const Board &b, uint64_t physical, uint64_t length, uint64_t &file_offset)
{
    if (inside(physical, length, kFirmwareBase, kFirmwareSize)) {
        file_offset = offsetof(Board, firmware) + (physical - kFirmwareBase);
        return true;
    }
    uint64_t bar = bridge_bar(b);
    if (bar && inside(physical, length, bar, kTsi148BlockSize)) {
        file_offset = offsetof(Board, bridge) + (physical - bar);
        return true;
    }
    auto in_area = [&](const MemoryArea &a) {
        if (!inside(physical, length, a.base, a.size))
            return false;
        file_offset = a.file_offset + (physical - a.base);
        return true;
    };
    for (uint32_t i = 0; i < b.region_count && i < kMaxRegions; ++i)
        if (in_area(b.regions[i]))
            return true;
    return in_area(b.pbuf);
}

uint8_t *area_bytes(Board &b, const MemoryArea &area)
{
    return reinterpret_cast<uint8_t *>(&b) + area.file_offset;
}

uint8_t *vme_slave_bytes(Board &b, uint32_t space, uint64_t address, uint64_t length)
{
    for (uint32_t i = 0; i < b.slave_count && i < kMaxSlaves; ++i) {
        const VmeSlave &s = b.slaves[i];
        if (s.space == space && inside(address, length, s.memory.base, s.memory.size))
            return area_bytes(b, s.memory) + (address - s.memory.base);
    }
    return nullptr;
}

// ---- the interrupt list ---------------------------------------------------

bool next_interrupt(Board &b, uint32_t &vector)
{
    if (b.interrupt_cursor >= b.interrupt_count || b.interrupt_cursor >= kMaxInterrupts)
        return false;
    vector = b.interrupts[b.interrupt_cursor++];
    return true;
}

bool bridge_interrupt_pending(const Board &b)
{
    return (register_read(b, offsetof(Tsi148Registers, ints)) &
            register_read(b, offsetof(Tsi148Registers, inteo))) != 0;
}

// ---- PCI devices ----------------------------------------------------------

uint32_t pci_device_total(const Board &b)
{
    return 1 + (b.pci_count < kMaxPciDevices ? b.pci_count : kMaxPciDevices);
}

PciPosition pci_position(uint32_t index)
{
    if (index == 0)
        return {kBridgeBus, kBridgeSlot, 0};
    return {0, index - 1, 0};
}

int pci_find(const Board &b, uint32_t bus, uint32_t slot, uint32_t function)
{
    for (uint32_t i = 0; i < pci_device_total(b); ++i) {
        PciPosition p = pci_position(i);
        if (p.bus == bus && p.slot == slot && p.function == function)
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

uint8_t *config_bytes(Board &b, uint32_t index)
{
    return index == 0 ? b.bridge : b.pci[index - 1].config;
}

// Bits a configuration write may change in a device of [pci], per byte:
// the identification (0x00-0x03) and class and revision (0x08-0x0B) are
// fixed.
uint8_t writable_bits(uint32_t offset)
{
    return offset < 4 || (offset >= 8 && offset < 12) ? 0x00 : 0xFF;
}

}  // namespace

uint32_t pci_config_read(Board &b, uint32_t index, uint32_t offset, uint32_t size)
{
    const uint8_t *config = config_bytes(b, index);
    uint32_t value = 0;
    for (uint32_t i = 0; i < size && offset + i < kPciConfigSize; ++i)
        value |= uint32_t(config[offset + i]) << (8 * i);
    return value;
}

void pci_config_write(Board &b, uint32_t index, uint32_t offset, uint32_t size, uint32_t value)
{
    // The bridge's configuration space is its register block: a write is a
    // store to the register there, through its access rule. The space is
    // little-endian, as the block's words are laid out in memory.
    if (index == 0) {
        const uint32_t shift = 8 * (offset % 4);
        register_store(b, offset & ~3u, value << shift, size_mask(size) << shift);
        return;
    }
    uint8_t *config = config_bytes(b, index);
    for (uint32_t i = 0; i < size && offset + i < kPciConfigSize; ++i) {
        uint8_t mask = writable_bits(offset + i);
        uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        config[offset + i] = static_cast<uint8_t>((config[offset + i] & ~mask) | (byte & mask));
    }
}

}  // namespace vbxsim
