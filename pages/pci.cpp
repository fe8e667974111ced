// The PCI submenu: the bridge's PCI-side registers and its PCI error
// capture. Reads only; every register is read when its lines are printed.
#include <cstdio>
#include <string>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

// stat_cmmd: status flags in the upper half, command bits in the lower.
constexpr Field kStatusCommand[] = {
    {"Parity error", kStatParityError, texts(kNoYes)},
    {"System error", kStatSystemError, texts(kNoYes)},
    {"Master abort received", kStatMasterAbortReceived, texts(kNoYes)},
    {"Target abort received", kStatTargetAbortReceived, texts(kNoYes)},
    {"Target abort signalled", kStatTargetAbortSignalled, texts(kNoYes)},
    {"Data parity error", kStatDataParityError, texts(kNoYes)},
    {"Bus master enebled", kCmmdBusMaster, texts(kNoYes)},
    {"Memory space enabled", kCmmdMemorySpace, texts(kNoYes)},
};

// pcixstat: split-completion flags.
constexpr Field kPciXStatus[] = {
    {"Received split completion error", kPcixstatSplitErrorMessage, texts(kNoYes)},
    {"Unexpected split completion", kPcixstatUnexpectedSplit, texts(kNoYes)},
    {"Split completion discarded", kPcixstatSplitDiscarded, texts(kNoYes)},
};

// pcsr: the split response time-out setting, then what the
// bridge has seen. Both time-out lines carry the same label.
constexpr const char *kSplitTimeOut[] = {"16 us",  "32 us",  "64 us",   "128 us",
                                         "256 us", "512 us", "1024 us", "disabled"};
constexpr const char *kNotSeenSeen[] = {"Not seen", "Seen"};
constexpr const char *kBusWidth[] = {"64 bit", "32 bit"};

constexpr Field kPciControlStatus[] = {
    {"Split response time out", kPcsrSplitTimeoutMask, texts(kSplitTimeOut)},
    {"Maximum retry count", kPcsrMaxRetry, texts(kDisabledEnabled)},
    {"Split response time out", kPcsrSplitTimeoutSeen, texts(kNotSeenSeen)},
    {"Delayed transaction time out", kPcsrDelayedTimeoutSeen, texts(kNotSeenSeen)},
    {"Maximum retry count error", kPcsrMaxRetryError, texts(kNotSeenSeen)},
    {"PCI bus width", kPcsrBus32, texts(kBusWidth)},
};


// edpat: whether an error has been captured. The page prints the text of
// "no error"; a capture shows as the capture registers.
constexpr const char *kCaptureStatus[] = {"No PCI error detected", "PCI error detected"};
constexpr Field kErrorCaptured = {"PCI error captured", kEdpatHeld, texts(kCaptureStatus)};

constexpr reg32 Tsi148Registers::*kErrorCapture[] = {
    &Tsi148Registers::edpau, &Tsi148Registers::edpal, &Tsi148Registers::edpxa,
    &Tsi148Registers::edpxs, &Tsi148Registers::edpat,
};

}  // namespace

void decode_pci(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kPageRuleWidth);
    page.text("PCI configuration registers");
    page.rule('-', 27);

    const size_t stat_cmmd = page.read_with_heading(tsi->stat_cmmd);
    page.value_column(25);
    page.fields(stat_cmmd, kStatusCommand);

    page.blank();
    page.value_column(DecodedPage::kAfterLabel);
    const size_t head_mlat_clsz = page.read_with_heading(tsi->head_mlat_clsz);
    page.number(head_mlat_clsz, "Master latency timer", kMlatTimerMask);

    page.blank();
    const size_t mbarl = page.read(tsi->mbarl);
    const size_t mbaru = page.read(tsi->mbaru);
    page.text_printf("mbarl/u (0x%08x / 0x%08x):", page.value_of(mbarl), page.value_of(mbaru));
    page.address(mbaru, mbarl, "PCI MEM base address of the registers", kMbarlAddressMask);

    page.blank();
    const size_t mxla_mngn_intp_intl = page.read_with_heading(tsi->mxla_mngn_intp_intl);
    page.number(mxla_mngn_intp_intl, "Interrupt line", kIntlLineMask);

    page.blank();
    const size_t pcixstat = page.read_with_heading(tsi->pcixstat);
    page.value_column(34);
    page.fields(pcixstat, kPciXStatus);

    page.blank();
    page.text("Other PCI registers");
    page.rule('-', 19);

    const size_t pcsr = page.read_with_heading(tsi->pcsr);
    page.value_column(31);
    page.fields(pcsr, kPciControlStatus);

    page.rule('=', kPageRuleWidth);
    page.blank();
}

void decode_pci_error(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kPageRuleWidth);

    // The capture is only shown: nothing here clears or re-arms it.
    const size_t edpat = page.read(tsi->edpat);
    const std::string status = page.cell_field(edpat, kErrorCaptured);
    if (!(page.value_of(edpat) & kEdpatHeld)) {
        page.text(status);
    } else {
        for (reg32 Tsi148Registers::*capture : kErrorCapture) {
            const size_t reg = page.read(tsi->*capture);
            page.text_printf("register %s = 0x%08x", page.registers[reg].name.c_str(),
                             page.value_of(reg));
        }
    }

    page.rule('=', kPageRuleWidth);
    page.blank();
}
