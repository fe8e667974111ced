// The editor of outbound window 0: its addresses and offset by hand, then
// enabled or disabled as a plain A32 single-cycle window.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "busprobe.h"
#include "decode.h"
#include "kbdquery.h"
#include "tsi148.h"
#include "vme_vbx.h"

namespace {

// The registers of window 0 that the editor asks for, in the order asked.
struct EditedRegister {
    const char *prompt;
    reg32 Tsi148Outbound::*reg;
};

constexpr EditedRegister kWindow0Edits[] = {
    {"Enter new value for otsau0: ", &Tsi148Outbound::otsau},
    {"Enter new value for otsal0: ", &Tsi148Outbound::otsal},
    {"Enter new value for oteau0: ", &Tsi148Outbound::oteau},
    {"Enter new value for oteal0: ", &Tsi148Outbound::oteal},
    {"Enter new value for otofu0: ", &Tsi148Outbound::otofu},
    {"Enter new value for otofl0: ", &Tsi148Outbound::otofl},
};

// otat0 as the editor leaves it: single cycles, D32, user data, A32,
// enabled or not.
constexpr uint32_t kOtatDisabled = kOtatTransferSingle | kOtatDataWidth32 | kOtatAmA32;
constexpr uint32_t kOtatEnabled = kOtatEnable | kOtatDisabled;
static_assert(kOtatEnabled == 0x80000042u);

}  // namespace

void setmmap()
{
    static uint32_t value;
    Tsi148Outbound &window0 = tsi->outbound[0];

    putchar('\n');
    rule('=', kTableRuleWidth);
    // Each answer goes to its register at once; the window keeps the enable
    // state it had until otat0 is written below.
    for (const EditedRegister &edit : kWindow0Edits) {
        value = reg_read(window0.*edit.reg);
        printf("%s", edit.prompt);
        value = static_cast<uint32_t>(gethexd(value));
        reg_write(window0.*edit.reg, value);
    }
    reg_write(window0.otbs, 0);

    printf("Enable (1) or disable (0) the mapping?: ");
    // Exactly 1 enables: 2^32 + 1, whose low 32 bits are 1, does not.
    const long long enable = getdecd(0);
    reg_write(window0.otat, enable == 1 ? kOtatEnabled : kOtatDisabled);

    // The library keeps its own picture of the outbound windows: without
    // it, its later mappings would use the old one, so a failure ends here.
    VME_Update_t record = {};
    const unsigned int code = VME_Update(&record);
    if (code != 0) {
        VME_ErrorPrint(code);
        exit(-1);
    }
    rule('=', kTableRuleWidth);
}
