// Codes and texts of package 3 of the error scheme ("VME library"),
// shared by the library over /dev/vme_vbx and its build for the virtual
// board.
#ifndef VME_CODES_H
#define VME_CODES_H

#include "device_node.h"
#include "io_vbx_driver.h"
#include "vme_vbx.h"
#include "vme_vbx_driver.h"

namespace vme_codes {

// Forms the part of each code above the low byte: 3 * 0x100 is 0x300, so 0x309 is number 9 of this
// package. A new code has to stay in that range.
constexpr unsigned int kPackage = 3;

// Codes of package 3. kOk is what a call returns on success; kNoError is
// the package's own code for it, which its text table names.
constexpr unsigned int kOk = 0x000;
constexpr unsigned int kNoError = 0x300;
constexpr unsigned int kNotOpen = 0x301;
constexpr unsigned int kOpenFailed = 0x302;
constexpr unsigned int kTsi148MapFailed = 0x303;
constexpr unsigned int kBadWindow = 0x304;
// The end is summed in 64 bits, so an A32 window cannot wrap past the check. For A24, address
// 0xFFF000 with size 0x1000 ends exactly at 0x1000000 and fits; size 0x1001 gives this code.
constexpr unsigned int kOutsideSpace = 0x305;
// On the virtual board this also covers a lack of adjacent free aperture blocks, even while
// handles remain.
constexpr unsigned int kNoFreeWindow = 0x306;
constexpr unsigned int kBadHandle = 0x307;
// All four bytes of the access must lie inside: with size 0x1000, offset 0xFFC passes and 0xFFD
// does not.
constexpr unsigned int kOutsideWindow = 0x308;
constexpr unsigned int kBusError = 0x309;
constexpr unsigned int kMasterMapFailed = 0x30A;
constexpr unsigned int kUpdateFailed = 0x30B;
constexpr unsigned int kBadInterruptList = 0x30C;
constexpr unsigned int kVectorBusy = 0x30D;
constexpr unsigned int kNoFreeInterruptHandle = 0x30E;
// On the virtual board an empty link, an unanswered acknowledge and a vector that no item of the
// link lists end in this code too.
constexpr unsigned int kTimeout = 0x30F;
constexpr unsigned int kNullPointer = 0x310;
constexpr unsigned int kBadTimeout = 0x311;
constexpr unsigned int kRequestFailed = 0x312;
constexpr unsigned int kUnknownCode = 0x313;
// Of the build for the virtual board only.
constexpr unsigned int kNoInterruptPath = 0x314;
// VME_Open has closed the IO library again by then, so the library stays unopened.
constexpr unsigned int kNoBridge = 0x315;
constexpr unsigned int kNoInterruptDevice = 0x316;

constexpr CodeText kTexts[] = {
    {kNoError, "No error"},
    {kNotOpen, "Library has not yet been opened"},
    {kOpenFailed, "Failed to open " VME_VBX_DEVICE},
    {kTsi148MapFailed, "Failed to map the Tsi148 register block"},
    {kBadWindow, "Illegal master window: address modifier must be 1 (A24) or 2 (A32), "
                 "size non-zero, options 0"},
    {kOutsideSpace, "Master window does not fit into its VMEbus address space"},
    {kNoFreeWindow, "No free master window left"},
    {kBadHandle, "Illegal handle"},
    {kOutsideWindow, "Offset outside the master window"},
    {kBusError, "VMEbus error (BERR) on the access"},
    {kMasterMapFailed, "Failed to map the master window"},
    {kUpdateFailed, "Failed to update the outbound windows"},
    {kBadInterruptList,
     "Illegal interrupt list: count must be 0 to 32, level 1 to 7, type 1 (ROAK) or 2 (RORA)"},
    {kVectorBusy, "Interrupt vector already linked through another handle"},
    {kNoFreeInterruptHandle, "No free interrupt handle left"},
    {kTimeout, "Time-out while waiting for an interrupt"},
    {kNullPointer, "Null pointer passed as an argument"},
    {kBadTimeout, "Illegal time-out: must be 0 or more seconds"},
    {kRequestFailed, "Driver request failed"},
    {kNoInterruptPath, "The virtual board cannot deliver VMEbus interrupts: the simulator "
                       "has no interrupt path into a guest under software emulation"},
    {kNoBridge, "No Tsi148 bridge with its register BAR found through " IO_VBX_DEVICE},
    {kNoInterruptDevice, "The virtual board's interrupts need its bridge bound to the kernel's "
                         "uio_pci_generic driver (/dev/uioN)"},
};

// Only the count is tied to its constant; the level and type limits in that text must be kept in
// step with VME_InterruptLink by hand.
static_assert(VME_MAXINTERRUPT == 32, "the text of kBadInterruptList names the limit");

// Passed as a callback to vbx_error_init, so its signature has to fit that call.
inline unsigned int VME_err_get(unsigned int code, char *package_text, char *error_text)
{
    return package_texts("VME library", kTexts, kUnknownCode, code, package_text, error_text);
}

}  // namespace vme_codes

#endif
