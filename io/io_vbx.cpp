// Hardware access through the kernel driver behind /dev/io_vbx. Physical
// memory is mapped with mmap on the node; every other access is one ioctl
// request on it. Package 8 of the error scheme.
#include "io_vbx.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

#include "board_constants.h"
#include "device_node.h"
#include "vbx_error.h"

namespace {

constexpr unsigned int kPackage = 8;

// Codes of package 8; those the driver itself fails with come from its
// request header.
constexpr unsigned int kOk = 0x000;
constexpr unsigned int kRegisterFailed = 0x801;
constexpr unsigned int kOpenFailed = 0x802;
constexpr unsigned int kNotOpen = 0x803;
constexpr unsigned int kMmapFailed = 0x804;
constexpr unsigned int kMunmapFailed = 0x805;
constexpr unsigned int kNoManufacturer = 0x806;
constexpr unsigned int kPortFailed = 0x807;
constexpr unsigned int kTableFull = IO_VBX_ERR_TABLE_FULL;
constexpr unsigned int kNoDevice = IO_VBX_ERR_NO_DEVICE;
constexpr unsigned int kBadHandle = IO_VBX_ERR_BAD_HANDLE;
constexpr unsigned int kNoBoardType = 0x80B;
constexpr unsigned int kConfigCallFailed = IO_VBX_ERR_CONFIG;
constexpr unsigned int kRemapFailed = 0x80D;
constexpr unsigned int kMisaligned = 0x80E;
constexpr unsigned int kUnknownCode = 0x80F;

constexpr CodeText kTexts[] = {
    {kOk, "No error"},
    {kOpenFailed, "Failed to open /dev/io_vbx"},
    {kNotOpen, "Library has not yet been opened"},
    {kMmapFailed, "Error from call to mmap function"},
    {kMunmapFailed, "Error from call to munmap function"},
    {kNoManufacturer, "Unable to determine board manufacturer"},
    {kPortFailed, "Error from IO_IOPeek or IO_IOPoke"},
    {kTableFull, "Internal device table is full"},
    {kNoDevice, "PCI Device not found"},
    {kBadHandle, "Illegal handle"},
    {kNoBoardType, "Board type can not be determined"},
    {kConfigCallFailed, "Error from pci_(read/write)_config_dword system call"},
    {kRemapFailed, "Error from remap_page_range system call"},
    {kMisaligned, "Illegal offset (alignment)"},
};

// The page size of the driver's mappings is fixed at 4096 bytes.
constexpr unsigned long long kPageMask = 0xfff;

// A marker is a configuration cycle to register 0 of device 0, function 0
// on bus `marker`.
constexpr unsigned int kLastSingleMarker = 9;

// CMOS bytes of the maker and the board type.
constexpr unsigned char kManufacturerKnown = 0x80;
constexpr unsigned char kBoardTypeCodeMask = 0x1f;

// board_type by board type code; codes 0, 1 and 8 to 31 are not known.
constexpr unsigned int kBoardTypeOfCode[32] = {0, 0, 1, 1, 1, 2, 4, 3};

// Library state: the node, opened by the first IO_Open.
DeviceNode node{IO_VBX_DEVICE};

// One request: 0, or the error number it failed with in 16 bits; the
// driver's own failures carry package-8 codes there.
unsigned int request(unsigned long number, void *record)
{
    return static_cast<unsigned int>(node.request(number, record)) & 0xffff;
}

// An access of `size` bytes needs an offset that is a multiple of it.
bool misaligned(unsigned int offset, unsigned int size)
{
    return (offset & (size - 1)) != 0;
}

// One port request of `size` bytes: a write sends `data`, a read returns
// the value read there.
unsigned int port_request(unsigned long number, unsigned int port, unsigned int size,
                          uint32_t &data)
{
    if (!node.is_open())
        return kNotOpen;
    if (misaligned(port, size))
        return kMisaligned;
    IO_PortRecord record{port, data, size};
    if (const unsigned int result = request(number, &record))
        return result;
    data = record.data;
    return kOk;
}

unsigned int port_write(unsigned int port, unsigned int size, uint32_t data)
{
    return port_request(IO_REQ_POKE, port, size, data);
}

template <typename T>
unsigned int port_read_as(unsigned int port, T *value)
{
    uint32_t data = 0;
    const unsigned int result = port_request(IO_REQ_PEEK, port, sizeof(T), data);
    if (result == kOk)
        *value = static_cast<T>(data);
    return result;
}

// One configuration-space request of `size` bytes at `offset` of a linked
// device: a write sends `data`, a read returns the value read there.
unsigned int config_request(unsigned long number, unsigned int handle, unsigned int offset,
                            unsigned int size, uint32_t &data)
{
    if (!node.is_open())
        return kNotOpen;
    if (misaligned(offset, size))
        return kMisaligned;
    IO_PCIConfigRecord record{};
    record.handle = handle;
    record.offset = offset;
    record.data = data;
    record.size = size;
    if (const unsigned int result = request(number, &record))
        return result;
    data = record.data;
    return kOk;
}

unsigned int config_write(unsigned int handle, unsigned int offset, unsigned int size,
                          uint32_t data)
{
    return config_request(IO_REQ_PCI_CONFIG_WRITE, handle, offset, size, data);
}

template <typename T>
unsigned int config_read_as(unsigned int handle, unsigned int offset, T *value)
{
    uint32_t data = 0;
    const unsigned int result =
        config_request(IO_REQ_PCI_CONFIG_READ, handle, offset, sizeof(T), data);
    if (result == kOk)
        *value = static_cast<T>(data);
    return result;
}

// One marker cycle: select the configuration address, read the data port.
unsigned int mark_once(unsigned int marker)
{
    unsigned int result = IO_IOPokeUInt(kPciAddressPort, kPciConfigEnable + (marker << 16));
    if (result != kOk)
        return result;
    unsigned int discarded = 0;
    return IO_IOPeekUInt(kPciDataPort, &discarded);
}

// Selects a CMOS byte through the index port and reads it from the data port.
bool cmos_read(unsigned char index, unsigned char &value)
{
    return IO_IOPokeUChar(kCmosIndexPort, index) == kOk &&
           IO_IOPeekUChar(kCmosDataPort, &value) == kOk;
}

// A single word costs one mapping of 16 bytes, one 32-bit access and one
// unmapping; `access` is given the mapped word.
template <typename Access>
unsigned int access_physical_word(unsigned int address, Access access)
{
    if (!node.is_open())
        return kNotOpen;
    if (misaligned(address, 4))
        return kMisaligned;
    unsigned long long word_address = 0;
    if (IO_PCIMemMap(address, 16, &word_address) != kOk)
        return kMmapFailed;
    access(*reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(word_address)));
    if (IO_PCIMemUnmap(word_address, 16) != kOk)
        return kMunmapFailed;
    return kOk;
}

}  // namespace

