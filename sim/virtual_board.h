// The board model as a device on a QEMU guest's PCI bus (vbxsim serve):
// what the proxy's configuration and BAR accesses reach.
//
// The virtual board's PCI function is the bridge:
// - its configuration space is the model's (offsets 0x000-0x0FF of the
//   register block, writes through the access rules), except for one
//   register of the virtual board's own at 0x18: the aperture BAR;
// - BAR0 (mbarl/mbaru) is the register block: every load is a plain read of
//   the block as stored, every store goes through the access rules;
// - the aperture BAR is a 32-bit memory BAR of kApertureSize bytes. On the
//   chip, an outbound window claims its PCI addresses by positive decode; a
//   proxied device only sees the addresses of its BARs, so here a window
//   answers only where its PCI range lies inside the aperture. A cycle
//   there goes out on the simulated VMEbus at the window's translated
//   address, and a cycle nobody answers is a bus error the bridge captures
//   (the load reads all ones).
// - the function's interrupt is INTA (the only pin the proxy routes),
//   asserted while ints & inteo is not 0 (bridge_interrupt_pending); the
//   status register's Interrupt Status bit shows it, the command
//   register's Interrupt Disable holds it off. It reaches the guest
//   through the eventfds of the proxy's SET_IRQFD (KVM's irqfd): one event
//   when the line goes up, one more at each resample event that finds it
//   still up, which makes a level of the edge the eventfd carries.
// - a load of the VIACK register of a level is the interrupt acknowledge
//   cycle: it reads the next vector of the board's interrupt list (the
//   list and order a wait under the simulated driver takes them from),
//   takes it off the list and sets the level's ints bit where inten
//   enables it, as a vector handed to a wait does; with the list used up
//   nobody answers and the vector reads 0.
// Anything else (an I/O access, an address no BAR holds) reads all ones
// and writes nothing.
#ifndef VBXSIM_VIRTUAL_BOARD_H
#define VBXSIM_VIRTUAL_BOARD_H

#include <cstdint>
#include <string>

#include "board.h"

namespace vbxsim {

constexpr uint32_t kApertureBarOffset = 0x18;
constexpr uint64_t kApertureSize = 16u << 20;

class VirtualBoard {
public:
    explicit VirtualBoard(Board &b) : b_(b) {}

    uint32_t config_read(uint32_t offset, uint32_t length);
    void config_write(uint32_t offset, uint32_t value, uint32_t length);
    // `address` is guest-physical; `size` 1, 2, 4 or 8.
    uint64_t bar_read(uint64_t address, uint32_t size, bool memory);
    void bar_write(uint64_t address, uint64_t value, uint32_t size, bool memory);

    uint64_t aperture() const { return aperture_; }
    // The INTA pin as the guest sees it: pending and not disabled.
    bool interrupt_asserted() const;

private:
    bool in_register_bar(uint64_t address, uint32_t size) const;
    bool in_aperture(uint64_t address, uint32_t size) const;
    // The aperture access: false when no window answers there.
    bool aperture_access(uint64_t address, uint8_t *bytes, uint32_t size, bool write);
    // The interrupt acknowledge of `level`: the vector, 0 when none came.
    uint32_t acknowledge(unsigned level);

    Board &b_;
    uint32_t aperture_ = 0;  // the aperture BAR as written (address bits only)
};

// Serve the board of this process to the proxy on socket `fd` until the
// proxy closes the connection (true) or sends what the protocol does not
// allow (false, `error` says what). Messages it cannot take end the
// connection, never the board.
bool serve_proxy(int fd, Board &b, std::string &error);

}  // namespace vbxsim

#endif
