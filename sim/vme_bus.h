// The simulated VMEbus behind the bridge's master side: who answers a
// cycle, and the bridge's capture of a cycle nobody answered. The VME
// driver's safe accesses and the virtual board's aperture both go here.
#ifndef VBXSIM_VME_BUS_H
#define VBXSIM_VME_BUS_H

#include <cstdint>

#include "board.h"

namespace vbxsim {

// Where `length` bytes from `address` of `space` (VmeSpace) answer: the
// bridge's own register image (then `image` is set and the bytes are the
// register block as stored, which a store must reach through
// store_to_block) or slave memory. nullptr: nobody answers.
uint8_t *vme_answer(Board &b, uint32_t space, uint64_t address, uint64_t length, bool &image);

// A cycle nobody answered: the bridge captures the first (address, AM code,
// the cycle's strobes as `cycle`, direction) and only flags any further one
// until the capture is re-armed.
void vme_capture_bus_error(Board &b, uint64_t address, uint32_t am_code, uint32_t cycle,
                           bool write);

// The strobes of a failed cycle of `size` bytes (1, 2, 4 or 8) at `address`.
uint32_t vme_failed_cycle(uint64_t address, uint32_t size);

}  // namespace vbxsim

#endif
