// The register editor (any single bridge register by its offset) and the
// self-addressing test, which reaches the bridge's own registers through
// the VMEbus by way of its combined register group image.
#include <cstdint>
#include <cstdio>

#include "busprobe.h"
#include "decode.h"
#include "kbdquery.h"
#include "tsi148.h"
#include "vme_vbx.h"

namespace {

// Registers are 32-bit words at offsets 0x000 to 0xFFC.
constexpr unsigned long long kLastRegister = 0xFFC;
constexpr unsigned long long kRegisterAlign = 4;

// The image covers one register block from cbal; crgat 0x85 enables it
// for user data cycles, and the AM code typed is added in at the
// address-space field (a code beyond the field's range carries into the
// bits above it, as the sum always did).
constexpr uint32_t kImageSize = kTsi148BlockSize;
constexpr uint32_t kImageEnable = kCrgatEnable | kCrgatUser | kCrgatData;
static_assert(kImageEnable == 0x85);
constexpr unsigned kImageSpaceShift = field_low_bit(kCrgatSpaceMask);

constexpr unsigned long long kDefaultBase = 0x10000;
constexpr unsigned long long kDefaultAmCode = 1;  // A24

// Offsets in the image: devi_veni, and otsau7 (start of outbound window 7,
// upper word), which the test overwrites and restores.
constexpr uint32_t kIdOffset = 0x000;
constexpr uint32_t kProbeOffset = 0x1E0;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// One read through the window: its data line, or the error in its place.
bool read_through(int handle, uint32_t offset, const char *label, uint32_t &value)
{
    const unsigned int code = VME_ReadSafeUInt(handle, offset, &value);
    if (code != 0) {
        VME_ErrorPrint(code);
        return false;
    }
    printf("The register at offset %s contains data pattern 0x%08x\n", label, value);
    return true;
}

// Steps through a mapped window. The writes' results are not reported:
// the read after each shows what it did.
void probe_image(int handle)
{
    uint32_t value = 0;
    read_through(handle, kIdOffset, "0", value);
    uint32_t kept = 0;
    // Without a first value there is nothing to restore, so nothing is written.
    if (!read_through(handle, kProbeOffset, "0x1e0", kept))
        return;
    VME_WriteSafeUInt(handle, kProbeOffset, kAllOnes);
    read_through(handle, kProbeOffset, "0x1e0", value);
    VME_WriteSafeUInt(handle, kProbeOffset, kept);
    read_through(handle, kProbeOffset, "0x1e0", value);
}

}  // namespace

void setreg()
{
    // The offset typed last, offered again at the next call. Kept whole, so
    // that a refused offset is offered as typed.
    static unsigned long long offset = 0;

    rule('=', kShortRuleWidth);
    printf("Enter the offset of the register: ");
    offset = gethexd(offset);
    if (offset > kLastRegister || offset % kRegisterAlign != 0) {
        printf("Offset 0x%llx is not a register: registers are at offsets 0x000 to 0xffc, "
               "multiples of 4\n",
               offset);
        rule('=', kShortRuleWidth);
        return;
    }
    const uint32_t at = static_cast<uint32_t>(offset);
    const uint32_t current = reg_read_at(at);
    printf("The register currently contains 0x%08x\n", current);
    printf("Enter the new data: ");
    const uint32_t value = static_cast<uint32_t>(gethexd(current));
    // Stored also when unchanged: the user asked for the write.
    reg_write_at(at, value);
    rule('=', kShortRuleWidth);
}

void selfaddr()
{
    printf("Enter the A24 base address for the CGR register base: ");
    const uint32_t base = static_cast<uint32_t>(gethexd(kDefaultBase));
    printf("Enter the AM code for the CGR register base: (1=A24, 2=A32)");
    const uint32_t am_code = static_cast<uint32_t>(gethexd(kDefaultAmCode));

    reg_write(tsi->cbau, 0);
    reg_write(tsi->cbal, base & kCbalAddressMask);
    reg_write(tsi->crgat, (am_code << kImageSpaceShift) + kImageEnable);

    // The window starts at the base as typed, even where the image starts
    // below it.
    VME_MasterMap_t map = {base, kImageSize,
                           am_code == 1 ? unsigned{VME_AM_A24} : unsigned{VME_AM_A32}, 0};
    int handle = -1;
    const unsigned int code = VME_MasterMap(&map, &handle);
    if (code != 0) {
        VME_ErrorPrint(code);
    } else {
        printf("Handle = %d\n", handle);
        probe_image(handle);
        const unsigned int unmapped = VME_MasterUnmap(handle);
        if (unmapped != 0)
            VME_ErrorPrint(unmapped);
        else
            printf("Handle = %d unmapped\n", handle);
    }

    // Whatever happened above, the image goes off the bus again.
    reg_write(tsi->cbau, 0);
    reg_write(tsi->cbal, 0);
    reg_write(tsi->crgat, 0);
}
