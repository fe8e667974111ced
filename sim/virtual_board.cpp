// The virtual board: the proxy's accesses on the board model.
#include "virtual_board.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "hardware.h"
#include "qemu_proxy.h"
#include "register_store.h"
#include "vme_bus.h"
#include "vme_modifiers.h"

namespace vbxsim {

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Gives the low `size` bytes set: size 2 gives 0xFFFF, size 4 gives 0xFFFFFFFF. Eight bytes are a
// case of their own because shifting a 64-bit value by 64 is undefined in C++.
uint64_t size_mask(uint32_t size)
{
    return size >= 8 ? kAllOnes : (uint64_t{1} << (8 * size)) - 1;
}

uint64_t word_pair(const Board &b, uint32_t upper, uint32_t lower)
{
    // The upper word is widened before the shift; as a 32-bit value it could not be shifted by 32.
    return (uint64_t{register_read(b, upper)} << 32) | register_read(b, lower);
}

// The VMEbus space of an outbound window's address space.
uint32_t vme_space_of(OutboundSpace space)
{
    switch (space) {
    case OutboundSpace::kA16:
        return kA16;
    case OutboundSpace::kA24:
        return kA24;
    case OutboundSpace::kA32:
        return kA32;
    }
    return 0;
}

// Where an enabled outbound window takes the PCI address `pci` (`size`
// bytes, wholly inside it) out onto the VMEbus.
struct Target {
    uint32_t space;  // VmeSpace
    uint32_t am_code;
    uint64_t address;
};

bool outbound_target(const Board &b, uint64_t pci, uint32_t size, Target &target)
{
    // Windows are tried in ascending number and the first match wins, so where two ranges overlap
    // the lower-numbered window takes the access.
    for (uint32_t n = 0; n < kTsi148Windows; ++n) {
        const uint32_t base = offsetof(Tsi148Registers, outbound) + n * sizeof(Tsi148Outbound);
        const auto at = [base](size_t member) { return base + static_cast<uint32_t>(member); };
        const uint32_t otat = register_read(b, at(offsetof(Tsi148Outbound, otat)));
        const OutboundModifier *modifier = outbound_modifier(otat);
        // A window whose attribute decodes to no modifier is passed over just like a disabled one,
        // so below this point `modifier` is never null.
        if (!(otat & kOtatEnable) || !modifier)
            continue;
        const uint64_t start =
            word_pair(b, at(offsetof(Tsi148Outbound, otsau)), at(offsetof(Tsi148Outbound, otsal))) &
            kOutboundAddressMask;
        // The end registers name the last block of the range, not the first address after it.
        // Filling in the low bits makes `last` the final byte that still belongs to the window.
        const uint64_t last = (word_pair(b, at(offsetof(Tsi148Outbound, oteau)),
                                         at(offsetof(Tsi148Outbound, oteal))) &
                               kOutboundAddressMask) |
                              (kOutboundBlock - 1);
        // The access must fit to its last byte: 4 bytes at last - 2 leave 2 < 3, so the window is
        // skipped. Testing pci > last first keeps the subtraction from wrapping, and no end
        // address is computed that could overflow.
        if (pci < start || pci > last || last - pci < size - 1)
            continue;
        const uint64_t offset =
            word_pair(b, at(offsetof(Tsi148Outbound, otofu)), at(offsetof(Tsi148Outbound, otofl))) &
            kOutboundAddressMask;
        // The 64-bit sum may wrap, which is how a window translates downwards: PCI 0x90000000 with
        // offset 0xFFFFFFFF80000000 goes out at 0x10000000.
        target = {vme_space_of(modifier->space), outbound_am_code(*modifier, otat), pci + offset};
        // The address lines of the space are all that go out.
        target.address &= vme_space_size(target.space) - 1;
        return true;
    }
    return false;
}

}  // namespace

uint32_t VirtualBoard::config_read(uint32_t offset, uint32_t length)
{
    // Comparing dword numbers catches byte and word accesses inside the BAR too. With the aperture
    // at 0xE1000000, one byte read at 0x1B shifts by 24 and returns 0xE1.
    if (offset / 4 == kApertureBarOffset / 4)
        return static_cast<uint32_t>(aperture_ >> (8 * (offset % 4))) &
               static_cast<uint32_t>(size_mask(length));
    return pci_config_read(b_, 0, offset, length);
}

void VirtualBoard::config_write(uint32_t offset, uint32_t value, uint32_t length)
{
    if (offset / 4 != kApertureBarOffset / 4) {
        pci_config_write(b_, 0, offset, length, value);
        return;
    }
    // A 32-bit memory BAR, not prefetchable: the bits below its size read 0.
    const uint32_t shift = 8 * (offset % 4);
    // Only the byte lanes written change; the others keep their old value. One byte 0xE1 at offset
    // 0x1B gives lanes 0xFF000000 and moves the aperture to 0xE1000000.
    const uint32_t lanes = static_cast<uint32_t>(size_mask(length)) << shift;
    const uint32_t written = (aperture_ & ~lanes) | ((value << shift) & lanes);
    // This makes the usual BAR sizing work: a guest that writes 0xFFFFFFFF reads back 0xFF000000,
    // hence 16 MiB. Writes to the lower three bytes leave no trace.
    aperture_ = written & ~static_cast<uint32_t>(kApertureSize - 1);
}

