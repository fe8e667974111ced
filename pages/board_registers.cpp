// The board's own 8-bit control and status registers in the I/O port space
// (the same ports on both board types), and the SYSRESET bit among them.
#include <cstdio>

#include "board_constants.h"
#include "decode.h"
#include "decoded_page.h"
#include "io_vbx.h"
#include "pages.h"
#include "vbx_error.h"

namespace {

// The order in which hwconf reads them, and their names.
struct BoardPort {
    unsigned port;
    const char *name;
};
constexpr BoardPort kPagePorts[] = {
    {kControl0Port, "csr0"}, {kControl1Port, "csr1"},  {kControl2Port, "csr2"},
    {kControl4Port, "csr4"}, {kSlotIdPort, "slot_id"},
};

constexpr const char *kDisabledEnabled[] = {"disabled", "enabled"};
constexpr const char *kConsole[] = {"VGA", "COM port"};
constexpr const char *kPresent[] = {"no", "yes"};
constexpr const char *kSysresetEffect[] = {"No effect", "SBC reset"};
// The board fail signal is active when its bit is clear.
constexpr const char *kBoardFail[] = {"active", "not active"};

// Register 0; bits 2..0 (hardware revision) print as a number.
constexpr Field kControl0[] = {
    {"VME byte swap master enable", kControl0SwapMaster, texts(kDisabledEnabled)},
    {"VME byte swap slave enable", kControl0SwapSlave, texts(kDisabledEnabled)},
    {"VME byte swap fast write enable", kControl0SwapFastWrite, texts(kDisabledEnabled)},
    {"Console", kControl0ConsoleCom, texts(kConsole)},
};
constexpr Field kControl1[] = {
    {"PMC1 present", kControl1Pmc1Present, texts(kPresent)},
    {"PMC2 present", kControl1Pmc2Present, texts(kPresent)},
};
constexpr Field kControl2 = {"Effect of VMEbus SYSRESET#", kControl2Sysreset,
                             texts(kSysresetEffect)};
constexpr Field kControl4 = {"Board fail signal is", kControl4BoardFailInactive, texts(kBoardFail)};

}  // namespace

void decode_board_registers(DecodedPage &page, PageMode)
{
    // Take all five bytes first, so that the page shows one reading.
    for (const BoardPort &port : kPagePorts) {
        unsigned char value;
        page.failure = IO_IOPeekUChar(port.port, &value);
        if (page.failure != 0)
            return;
        page.add_register(port.name, port.port, true, value);
    }
    const size_t control0 = 0, control1 = 1, control2 = 2, control4 = 3, slot_id = 4;

    // Every value of the page starts in column 34.
    page.value_column(34);
    page.rule('=', kShortRuleWidth);
    page.text_printf("Decoding control and status register 0 (0x%02x):", page.value_of(control0));
    page.number(control0, "H/W revision", kControl0RevisionMask);
    page.fields(control0, kControl0);

    page.blank();
    page.text_printf("Decoding control and status register 1 (0x%02x):", page.value_of(control1));
    page.fields(control1, kControl1);

    page.blank();
    page.text_printf("Decoding control and status register 2 (0x%02x):", page.value_of(control2));
    page.field(control2, kControl2);

    page.blank();
    page.text_printf("Decoding control and status register 4 (0x%02x):", page.value_of(control4));
    page.field(control4, kControl4);

    page.blank();
    page.text_printf("Decoding VME slot ID register(0x%02x):", page.value_of(slot_id));
    page.number(slot_id, "The card is installed in slot", kSlotIdSlotMask);
    page.number(slot_id, "The GA parity bit is", kSlotIdParity);
    page.rule('=', kShortRuleWidth);
}
