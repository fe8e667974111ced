// Facts of the board around the bridge that more than one program needs:
// the firmware window, the board's control and status ports, the CMOS and
// PCI configuration ports, and where the simulator's contiguous buffers
// lie by default.
#ifndef BRIDGE_BOARD_CONSTANTS_H
#define BRIDGE_BOARD_CONSTANTS_H

#include <cstdint>

// The board firmware window, 128 KiB at physical 0xE0000.
constexpr uint64_t kFirmwareBase = 0xE0000;
constexpr uint32_t kFirmwareSize = 0x20000;

// The board's 8-bit control and status registers in the I/O port space
// (the same ports on both board types). Register 1 lies at 0x212 and
// register 2 at 0x211.
constexpr uint32_t kControl0Port = 0x210;
constexpr uint32_t kControl2Port = 0x211;
constexpr uint32_t kControl1Port = 0x212;
constexpr uint32_t kControl4Port = 0x214;
constexpr uint32_t kSlotIdPort = 0x31E;

// Bit 5 of register 2 decides whether a VMEbus SYSRESET resets the board.
constexpr unsigned kSysresetBit = 5;
constexpr unsigned char kSysresetMask = 1u << kSysresetBit;

// Bits of those registers that the hardware sets, which a write leaves as
// they are: the board's hardware revision (register 0, bits 2..0), which
// PMC sites are populated (register 1, bits 1..0), and the slot ID register
// whole (slot number and parity, from the backplane).
struct PortReadOnlyBits {
    uint32_t port;
    uint8_t bits;
};
inline constexpr PortReadOnlyBits kBoardReadOnlyBits[] = {
    {kControl0Port, 0x07},
    {kControl1Port, 0x03},
    {kSlotIdPort, 0xFF},
};

// CMOS bytes are read by writing their index to one port and reading the
// other.
constexpr uint32_t kCmosIndexPort = 0x70;
constexpr uint32_t kCmosDataPort = 0x71;
// The CMOS bytes that name the board's maker and type.
constexpr unsigned char kCmosManufacturer = 0x35;  // bit 7: maker recognised
constexpr unsigned char kCmosBoardType = 0x36;     // bits 4-0: board type code

// PCI configuration mechanism: a 32-bit address latch, and the data of the
// configuration register it selects at 0xCFC-0xCFF. Bit 31 of the latch
// turns configuration cycles on.
constexpr uint32_t kPciAddressPort = 0xCF8;
constexpr uint32_t kPciDataPort = 0xCFC;
constexpr uint32_t kPciConfigEnable = 0x80000000u;

// The contiguous-buffer region that the simulator hands buffers out of,
// unless a board description moves it.
constexpr uint64_t kPbufDefaultBase = 0x40000000;
constexpr uint64_t kPbufDefaultSize = 0x1000000;

#endif
