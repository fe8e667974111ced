// The simulated VMEbus: the register image, slave memory, bus errors.
#include "vme_bus.h"

#include <cstddef>

#include "board.h"
#include "hardware.h"
#include "register_store.h"

namespace vbxsim {

namespace {

constexpr uint32_t kCbal = offsetof(Tsi148Registers, cbal);
constexpr uint32_t kCrgat = offsetof(Tsi148Registers, crgat);
constexpr uint32_t kVeau = offsetof(Tsi148Registers, veau);
constexpr uint32_t kVeal = offsetof(Tsi148Registers, veal);
constexpr uint32_t kVeat = offsetof(Tsi148Registers, veat);

// The address spaces of crgat's space field as VmeSpace; A64, which no
// master window reaches, is none.
struct ImageSpace {
    uint32_t field;  // crgat & kCrgatSpaceMask
    uint32_t space;  // VmeSpace
};
constexpr ImageSpace kImageSpaces[] = {
    {kCrgatSpaceA16, kA16},
    {kCrgatSpaceA24, kA24},
    {kCrgatSpaceA32, kA32},
};

bool image_answers_in(uint32_t field, uint32_t space)
{
    for (const ImageSpace &s : kImageSpaces)
        if (s.field == field)
            return s.space == space;
    return false;
}

// The register block as stored, where the bridge's register image answers
// `length` bytes from `address` of `space`; else nullptr.
uint8_t *image_bytes(Board &b, uint32_t space, uint64_t address, uint64_t length)
{
    const uint32_t crgat = register_read(b, kCrgat);
    if (!(crgat & kCrgatEnable) || !image_answers_in(crgat & kCrgatSpaceMask, space))
        return nullptr;
    // Only the address lines of the space take part in the compare.
    const uint64_t base = register_read(b, kCbal) & kCbalAddressMask & (vme_space_size(space) - 1);
    if (address < base || address + length > base + kTsi148BlockSize)
        return nullptr;
    return b.bridge + (address - base);
}

}  // namespace

uint8_t *vme_answer(Board &b, uint32_t space, uint64_t address, uint64_t length, bool &image)
{
    image = false;
    if (uint8_t *bytes = image_bytes(b, space, address, length)) {
        image = true;
        return bytes;
    }
    return vme_slave_bytes(b, space, address, length);
}

void vme_capture_bus_error(Board &b, uint64_t address, uint32_t am_code, uint32_t cycle, bool write)
{
    // veat is read, judged and written again: under the board's lock, no
    // store of a program (the release bit) comes between.
    BoardLock lock(b);
    const uint32_t held = register_read(b, kVeat);
    if (held & kVeatHeld) {
        register_write(b, kVeat, held | kVeatOverflow);
        return;
    }
    register_write(b, kVeau, static_cast<uint32_t>(address >> 32));
    register_write(b, kVeal, static_cast<uint32_t>(address));
    register_write(b, kVeat,
                   kVeatHeld | kVeatBerr | cycle | (write ? kVeatWrite : 0) |
                       field_place(kVeatAmMask, am_code));
    raise_interrupt(b, kIntVmeError);
}

uint32_t vme_failed_cycle(uint64_t address, uint32_t size)
{
    // D32 drives both data strobes and LWORD, D16 both strobes, a single
    // byte DS1 at an even address and DS0 at an odd one.
    if (size >= 4)
        return kVeatLword | kVeatDs1 | kVeatDs0;
    if (size == 2)
        return kVeatDs1 | kVeatDs0;
    return address & 1 ? kVeatDs0 : kVeatDs1;
}

}  // namespace vbxsim
