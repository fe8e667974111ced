// VMEbus exception capture: the attributes and address of the last VMEbus
// cycle that ended in an error. A held capture is shown and then re-armed,
// so that the next error can be captured.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

constexpr const char *kExceptionStatus[] = {"No error seen", "Error seen"};
constexpr const char *kSignal[] = {"Not asserted", "Asserted"};

// veat
constexpr Field kStatus = {"Exception status:           ", kVeatHeld, texts(kExceptionStatus)};
constexpr Field kCapture[] = {
    {"Overflow:                   ", kVeatOverflow, texts(kNoYes)},
    {"2e odd termination:         ", kVeat2eOddTermination, texts(kNoYes)},
    {"2e slave termination:       ", kVeat2eSlaveTermination, texts(kNoYes)},
    {"BERR:                       ", kVeatBerr, texts(kNoYes)},
    {"LWORD:                      ", kVeatLword, texts(kSignal)},
    {"WRITE:                      ", kVeatWrite, texts(kSignal)},
    {"IACK:                       ", kVeatIack, texts(kSignal)},
    {"DS1:                        ", kVeatDs1, texts(kSignal)},
    {"DS0:                        ", kVeatDs0, texts(kSignal)},
};

}  // namespace

void decberr()
{
    printf("\n");
    rule('=', 73);
    printf("NOTE: After dumping the information the registers will be reset to prepare "
           "them for capturing the next error\n");

    uint32_t veat = reg_read(tsi->veat);
    printf("veat (0x%08x):\n", veat);
    print_field(veat, kStatus);
    if (veat & kVeatHeld) {
        print_fields(veat, kCapture);
        printf("AM code:                    %u\n", field_value(veat, kVeatAmMask));
        printf("XAM code:                   %u\n", field_value(veat, kVeatXamMask));
        uint32_t veau = reg_read(tsi->veau), veal = reg_read(tsi->veal);
        printf("VMEbus address:             0x%08x%08x\n", veau, veal);
        // Only after the address has been read: re-arming frees the capture.
        reg_write(tsi->veat, kVeatRearm);
    }
    rule('=', 73);
}
