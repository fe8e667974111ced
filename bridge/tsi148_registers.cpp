/*
 * Accesses words of a register block and tells the name and access rule that belong to a byte
 * offset. A window register is listed once, with its offset inside a window; the name list expands
 * it for every window, while the access lookup reduces the given offset to a window offset
 * instead.
 */
#include "tsi148_registers.h"

#include <algorithm>

namespace {

reg32 &word_at(volatile void *block, uint32_t offset)
{
    // `offset` counts bytes and the index counts words: 0x234 becomes word 0x8D.
    return static_cast<reg32 *>(block)[offset / 4];
}

uint32_t group_base(Tsi148Group group)
{
    // Every group but kOutbound gets the inbound base, so callers deal with kBlock first.
    return group == Tsi148Group::kOutbound ? kTsi148OutboundBase : kTsi148InboundBase;
}

}  // namespace

uint32_t tsi148_read(const volatile void *block, uint32_t offset)
{
    const uint32_t word = static_cast<const reg32 *>(block)[offset / 4];  // one 32-bit load
    return tsi148_byte_order(offset, word);
}

void tsi148_write(volatile void *block, uint32_t offset, uint32_t value)
{
    word_at(block, offset) = tsi148_byte_order(offset, value);
}

std::vector<Tsi148NamedRegister> tsi148_named_registers()
{
    std::vector<Tsi148NamedRegister> list;
    for (const Tsi148Register &r : kTsi148RegisterList) {
        if (r.group == Tsi148Group::kBlock) {
            list.push_back({r.offset, r.name});
            continue;
        }
        for (unsigned n = 0; n < kTsi148Windows; ++n)
            list.push_back({group_base(r.group) + kTsi148WindowStride * n + r.offset,
                            r.name + std::to_string(n)});
    }
    // Expanding one register over all windows leaves the offsets out of order, and the binary
    // search in tsi148_register_name() needs them ascending.
    std::sort(list.begin(), list.end(),
              [](const Tsi148NamedRegister &a, const Tsi148NamedRegister &b) {
                  return a.offset < b.offset;
              });
    return list;
}

namespace {

// A window register of `group` at `offset`, or not.
bool in_group(uint32_t offset, Tsi148Group group, uint32_t offset_in_window)
{
    const uint32_t base = group_base(group);
    // The lower bound is tested first, so the unsigned subtraction cannot wrap.
    return offset >= base && offset < base + kTsi148WindowStride * kTsi148Windows &&
           (offset - base) % kTsi148WindowStride == offset_in_window;
}

struct AccessEntry {
    uint32_t offset;
    Tsi148Group group;
    const Tsi148Access &access;
};

#define TSI148_ACCESS_REG(name, offset, access) {offset, Tsi148Group::kBlock, access},
#define TSI148_ACCESS_OUT(name, offset, access) {offset, Tsi148Group::kOutbound, access},
#define TSI148_ACCESS_IN(name, offset, access) {offset, Tsi148Group::kInbound, access},
const AccessEntry kAccessList[] = {
    TSI148_REGISTER_LIST(TSI148_ACCESS_REG, TSI148_ACCESS_OUT, TSI148_ACCESS_IN)};
#undef TSI148_ACCESS_REG
#undef TSI148_ACCESS_OUT
#undef TSI148_ACCESS_IN

}  // namespace

const Tsi148Access &tsi148_access(uint32_t offset)
{
    for (const AccessEntry &e : kAccessList) {
        const bool here = e.group == Tsi148Group::kBlock ? e.offset == offset
                                                         : in_group(offset, e.group, e.offset);
        if (here)
            return e.access;
    }
    // Consulted only after the listed registers, so a listed one keeps its own rule even inside a
    // reserved range. Both ends of a range are included; an offset found in neither place counts
    // as plain.
    for (const Tsi148WordRange &r : kTsi148ReservedWords)
        if (offset >= r.first && offset <= r.last)
            return kReserved;
    return kPlain;
}

std::string tsi148_register_name(uint32_t offset)
{
    // Built once: every decoded register is named through here, and a page
    // that is read over and over (vbxdecode watch) must not build and sort
    // the list for each one.
    static const std::vector<Tsi148NamedRegister> list = tsi148_named_registers();
    const auto at = std::lower_bound(
        list.begin(), list.end(), offset,
        [](const Tsi148NamedRegister &r, uint32_t wanted) { return r.offset < wanted; });
    // The search stops at the first offset not below the wanted one, so equality must still be
    // checked; an offset between two registers gives an empty name.
    return at != list.end() && at->offset == offset ? at->name : "";
}
