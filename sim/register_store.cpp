// The register block: plain words, decoded registers, and every store
// through the access rules of the bridge's register list, with the trace
// line of each.
#include "register_store.h"

#include <cstring>
#include <string>

#include "trace.h"

namespace vbxsim {

uint32_t register_raw(const Board &b, uint32_t offset)
{
    uint32_t raw;
    std::memcpy(&raw, b.bridge + (offset & (kTsi148BlockSize - 4)), sizeof raw);
    return raw;
}

void register_raw_write(Board &b, uint32_t offset, uint32_t raw)
{
    std::memcpy(b.bridge + (offset & (kTsi148BlockSize - 4)), &raw, sizeof raw);
}

uint32_t register_read(const Board &b, uint32_t offset)
{
    return tsi148_byte_order(offset, register_raw(b, offset));
}

void register_write(Board &b, uint32_t offset, uint32_t value)
{
    register_raw_write(b, offset, tsi148_byte_order(offset, value));
}

namespace {

constexpr uint32_t kInten = offsetof(Tsi148Registers, inten);
constexpr uint32_t kInts = offsetof(Tsi148Registers, ints);

// What a self-clearing bit sets off, once the store has been applied; it
// is handed the bits that fired, in the register's own bit order.
struct StoreAction {
    uint32_t offset;
    void (*act)(Board &b, uint32_t fired);
};

// veat and edpat: the capture, its overflow flag and attributes released.
// A released capture holds 0, the same word in either byte order.
void release_exception_capture(Board &b, uint32_t)
{
    register_raw_write(b, offsetof(Tsi148Registers, veat), 0);
}
void release_pci_error_capture(Board &b, uint32_t)
{
    register_raw_write(b, offsetof(Tsi148Registers, edpat), 0);
}

// intc: the interrupt status of each source written 1 cleared.
void clear_interrupts(Board &b, uint32_t fired)
{
    register_write(b, kInts, register_read(b, kInts) & ~fired);
}

// vstat: the power-up reset status cleared.
void clear_power_up_reset(Board &b, uint32_t)
{
    constexpr uint32_t kVstat = offsetof(Tsi148Registers, vstat);
    register_write(b, kVstat, register_read(b, kVstat) & ~kVstatPowerUpReset);
}

constexpr StoreAction kStoreActions[] = {
    {offsetof(Tsi148Registers, vstat), clear_power_up_reset},
    {offsetof(Tsi148Registers, veat), release_exception_capture},
    {offsetof(Tsi148Registers, edpat), release_pci_error_capture},
    {offsetof(Tsi148Registers, intc), clear_interrupts},
};

// A register that shares bits with another: the other takes them as this
// one holds them after a store.
void share_bits(Board &b, uint32_t offset)
{
    for (const Tsi148SharedBits &s : kTsi148SharedBits) {
        if (offset != s.first && offset != s.second)
            continue;
        const uint32_t other = offset == s.first ? s.second : s.first;
        register_write(b, other,
                       (register_read(b, other) & ~s.bits) | (register_read(b, offset) & s.bits));
    }
}

// One register's part of a store: `raw` holds the stored bytes under
// `raw_lanes`, both as the word lies in the block. The access rule, turned
// to the block's byte order, applies to the word as stored: the store meets
// the byte-order rule once, and its trace line decodes what it shows.
void store_word(Board &b, uint32_t offset, uint32_t raw, uint32_t raw_lanes, bool traced)
{
    const std::string name = traced ? tsi148_register_name(offset) : "";
    const Tsi148Access &listed = tsi148_access(offset);
    const Tsi148Access rule = tsi148_access_as_stored(offset, listed);
    uint8_t *const word = b.bridge + (offset & (kTsi148BlockSize - 4));
    uint32_t held;
    std::memcpy(&held, word, sizeof held);
    const uint32_t stored = tsi148_stored(rule, held, raw, raw_lanes);
    std::memcpy(word, &stored, sizeof stored);
    if (const uint32_t fired = tsi148_fired(rule, raw, raw_lanes))
        for (const StoreAction &a : kStoreActions)
            if (a.offset == offset)
                a.act(b, tsi148_byte_order(offset, fired));
    share_bits(b, offset);
    if (!traced)
        return;
    // The value the store meant (the bytes it left alone as held), and what
    // the register holds after it and what it set off.
    const uint32_t meant = (held & ~raw_lanes) | (raw & raw_lanes);
    uint32_t after;
    std::memcpy(&after, word, sizeof after);
    trace("vme register_write offset=0x%x name=%s value=0x%08x -> 0x%08x", offset,
          name.empty() ? "-" : name.c_str(), tsi148_byte_order(offset, meant),
          tsi148_byte_order(offset, after));
}

}  // namespace

void register_store(Board &b, uint32_t offset, uint32_t raw, uint32_t raw_lanes)
{
    store_word(b, offset, raw, raw_lanes, false);
}

void store_to_block(Board &b, uint32_t offset, const uint8_t *bytes, uint32_t size)
{
    // Each word's rule reads what the word holds and stores what it leaves:
    // under the board's lock, no store of another process comes between.
    BoardLock lock(b);
    const bool traced = trace_registers();
    const uint32_t end = offset + size;
    for (uint32_t word = offset & ~3u; word < end && word < kTsi148BlockSize; word += 4) {
        uint8_t raw[4] = {}, lanes[4] = {};
        for (uint32_t i = 0; i < 4; ++i) {
            if (word + i >= offset && word + i < end) {
                raw[i] = bytes[word + i - offset];
                lanes[i] = 0xFF;
            }
        }
        uint32_t raw_word, raw_lanes;
        std::memcpy(&raw_word, raw, sizeof raw_word);
        std::memcpy(&raw_lanes, lanes, sizeof raw_lanes);
        store_word(b, word, raw_word, raw_lanes, traced);
    }
}

void raise_interrupt(Board &b, uint32_t sources)
{
    BoardLock lock(b);
    register_write(b, kInts, register_read(b, kInts) | (sources & register_read(b, kInten)));
}

bool in_register_block(uint64_t file_offset, uint64_t length)
{
    const uint64_t start = offsetof(Board, bridge);
    return file_offset < start + kTsi148BlockSize && file_offset + length > start;
}

}  // namespace vbxsim
