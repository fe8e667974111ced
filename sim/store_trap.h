// Stores into memory of the simulated hardware, seen at the moment they are
// made.
//
// A trapped range is mapped without write access in the program. A store
// into it faults; the fault handler decodes the storing instruction, hands
// the bytes it was about to write to the range's handler, and resumes the
// program after the instruction, as if the store had gone to a device.
// Loads from the range stay plain memory reads.
//
// Only plain stores are applied: MOV and MOVNTI from a general register or
// an immediate, of 1, 2, 4 or 8 bytes (what a compiler emits for a store
// through a volatile pointer, and what memcpy does for up to 16 bytes).
// Any other instruction that writes into a trapped range (a
// read-modify-write, a locked or string instruction, a store from a vector
// register) is reported on standard error and the process aborts: a store
// the simulator cannot apply faithfully is never guessed at.
//
// Under valgrind the saved registers are exact at a faulting store only
// with --vex-iropt-register-updates=allregs-at-mem-access; the first trap
// checks that they are, and stops the process with that advice when not.
//
// A fault outside every trapped range goes to the SIGSEGV handler that was
// installed before (a sanitizer's, the program's own, or the default one).
#ifndef VBXSIM_STORE_TRAP_H
#define VBXSIM_STORE_TRAP_H

#include <cstddef>
#include <cstdint>

namespace vbxsim {

// Called for each trapped store, in the faulting thread: `offset` is the
// range's `first_offset` plus the store's distance from the range's start;
// `bytes` are the `size` bytes the instruction stores, in memory order.
// A store that does not lie wholly inside one range is refused, as above.
using StoreHandler = void (*)(uint64_t offset, const uint8_t *bytes, uint32_t size);

constexpr uint32_t kMaxStoreSize = 8;  // the widest store applied: one general register

// Trap stores into the `length` bytes from `address`, which must be mapped
// already and without write access (for instance, with PROT_READ). False
// when the table of ranges is full or the handler cannot be installed.
bool trap_stores(void *address, size_t length, uint64_t first_offset, StoreHandler handler);

// Stop trapping the range that starts at `address`; nothing if none does.
void untrap_stores(void *address);

}  // namespace vbxsim

#endif