extern "C" {

unsigned int IO_Open(void)
{
    const unsigned int result = node.open(kPackage, IO_VBX_err_get, kRegisterFailed, kOpenFailed);
    if (result == kOpenFailed)
        perror("open");
    return result;
}

// The node's own close failing is no failure of IO_Close: the descriptor
// is released either way, and no code of the package names it.
unsigned int IO_Close(void)
{
    return node.close([] {}, kNotOpen, kOk);
}

unsigned int IO_PCIMemMap(unsigned long long physical, unsigned int size,
                          unsigned long long *virtual_address)
{
    if (!node.is_open())
        return kNotOpen;
    void *mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, node.descriptor(),
                         static_cast<off_t>(physical & ~kPageMask));
    if (mapping == MAP_FAILED) {
        *virtual_address = 0;
        return kMmapFailed;
    }
    *virtual_address = reinterpret_cast<uintptr_t>(mapping) + (physical & kPageMask);
    return kOk;
}

unsigned int IO_PCIMemUnmap(unsigned long long virtual_address, unsigned int size)
{
    if (!node.is_open())
        return kNotOpen;
    void *page = reinterpret_cast<void *>(static_cast<uintptr_t>(virtual_address & ~kPageMask));
    if (munmap(page, size) != 0)
        return kMunmapFailed;
    return kOk;
}

unsigned int IO_PCIIoMemReadUInt(unsigned int address, unsigned int *value)
{
    // Stored at once, so that the value is there even when the unmap fails.
    return access_physical_word(address, [value](volatile uint32_t &word) { *value = word; });
}

unsigned int IO_PCIIoMemWriteUInt(unsigned int address, unsigned int value)
{
    return access_physical_word(address, [value](volatile uint32_t &word) { word = value; });
}

unsigned int IO_IOPeekUInt(unsigned int port, unsigned int *value)
{
    return port_read_as(port, value);
}

