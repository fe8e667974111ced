// Stores into memory of the simulated hardware, seen at the moment they are
// made.
//
// A trapped range is mapped without write access in the program. A store
// into it faults, and the fault handler hands the bytes the instruction
// stores to the range's handler, then resumes the program after the
// instruction, as if the store had gone to a device. Loads from the range
// stay plain memory reads.
//
// Every store form is applied. A plain store (MOV or MOVNTI from a general
// register or an immediate: what a compiler emits for a store through a
// volatile pointer) is decoded and applied from the saved registers. Any
// other instruction (a read-modify-write such as `orl $1,(%rdi)`, a locked
// or exchanging one, a string store, a store from a vector register) is run
// by the processor itself: re-encoded to address a private scratch copy of
// the bytes it touches, in a trampoline of its own, after which the bytes
// it left there are the store. An instruction that read what it stores on
// (a read-modify-write) is applied only while the range still holds what
// it read; otherwise the program's registers are put back and it runs
// again, so a locked instruction stays atomic against every other store.
// A string store with a repeat prefix is applied one element at a time.
//
// Refused, with a message on standard error and abort(): a store that does
// not lie wholly inside one range, and the few forms that write only part
// of their operand (masked and scatter stores), wider than kMaxStoreSize,
// or through an implicit stack operand.
//
// Under valgrind the saved registers are exact at a faulting store only
// with --vex-iropt-register-updates=allregs-at-mem-access; the first trap
// checks that they are, and stops the process with that advice when not.
//
// The trap lives with the program's own signal handling: its handler stays
// the process's SIGSEGV handler and SIGSEGV stays unblocked in every thread,
// while the program's own SIGSEGV action and its per-thread wish to block
// SIGSEGV are kept here and honoured for every fault that is not a trapped
// store (program_sigaction, program_sigmask: the preload's sigaction,
// signal, sigprocmask and pthread_sigmask go through them).
#ifndef VBXSIM_STORE_TRAP_H
#define VBXSIM_STORE_TRAP_H

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace vbxsim {

// Called for each trapped store, in the faulting thread, with every signal
// blocked: `offset` is the range's `first_offset` plus the store's distance
// from the range's start; `bytes` are the `size` bytes the instruction
// stores, in memory order. `expected` is null for a plain store, which is
// applied whatever the range holds; otherwise it holds the `size` bytes the
// instruction found there, and the handler applies the store only if the
// range still holds them (atomically with the store), returning false when
// it does not: the instruction then runs again.
using StoreHandler = bool (*)(uint64_t offset, const uint8_t *bytes, uint32_t size,
                              const uint8_t *expected);

constexpr uint32_t kMaxStoreSize = 64;  // the widest store applied: one vector register

// Trap stores into the `length` bytes from `address`, which must be mapped
// already and without write access (for instance, with PROT_READ). False
// when the table of ranges is full or the handler cannot be installed.
bool trap_stores(void *address, size_t length, uint64_t first_offset, StoreHandler handler);

// Stop trapping the range that starts at `address`; nothing if none does.
void untrap_stores(void *address);

// ---- the program's view of SIGSEGV ----------------------------------------

using SigactionFunction = int (*)(int, const struct sigaction *, struct sigaction *);
using SigmaskFunction = int (*)(int, const sigset_t *, sigset_t *);

// sigaction as the program sees it; `real` is the C library's. Once stores
// are trapped, SIGSEGV's action is the program's own, kept here and called
// by the trap for faults that are not trapped stores. For every signal,
// SIGSEGV is taken out of the handler's mask, so that a handler may store
// to a trapped range.
int program_sigaction(int signal, const struct sigaction *act, struct sigaction *old,
                      SigactionFunction real);

// sigprocmask or pthread_sigmask (`real`) as the program sees it: SIGSEGV
// is taken out of the mask that is set, and this thread's wish to block it
// is kept and shown in the old mask returned. A fault that is not a trapped
// store, in a thread that blocks SIGSEGV, ends the process as the kernel
// would; a SIGSEGV sent to it waits until the thread unblocks it.
int program_sigmask(int how, const sigset_t *set, sigset_t *old, SigmaskFunction real);

}  // namespace vbxsim

#endif
