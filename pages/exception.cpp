// VMEbus exception capture: the attributes and address of the last VMEbus
// cycle that ended in an error. busprobe shows a held capture and then
// re-arms it, so that the next error can be captured; vbxdecode only shows
// it.
#include <cstdio>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

constexpr const char *kExceptionStatus[] = {"No error seen", "Error seen"};
constexpr const char *kSignal[] = {"Not asserted", "Asserted"};

// veat
constexpr Field kStatus = {"Exception status", kVeatHeld, texts(kExceptionStatus)};
constexpr Field kCapture[] = {
    {"Overflow", kVeatOverflow, texts(kNoYes)},
    {"2e odd termination", kVeat2eOddTermination, texts(kNoYes)},
    {"2e slave termination", kVeat2eSlaveTermination, texts(kNoYes)},
    {"BERR", kVeatBerr, texts(kNoYes)},
    {"LWORD", kVeatLword, texts(kSignal)},
    {"WRITE", kVeatWrite, texts(kSignal)},
    {"IACK", kVeatIack, texts(kSignal)},
    {"DS1", kVeatDs1, texts(kSignal)},
    {"DS0", kVeatDs0, texts(kSignal)},
};

constexpr const char *kRearmNote =
    "NOTE: After dumping the information the registers will be reset to prepare "
    "them for capturing the next error";
constexpr const char *kNoRearmNote =
    "NOTE: The registers are shown as read and not reset: a held error stays held "
    "until busprobe shows it or the capture is re-armed";

}  // namespace

void decode_exception(DecodedPage &page, PageMode mode)
{
    // A held capture is re-armed once it has been read, from the menu only.
    const bool rearm = mode == PageMode::kMenu;
    if (!rearm)
        page.notes.push_back("The capture is not re-armed: nothing is written to the bridge.");
    page.blank();
    page.rule('=', kPageRuleWidth);
    page.text(rearm ? kRearmNote : kNoRearmNote);

    const size_t veat = page.read_with_heading(tsi->veat);
    page.value_column(29);
    page.field(veat, kStatus);
    if (page.value_of(veat) & kVeatHeld) {
        page.fields(veat, kCapture);
        page.number(veat, "AM code", kVeatAmMask);
        page.number(veat, "XAM code", kVeatXamMask);
        const size_t veau = page.read(tsi->veau), veal = page.read(tsi->veal);
        page.address(veau, veal, "VMEbus address");
        // Only after the address has been read: re-arming frees the capture.
        if (rearm)
            reg_write(tsi->veat, kVeatRearm);
    }
    page.rule('=', kPageRuleWidth);
}
