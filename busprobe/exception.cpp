// VMEbus exception capture: the attributes and address of the last VMEbus
// cycle that ended in an error. A held capture is shown and then re-armed,
// so that the next error can be captured.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

// veat
constexpr unsigned kExceptionHeld = 31;
constexpr uint32_t kRearm = 1u << 29;  // written alone: release the capture

constexpr const char *kExceptionStatus[] = {"No error seen", "Error seen"};
constexpr const char *kSignal[] = {"Not asserted", "Asserted"};

constexpr Field kStatus = {"Exception status:           ", 31, 31, texts(kExceptionStatus)};
constexpr Field kCapture[] = {
    {"Overflow:                   ", 30, 30, texts(kNoYes)},
    {"2e odd termination:         ", 21, 21, texts(kNoYes)},
    {"2e slave termination:       ", 20, 20, texts(kNoYes)},
    {"BERR:                       ", 19, 19, texts(kNoYes)},
    {"LWORD:                      ", 18, 18, texts(kSignal)},
    {"WRITE:                      ", 17, 17, texts(kSignal)},
    {"IACK:                       ", 16, 16, texts(kSignal)},
    {"DS1:                        ", 15, 15, texts(kSignal)},
    {"DS0:                        ", 14, 14, texts(kSignal)},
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
    if (bit(veat, kExceptionHeld)) {
        print_fields(veat, kCapture);
        printf("AM code:                    %u\n", bits(veat, 13, 8));
        printf("XAM code:                   %u\n", bits(veat, 7, 0));
        uint32_t veau = reg_read(tsi->veau), veal = reg_read(tsi->veal);
        printf("VMEbus address:             0x%08x%08x\n", veau, veal);
        // Only after the address has been read: re-arming frees the capture.
        reg_write(tsi->veat, kRearm);
    }
    rule('=', 73);
}
