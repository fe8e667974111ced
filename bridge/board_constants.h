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

// Register 0: the board's hardware revision, VMEbus byte swapping and
// where the console goes.
constexpr uint32_t kControl0RevisionMask = 0x07u << 0;
constexpr uint32_t kControl0SwapMaster = 1u << 3;
constexpr uint32_t kControl0SwapSlave = 1u << 4;
constexpr uint32_t kControl0SwapFastWrite = 1u << 5;
constexpr uint32_t kControl0ConsoleCom = 1u << 7;  // the COM port, else VGA
// Register 1: which PMC sites are populated.
constexpr uint32_t kControl1Pmc1Present = 1u << 0;
constexpr uint32_t kControl1Pmc2Present = 1u << 1;
// Register 2: whether a VMEbus SYSRESET resets the board.
constexpr uint32_t kControl2Sysreset = 1u << 5;
// Register 4: the board fail signal, active when the bit is clear.
constexpr uint32_t kControl4BoardFailInactive = 1u << 0;
// The slot ID register: the slot number and its parity, from the backplane.
constexpr uint32_t kSlotIdSlotMask = 0x1Fu << 0;
constexpr uint32_t kSlotIdParity = 1u << 5;
constexpr uint32_t kSlotIdMask = 0xFFu;

// Bits of those registers that the hardware sets, which a write leaves as
// they are: the hardware revision, the PMC sites and the slot ID register
// whole.
struct PortReadOnlyBits {
    uint32_t port;
    uint8_t bits;
};
inline constexpr PortReadOnlyBits kBoardReadOnlyBits[] = {
    {kControl0Port, kControl0RevisionMask},
    {kControl1Port, kControl1Pmc1Present | kControl1Pmc2Present},
    {kSlotIdPort, kSlotIdMask},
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