unsigned int IO_IOPeekUShort(unsigned int port, unsigned short *value)
{
    return port_read_as(port, value);
}

unsigned int IO_IOPeekUChar(unsigned int port, unsigned char *value)
{
    return port_read_as(port, value);
}

unsigned int IO_IOPokeUInt(unsigned int port, unsigned int value)
{
    return port_write(port, 4, value);
}

unsigned int IO_IOPokeUShort(unsigned int port, unsigned short value)
{
    return port_write(port, 2, value);
}

unsigned int IO_IOPokeUChar(unsigned int port, unsigned char value)
{
    return port_write(port, 1, value);
}

// Markers 0 to 9 emit one cycle; any larger marker emits the cycles of
// 0 to 9 in turn, stopping at the first failure.
unsigned int IO_Mark(unsigned int marker)
{
    if (!node.is_open())
        return kNotOpen;
    const bool single = marker <= kLastSingleMarker;
    const unsigned int first = single ? marker : 0;
    const unsigned int last = single ? marker : kLastSingleMarker;
    for (unsigned int m = first; m <= last; ++m) {
        const unsigned int result = mark_once(m);
        if (result != kOk)
            return result;
    }
    return kOk;
}

unsigned int IO_VBX_err_get(unsigned int code, char *package_text, char *error_text)
{
    return package_texts("IO VBX library", kTexts, kUnknownCode, code, package_text, error_text);
}

unsigned int IO_PCIDeviceLink(unsigned int vendor_id, unsigned int device_id,
                              unsigned int occurrence, unsigned int *handle)
{
    if (!node.is_open())
        return kNotOpen;
    // Occurrences count from 1.
    if (occurrence == 0)
        return kNoDevice;
    IO_PCILinkRecord record{vendor_id, device_id, occurrence, 0};
    if (const unsigned int result = request(IO_REQ_PCI_LINK, &record))
        return result;
    *handle = record.handle;
    return kOk;
}

// The handle goes into the caller's record before the request, and stays
// there even when the request fails.
unsigned int IO_PCIDeviceInfo(unsigned int handle, IO_PCIInfoRecord *record)
{
    if (!node.is_open())
        return kNotOpen;
    record->handle = handle;
    if (const unsigned int result = request(IO_REQ_PCI_INFO, record))
        return result;
    return kOk;
}

unsigned int IO_PCIDeviceUnlink(unsigned int handle)
{
    if (!node.is_open())
        return kNotOpen;
    uint32_t record = handle;
    if (const unsigned int result = request(IO_REQ_PCI_UNLINK, &record))
        return result;
    return kOk;
}

unsigned int IO_PCIConfigReadUInt(unsigned int handle, unsigned int offset, unsigned int *value)
{
    return config_read_as(handle, offset, value);
}

unsigned int IO_PCIConfigReadUShort(unsigned int handle, unsigned int offset, unsigned short *value)
{
    return config_read_as(handle, offset, value);
}

unsigned int IO_PCIConfigReadUChar(unsigned int handle, unsigned int offset, unsigned char *value)
{
    return config_read_as(handle, offset, value);
}

unsigned int IO_PCIConfigWriteUInt(unsigned int handle, unsigned int offset, unsigned int value)
{
    return config_write(handle, offset, 4, value);
}

unsigned int IO_PCIConfigWriteUShort(unsigned int handle, unsigned int offset, unsigned short value)
{
    return config_write(handle, offset, 2, value);
}

unsigned int IO_PCIConfigWriteUChar(unsigned int handle, unsigned int offset, unsigned char value)
{
    return config_write(handle, offset, 1, value);
}

// The board's maker and type from two CMOS bytes. The record is written
// only when both are read and the maker is recognised.
unsigned int IO_GetHostInfo(IO_HostInfoRecord *record)
{
    if (!node.is_open())
        return kNotOpen;
    unsigned char manufacturer = 0;
    if (!cmos_read(kCmosManufacturer, manufacturer))
        return kPortFailed;
    if (!(manufacturer & kManufacturerKnown))
        return kNoManufacturer;
    unsigned char board_type = 0;
    if (!cmos_read(kCmosBoardType, board_type))
        return kPortFailed;
    record->manufacturer = 1;
    record->board_type = kBoardTypeOfCode[board_type & kBoardTypeCodeMask];
    record->word_2 = 1;
    record->word_3 = 1;
    return kOk;
}

}  // extern "C"
