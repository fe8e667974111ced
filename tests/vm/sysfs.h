// What the guest's kernel says about its PCI devices and physical memory,
// read from sysfs, /dev/port and /dev/mem, to hold the drivers' answers
// against.
#ifndef TESTS_VM_SYSFS_H
#define TESTS_VM_SYSFS_H

#include <cstdint>
#include <string>
#include <vector>

struct SysfsDevice {
    std::string path;  // /sys/bus/pci/devices/DDDD:BB:SS.F
    uint32_t bus, slot, function;
    uint32_t vendor, device, class_code;   // class_code: 24 bits
    uint32_t occurrence;                   // among devices with the same ids, from 1
    std::vector<uint64_t> resource_sizes;  // the six BARs, 0 where unused
    std::vector<uint8_t> config;           // the configuration space as sysfs reads it
};

// Every PCI device, in bus order (the order the kernel's device list has).
std::vector<SysfsDevice> pci_devices();
const SysfsDevice *find_device(uint32_t vendor, uint32_t device);

// One byte of an I/O port through /dev/port; false when it cannot be read.
bool dev_port_write(uint32_t port, uint8_t value);
bool dev_port_read(uint32_t port, uint8_t &value);

// Physical memory through /dev/mem.
std::vector<uint8_t> dev_mem_read(uint64_t physical, size_t size);

// The number a driver shows in /sys/class/misc/NODE/ATTRIBUTE, or -1.
long misc_attribute(const char *node, const char *attribute);

#endif
