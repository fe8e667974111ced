// Stores to the register block through the access rules of the bridge's
// register list, and the trace line of each.
#include "register_store.h"

#include <cstring>
#include <string>

#include "device.h"
#include "store_trap.h"

namespace vbxsim {

namespace {

// One register's part of a store: `raw` holds the stored bytes under
// `raw_lanes` (both as the word lies in the block).
void store_word(Board &b, uint32_t offset, uint32_t raw, uint32_t raw_lanes)
{
    const uint32_t lanes = tsi148_byte_order(offset, raw_lanes);
    const uint32_t value =
        (register_read(b, offset) & ~lanes) | (tsi148_byte_order(offset, raw) & lanes);
    register_store(b, offset, value, lanes);
    if (trace_registers()) {
        const std::string name = tsi148_register_name(offset);
        trace("vme register_write offset=0x%x name=%s value=0x%08x -> 0x%08x", offset,
              name.empty() ? "-" : name.c_str(), value, register_read(b, offset));
    }
}

// A store the trap hands on; one that read what it stores over is applied
// only while the block still holds what it read.
bool trapped_store(uint64_t offset, const uint8_t *bytes, uint32_t size, const uint8_t *expected)
{
    Board *b = board();
    if (!b)
        return true;
    const bool inside = offset < kTsi148BlockSize && size <= kTsi148BlockSize - offset;
    if (expected && inside && std::memcmp(b->bridge + offset, expected, size) != 0)
        return false;
    store_to_block(*b, static_cast<uint32_t>(offset), bytes, size);
    return true;
}

}  // namespace

void store_to_block(Board &b, uint32_t offset, const uint8_t *bytes, uint32_t size)
{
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
        store_word(b, word, raw_word, raw_lanes);
    }
}

bool trap_block_stores(void *address, size_t length, uint32_t block_offset)
{
    return trap_stores(address, length, block_offset, trapped_store);
}

bool in_register_block(uint64_t file_offset, uint64_t length)
{
    const uint64_t start = offsetof(Board, bridge);
    return file_offset < start + kTsi148BlockSize && file_offset + length > start;
}

}  // namespace vbxsim
