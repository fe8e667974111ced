// Whether a VMEbus SYSRESET resets the board: the SYSRESET bit of the
// board's control register 2, turned over.
#include <cstdio>

#include "board_constants.h"
#include "busprobe.h"
#include "decode.h"
#include "io_vbx.h"
#include "vbx_error.h"

void togglesysreset()
{
    rule('=', kShortRuleWidth);

    unsigned char control2;
    unsigned int code = IO_IOPeekUChar(kControl2Port, &control2);
    if (code != 0) {
        vbx_error_print(stdout, code);
        return;
    }

    // Only the SYSRESET bit changes; the other seven go back as read.
    control2 ^= kControl2Sysreset;
    code = IO_IOPokeUChar(kControl2Port, control2);
    if (code != 0) {
        vbx_error_print(stdout, code);
        return;
    }

    if (control2 & kControl2Sysreset)
        puts("A VMEbus SYSRESET now resets the board");
    else
        puts("SYSRESET now has no effect");
}
