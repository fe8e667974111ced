/*
 * Gathers the guest kernel's own account of the hardware: PCI devices from sysfs, single port
 * bytes from /dev/port and physical memory from /dev/mem. A scan lists the device directory, sorts
 * the names and fills one record per device from its attribute files. Lookups by id work on a scan
 * kept from the first lookup, while port, memory and misc attribute reads go to the kernel on
 * every call.
 */
#include "sysfs.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

constexpr int kBarCount = 6;

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t read_hex(const std::string &path)
{
    // Base 16 accepts the leading 0x, and parsing stops at the newline. A file that is missing or
    // empty gives no digits, so stoul throws.
    return static_cast<uint32_t>(std::stoul(read_text(path), nullptr, 16));
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The "resource" file: one line "start end flags" per region, BARs first.
std::vector<uint64_t> bar_sizes(const std::string &path)
{
    std::istringstream lines(read_text(path));
    std::vector<uint64_t> sizes;
    for (int i = 0; i < kBarCount; ++i) {
        // Zeroed for each line, so a line that is missing or does not parse counts as an unused
        // BAR and the result still has six entries.
        unsigned long long start = 0, end = 0, flags = 0;
        std::string line;
        std::getline(lines, line);
        std::sscanf(line.c_str(), "%llx %llx %llx", &start, &end, &flags);
        // The end address is inclusive: 0x1000 to 0x1fff gives 0x1000. An all-zero line must be
        // caught first, or it would give size 1.
        sizes.push_back(end != 0 ? end - start + 1 : 0);
    }
    return sizes;
}

bool port_access(uint32_t port, uint8_t &value, bool write)
{
    const int fd = open("/dev/port", O_RDWR);
    if (fd < 0)
        return false;
    // The port number is the file offset, and one byte is moved per call.
    const ssize_t done = write ? pwrite(fd, &value, 1, port) : pread(fd, &value, 1, port);
    close(fd);
    return done == 1;
}

}  // namespace

std::vector<SysfsDevice> pci_devices()
{
    const std::string root = "/sys/bus/pci/devices/";
    std::vector<std::string> names;
    if (DIR *dir = opendir(root.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    // DDDD:BB:SS.F sorts as the kernel lists them on a single domain.
    std::sort(names.begin(), names.end());
    std::vector<SysfsDevice> devices;
    for (const std::string &name : names) {
        SysfsDevice d;
        d.path = root + name;
        unsigned int domain = 0;
        std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &d.bus, &d.slot, &d.function);
        d.vendor = read_hex(d.path + "/vendor");
        d.device = read_hex(d.path + "/device");
        d.class_code = read_hex(d.path + "/class");
        d.occurrence = 1;
        // Only devices earlier in the sorted order are counted, so the second of two equal cards
        // gets 2.
        for (const SysfsDevice &earlier : devices)
            if (earlier.vendor == d.vendor && earlier.device == d.device)
                ++d.occurrence;
        d.resource_sizes = bar_sizes(d.path + "/resource");
        d.config = read_bytes(d.path + "/config");
        devices.push_back(d);
    }
    return devices;
}

const SysfsDevice *find_device(uint32_t vendor, uint32_t device)
{
    // Scanned once and never changed afterwards, which keeps the returned pointers valid until the
    // program exits.
    static const std::vector<SysfsDevice> devices = pci_devices();
    for (const SysfsDevice &d : devices)
        if (d.vendor == vendor && d.device == device)
            return &d;
    return nullptr;
}

bool dev_port_write(uint32_t port, uint8_t value)
{
    return port_access(port, value, true);
}

bool dev_port_read(uint32_t port, uint8_t &value)
{
    return port_access(port, value, false);
}

std::vector<uint8_t> dev_mem_read(uint64_t physical, size_t size)
{
    std::vector<uint8_t> bytes(size);
    const int fd = open("/dev/mem", O_RDONLY);
    const ssize_t done = fd < 0 ? -1 : pread(fd, bytes.data(), size, static_cast<off_t>(physical));
    if (fd >= 0)
        close(fd);
    // A short read shortens the result and a failure empties it, so callers can tell by the size.
    bytes.resize(done < 0 ? 0 : static_cast<size_t>(done));
    return bytes;
}

long misc_attribute(const char *node, const char *attribute)
{
    const std::string text = read_text(std::string("/sys/class/misc/") + node + "/" + attribute);
    return text.empty() ? -1 : std::stol(text);
}