bool VirtualBoard::in_register_bar(uint64_t address, uint32_t size) const
{
    const uint64_t bar = bridge_bar(b_);
    // A BAR of 0 counts as unassigned and claims nothing. Comparing the distance from the base
    // with the block size less the access size admits an access ending on the last byte and
    // refuses one that runs over it.
    return bar != 0 && address >= bar && address - bar <= kTsi148BlockSize - size;
}

bool VirtualBoard::in_aperture(uint64_t address, uint32_t size) const
{
    // The aperture starts out as 0 and so claims nothing until the guest places it. The arithmetic
    // is 64-bit, so an aperture at 0xFF000000, ending at the 4 GiB line, works as well.
    return aperture_ != 0 && address >= aperture_ && address - aperture_ <= kApertureSize - size;
}

bool VirtualBoard::aperture_access(uint64_t address, uint8_t *bytes, uint32_t size, bool write)
{
    Target target{};
    // Without a matching window no cycle reaches the VMEbus, so nothing is captured. That differs
    // from the unanswered cycle below, though both return false.
    if (!outbound_target(b_, address, size, target))
        return false;
    bool image = false;
    uint8_t *answer = vme_answer(b_, target.space, target.address, size, image);
    if (!answer) {
        vme_capture_bus_error(b_, target.address, target.am_code,
                              vme_failed_cycle(target.address, size), write);
        return false;
    }
    // A store to the register image is turned back into a block offset, so that it passes the same
    // access rules as a store through BAR0. Slave memory has no such rules and takes a plain copy,
    // as do all loads.
    if (image && write)
        store_to_block(b_, static_cast<uint32_t>(answer - b_.bridge), bytes, size);
    else if (write)
        std::memcpy(answer, bytes, size);
    else
        std::memcpy(bytes, answer, size);
    return true;
}

uint64_t VirtualBoard::bar_read(uint64_t address, uint32_t size, bool memory)
{
    uint64_t value = 0;  // the bytes in memory order, as the guest's load takes them
    if (!memory)
        return size_mask(size);
    // The register block is tested first, so it wins where the guest has laid the two BARs over
    // each other.
    if (in_register_bar(address, size)) {
        std::memcpy(&value, b_.bridge + (address - bridge_bar(b_)), size);
        return value;
    }
    // `value` is filled only when the access succeeds; a missing window or a bus error falls
    // through to the all-ones answer.
    if (in_aperture(address, size) &&
        aperture_access(address, reinterpret_cast<uint8_t *>(&value), size, false))
        return value;
    return size_mask(size);
}

void VirtualBoard::bar_write(uint64_t address, uint64_t value, uint32_t size, bool memory)
{
    if (!memory)
        return;
    auto *bytes = reinterpret_cast<uint8_t *>(&value);
    if (in_register_bar(address, size))
        store_to_block(b_, static_cast<uint32_t>(address - bridge_bar(b_)), bytes, size);
    else if (in_aperture(address, size))
        aperture_access(address, bytes, size, true);
}

bool serve_proxy(int fd, Board &b, std::string &error)
{
    // The aperture BAR lives in this object, so each connection starts with it unassigned, while
    // the state of `b` outlasts the connection.
    VirtualBoard board(b);
    for (;;) {
        proxy::Message m;
        switch (proxy::receive(fd, m, error)) {
        case proxy::Received::kClosed:
            return true;
        case proxy::Received::kRefused:
            return false;
        case proxy::Received::kMessage:
            break;
        }
        // Writes and resets are answered too, with this 0; only the commands of the default case
        // get no reply.
        uint64_t answer = 0;
        bool replies = true;
        switch (m.header.command) {
        case proxy::kConfigRead:
            answer = board.config_read(m.payload.config.address,
                                       static_cast<uint32_t>(m.payload.config.length));
            break;
        case proxy::kConfigWrite:
            board.config_write(m.payload.config.address, m.payload.config.value,
                               static_cast<uint32_t>(m.payload.config.length));
            break;
        case proxy::kBarRead:
            answer =
                board.bar_read(m.payload.bar.address, m.payload.bar.size, m.payload.bar.memory);
            break;
        case proxy::kBarWrite:
            board.bar_write(m.payload.bar.address, m.payload.bar.value, m.payload.bar.size,
                            m.payload.bar.memory);
            break;
        case proxy::kDeviceReset:
            // The board keeps its state: it is the state a run left, or
            // the description's working configuration.
            break;
        default:
            // The guest's RAM (the model starts no DMA of its own) and the
            // interrupt eventfds (the model raises no PCI interrupt) are
            // not kept.
            replies = false;
            break;
        }
        // Done for every message taken, including those that are otherwise ignored; descriptors
        // passed along would otherwise pile up over a long connection.
        proxy::close_fds(m);
        if (replies && !proxy::reply(fd, answer, error))
            return false;
    }
}

}  // namespace vbxsim
