// The PCI submenu: the bridge's PCI-side registers and its PCI error
// capture. Reads only; every register is read when its lines are printed.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

constexpr int kPageRule = 73;

constexpr const char *kMenu[] = {
    "Select an option:",
    "   1 Decode PCI registers        2 Decode PCI error record",
    "   0 Main menu",
};

constexpr MenuAction kActions[] = {
    {1, pcidecode},
    {2, pcierror},
};

// stat_cmmd: status flags in the upper half, command bits in the lower.
constexpr Field kStatusCommand[] = {
    {"Parity error:           ", 31, 31, texts(kNoYes)},
    {"System error:           ", 30, 30, texts(kNoYes)},
    {"Master abort received:  ", 29, 29, texts(kNoYes)},
    {"Target abort received:  ", 28, 28, texts(kNoYes)},
    {"Target abort signalled: ", 27, 27, texts(kNoYes)},
    {"Data parity error:      ", 24, 24, texts(kNoYes)},
    {"Bus master enebled:     ", 2, 2, texts(kNoYes)},
    {"Memory space enabled:   ", 1, 1, texts(kNoYes)},
};

// pcixstat: split-completion flags.
constexpr Field kPciXStatus[] = {
    {"Received split completion error: ", 29, 29, texts(kNoYes)},
    {"Unexpected split completion:     ", 19, 19, texts(kNoYes)},
    {"Split completion discarded:      ", 18, 18, texts(kNoYes)},
};

// pcsr: the split response time-out setting (bits 26..24), then what the
// bridge has seen. Both time-out lines carry the same label.
constexpr const char *kSplitTimeOut[] = {"16 us",  "32 us",  "64 us",   "128 us",
                                         "256 us", "512 us", "1024 us", "disabled"};
constexpr const char *kNotSeenSeen[] = {"Not seen", "Seen"};
constexpr const char *kBusWidth[] = {"64 bit", "32 bit"};

constexpr Field kPciControlStatus[] = {
    {"Split response time out:      ", 26, 24, texts(kSplitTimeOut)},
    {"Maximum retry count:          ", 17, 17, texts(kDisabledEnabled)},
    {"Split response time out:      ", 10, 10, texts(kNotSeenSeen)},
    {"Delayed transaction time out: ", 9, 9, texts(kNotSeenSeen)},
    {"Maximum retry count error:    ", 8, 8, texts(kNotSeenSeen)},
    {"PCI bus width:                ", 6, 6, texts(kBusWidth)},
};


// edpat bit 31: an error has been captured.
constexpr unsigned kErrorCaptured = 31;

struct CaptureRegister {
    const char *name;
    reg32 Tsi148Registers::*reg;
};
constexpr CaptureRegister kErrorCapture[] = {
    {"edpau", &Tsi148Registers::edpau}, {"edpal", &Tsi148Registers::edpal},
    {"edpxa", &Tsi148Registers::edpxa}, {"edpxs", &Tsi148Registers::edpxs},
    {"edpat", &Tsi148Registers::edpat},
};

}  // namespace

void pcimenu()
{
    static int fun;
    fun = 1;  // every visit starts with the register page as the default
    run_menu(kMenu, kActions, fun);
}

void pcidecode()
{
    putchar('\n');
    rule('=', kPageRule);
    puts("PCI configuration registers");
    rule('-', 27);

    const uint32_t stat_cmmd = reg_read(tsi->stat_cmmd);
    printf("stat_cmmd (0x%08x):\n", stat_cmmd);
    print_fields(stat_cmmd, kStatusCommand);

    const uint32_t head_mlat_clsz = reg_read(tsi->head_mlat_clsz);
    printf("\nhead_mlat_clsz (0x%08x):\n", head_mlat_clsz);
    printf("Master latency timer: %u\n", bits(head_mlat_clsz, 15, 8));

    const uint32_t mbarl = reg_read(tsi->mbarl);
    const uint32_t mbaru = reg_read(tsi->mbaru);
    printf("\nmbarl/u (0x%08x / 0x%08x):\n", mbarl, mbaru);
    printf("PCI MEM base address of the registers: 0x%08x%08x\n", mbaru,
           mbarl & kMbarlAddressMask);

    const uint32_t mxla_mngn_intp_intl = reg_read(tsi->mxla_mngn_intp_intl);
    printf("\nmxla_mngn_intp_intl (0x%08x):\n", mxla_mngn_intp_intl);
    printf("Interrupt line: %u\n", bits(mxla_mngn_intp_intl, 7, 0));

    const uint32_t pcixstat = reg_read(tsi->pcixstat);
    printf("\npcixstat (0x%08x):\n", pcixstat);
    print_fields(pcixstat, kPciXStatus);

    printf("\nOther PCI registers\n");
    rule('-', 19);

    const uint32_t pcsr = reg_read(tsi->pcsr);
    printf("pcsr (0x%08x):\n", pcsr);
    print_fields(pcsr, kPciControlStatus);

    rule('=', kPageRule);
    putchar('\n');
}

void pcierror()
{
    putchar('\n');
    rule('=', kPageRule);

    // The capture is only shown: nothing here clears or re-arms it.
    if (!bit(reg_read(tsi->edpat), kErrorCaptured)) {
        puts("No PCI error detected");
    } else {
        for (const CaptureRegister &capture : kErrorCapture)
            printf("register %s = 0x%08x\n", capture.name, reg_read(tsi->*capture.reg));
    }

    rule('=', kPageRule);
    putchar('\n');
}
