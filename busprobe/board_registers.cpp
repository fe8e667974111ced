// The board's own 8-bit control and status registers in the I/O port space
// (the same ports on both board types), and the SYSRESET bit among them.
#include <cstdio>

#include "board_constants.h"
#include "busprobe.h"
#include "decode.h"
#include "io_vbx.h"
#include "vbx_error.h"

namespace {

constexpr int kPageRule = 58;

// The order in which hwconf reads them.
constexpr unsigned kPagePorts[] = {kControl0Port, kControl1Port, kControl2Port, kControl4Port,
                                   kSlotIdPort};
constexpr size_t kPageRegisters = sizeof kPagePorts / sizeof kPagePorts[0];

constexpr const char *kDisabledEnabled[] = {"disabled", "enabled"};
constexpr const char *kConsole[] = {"VGA", "COM port"};
constexpr const char *kPresent[] = {"no", "yes"};
constexpr const char *kSysresetEffect[] = {"No effect", "SBC reset"};
// The board fail signal is active when its bit is clear.
constexpr const char *kBoardFail[] = {"active", "not active"};

// Register 0; bits 2..0 (hardware revision) print as a number.
constexpr Field kControl0[] = {
    {"VME byte swap master enable:     ", 3, 3, texts(kDisabledEnabled)},
    {"VME byte swap slave enable:      ", 4, 4, texts(kDisabledEnabled)},
    {"VME byte swap fast write enable: ", 5, 5, texts(kDisabledEnabled)},
    {"Console:                         ", 7, 7, texts(kConsole)},
};
constexpr Field kControl1[] = {
    {"PMC1 present:                    ", 0, 0, texts(kPresent)},
    {"PMC2 present:                    ", 1, 1, texts(kPresent)},
};
// Bit 5 of register 2 decides whether a VMEbus SYSRESET resets the board.
constexpr unsigned kSysresetBit = 5;
constexpr unsigned char kSysresetMask = 1u << kSysresetBit;
constexpr Field kControl2 = {"Effect of VMEbus SYSRESET#:      ", kSysresetBit, kSysresetBit,
                             texts(kSysresetEffect)};
constexpr Field kControl4 = {"Board fail signal is:            ", 0, 0, texts(kBoardFail)};

}  // namespace

int hwconf()
{
    // Take all five bytes first, so that the page shows one reading.
    unsigned char value[kPageRegisters];
    for (size_t i = 0; i < kPageRegisters; ++i) {
        const unsigned int code = IO_IOPeekUChar(kPagePorts[i], &value[i]);
        if (code != 0) {
            vbx_error_print(stdout, code);
            return -1;
        }
    }
    const unsigned char control0 = value[0], control1 = value[1], control2 = value[2],
                        control4 = value[3], slot_id = value[4];

    rule('=', kPageRule);
    printf("Decoding control and status register 0 (0x%02x):\n", control0);
    printf("H/W revision:                    %u\n", bits(control0, 2, 0));
    print_fields(control0, kControl0);

    printf("\nDecoding control and status register 1 (0x%02x):\n", control1);
    print_fields(control1, kControl1);

    printf("\nDecoding control and status register 2 (0x%02x):\n", control2);
    print_field(control2, kControl2);

    printf("\nDecoding control and status register 4 (0x%02x):\n", control4);
    print_field(control4, kControl4);

    printf("\nDecoding VME slot ID register(0x%02x):\n", slot_id);
    printf("The card is installed in slot:   %u\n", bits(slot_id, 4, 0));
    printf("The GA parity bit is:            %u\n", bits(slot_id, 5, 5));
    rule('=', kPageRule);
    return 0;
}

void togglesysreset()
{
    rule('=', kPageRule);

    unsigned char control2;
    unsigned int code = IO_IOPeekUChar(kControl2Port, &control2);
    if (code != 0) {
        vbx_error_print(stdout, code);
        return;
    }

    // Only the SYSRESET bit changes; the other seven go back as read.
    control2 ^= kSysresetMask;
    code = IO_IOPokeUChar(kControl2Port, control2);
    if (code != 0) {
        vbx_error_print(stdout, code);
        return;
    }

    if (control2 & kSysresetMask)
        puts("A VMEbus SYSRESET now resets the board");
    else
        puts("SYSRESET now has no effect");
}
