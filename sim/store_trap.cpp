// Trapped stores: the SIGSEGV handler, the plain stores decoded (Zydis),
// every other store form run in a trampoline, and the program's own view
// of SIGSEGV.
#include "store_trap.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <Zydis/Zydis.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vbxsim {

namespace {

constexpr uintptr_t kPage = 4096;

// Per-thread state read in the fault handler: initial-exec, so that
// reaching it never allocates.
#define VBXSIM_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))

// ---- the table of trapped ranges -----------------------------------------

// Read by the fault handler without a lock: an entry is published by its
// length (store-release) once its other fields are set, and retired by
// setting the length to 0.
struct TrappedRange {
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> length{0};
    std::atomic<uint64_t> first_offset{0};
    std::atomic<StoreHandler> handler{nullptr};
};
constexpr int kMaxRanges = 16;
TrappedRange g_ranges[kMaxRanges];
std::mutex g_ranges_mutex;  // serialises changes to the table

// The range that holds `address`, or nullptr.
const TrappedRange *range_at(uintptr_t address)
{
    for (const TrappedRange &r : g_ranges) {
        const size_t length = r.length.load(std::memory_order_acquire);
        const uintptr_t start = r.start.load(std::memory_order_relaxed);
        if (length && address >= start && address - start < length)
            return &r;
    }
    return nullptr;
}

uint64_t range_offset(const TrappedRange &range, uintptr_t address)
{
    return range.first_offset.load(std::memory_order_relaxed) +
           (address - range.start.load(std::memory_order_relaxed));
}

// ---- refusing a store ---------------------------------------------------

// Say which instruction stored where, and stop: a store the simulator
// cannot apply must not pass for one it did.
[[noreturn]] void refuse(const char *why, uintptr_t address, const uint8_t *code, size_t length)
{
    char text[256];
    int n = snprintf(text, sizeof text,
                     "vbxsim: cannot apply a store to the simulated hardware at %#lx: %s "
                     "(instruction bytes:",
                     static_cast<unsigned long>(address), why);
    for (size_t i = 0; i < length && n > 0 && static_cast<size_t>(n) < sizeof text - 8; ++i)
        n += snprintf(text + n, sizeof text - n, " %02x", code[i]);
    if (n > 0 && static_cast<size_t>(n) < sizeof text - 2)
        n += snprintf(text + n, sizeof text - n, ")\n");
    if (n > 0)
        (void)!write(STDERR_FILENO, text,
                     static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
    abort();
}

// ---- the signal functions of the C library --------------------------------

// Resolved when the handler is installed (never in the handler): the C
// library's sigaction, past any interposed one, this library's included.
SigactionFunction g_real_sigaction = nullptr;

// This thread's signal mask, straight from the kernel (safe in a handler).
void thread_mask(int how, const sigset_t *set, sigset_t *old)
{
    syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8);
}

// ---- the program's view of SIGSEGV ------------------------------------------

// The program's SIGSEGV action. Written by program_sigaction (which a
// signal handler may call) and read by the fault handler without a lock:
// each change fills the next of a few copies, then publishes its index.
constexpr unsigned kActionCopies = 8;
struct sigaction g_program_action[kActionCopies];
std::atomic<unsigned> g_program_action_next{0};
std::atomic<unsigned> g_program_action_current{0};
std::atomic<bool> g_installed{false};

struct sigaction program_action()
{
    return g_program_action[g_program_action_current.load(std::memory_order_acquire)];
}

void set_program_action(const struct sigaction &action)
{
    const unsigned copy =
        (g_program_action_next.fetch_add(1, std::memory_order_relaxed) + 1) % kActionCopies;
    g_program_action[copy] = action;
    g_program_action_current.store(copy, std::memory_order_release);
}

// Whether this thread's program asked for SIGSEGV blocked, and a SIGSEGV
// sent to it meanwhile (raised again when it unblocks).
VBXSIM_THREAD_LOCAL bool t_blocks_segv = false;
VBXSIM_THREAD_LOCAL bool t_segv_pending = false;

struct sigaction default_action()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    return action;
}

// A fault that is not a trapped store goes where it would have gone
// without the trap: to the program's action, under the mask and the rules
// the kernel would have applied.
void pass_on(int signal, siginfo_t *info, ucontext_t &uc)
{
    // Raised by the kernel for the instruction (not sent by a process):
    // returning runs the instruction again, and it faults again.
    const bool fault = info->si_code > 0;
    struct sigaction action = program_action();
    if (t_blocks_segv) {
        if (!fault) {
            t_segv_pending = true;
            return;
        }
        action = default_action();  // a blocked fault ends the process
    }
    const bool handler = (action.sa_flags & SA_SIGINFO) ||
                         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    if (!handler) {
        if (action.sa_handler == SIG_IGN && !fault)
            return;
        // The default action (an ignored fault ends the process too).
        const struct sigaction fallback = default_action();
        g_real_sigaction(signal, &fallback, nullptr);
        set_program_action(fallback);
        if (!fault)
            raise(signal);  // delivered once this handler returns
        return;
    }
    if (action.sa_flags & SA_RESETHAND)
        set_program_action(default_action());
    sigset_t mask = uc.uc_sigmask, ours;
    sigorset(&mask, &mask, &action.sa_mask);
    sigdelset(&mask, SIGSEGV);
    const bool blocked_before = t_blocks_segv;
    t_blocks_segv = !(action.sa_flags & SA_NODEFER);
    thread_mask(SIG_SETMASK, &mask, &ours);
    if (action.sa_flags & SA_SIGINFO)
        action.sa_sigaction(signal, info, &uc);
    else
        action.sa_handler(signal);
    thread_mask(SIG_SETMASK, &ours, nullptr);
    t_blocks_segv = blocked_before;
}

// ---- decoding -----------------------------------------------------------------

ZydisDecoder g_decoder;

// Saved general registers by their encoding number (rax, rcx, rdx, rbx,
// rsp, rbp, rsi, rdi, r8-r15).
constexpr int kGregOfId[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                               REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                               REG_R12, REG_R13, REG_R14, REG_R15};

// The 64-bit register that holds `reg`, or NONE for one that is not a
// general register.
ZydisRegister full_register(ZydisRegister reg)
{
    const ZydisRegister full = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
    return ZydisRegisterGetClass(full) == ZYDIS_REGCLASS_GPR64 ? full : ZYDIS_REGISTER_NONE;
}

int greg_of(ZydisRegister full)
{
    return kGregOfId[ZydisRegisterGetId(full)];
}

// The saved value of a general register of any width (ah..bh: bits 15:8).
bool general_value(const mcontext_t &context, ZydisRegister reg, uint64_t &value)
{
    if (reg == ZYDIS_REGISTER_RIP) {
        value = static_cast<uint64_t>(context.gregs[REG_RIP]);
        return true;
    }
    const ZydisRegister full = full_register(reg);
    if (full == ZYDIS_REGISTER_NONE)
        return false;
    value = static_cast<uint64_t>(context.gregs[greg_of(full)]);
    const bool high_byte = reg == ZYDIS_REGISTER_AH || reg == ZYDIS_REGISTER_CH ||
                           reg == ZYDIS_REGISTER_DH || reg == ZYDIS_REGISTER_BH;
    if (high_byte)
        value >>= 8;
    return true;
}

// The address a memory operand names, from the saved registers. False for
// a form this emulation does not compute (segment bases, vector indices).
bool operand_address(const mcontext_t &context, const ZydisDecodedInstruction &instruction,
                     const ZydisDecodedOperand &operand, uint64_t &address)
{
    const ZydisDecodedOperandMem &mem = operand.mem;
    if (mem.type != ZYDIS_MEMOP_TYPE_MEM || mem.segment == ZYDIS_REGISTER_FS ||
        mem.segment == ZYDIS_REGISTER_GS || instruction.address_width != 64)
        return false;
    uint64_t base = 0, index = 0;
    if (mem.base == ZYDIS_REGISTER_RIP)
        base = static_cast<uint64_t>(context.gregs[REG_RIP]) + instruction.length;
    else if (mem.base != ZYDIS_REGISTER_NONE && !general_value(context, mem.base, base))
        return false;
    if (mem.index != ZYDIS_REGISTER_NONE && !general_value(context, mem.index, index))
        return false;
    address = base + index * mem.scale + static_cast<uint64_t>(mem.disp.value);
    return true;
}

// ---- plain stores: decoded and applied from the saved registers ----------

// Instructions whose only effect is storing the low bytes of their source
// operand (a general register or an immediate) at their memory operand.
constexpr ZydisMnemonic kPlainStores[] = {ZYDIS_MNEMONIC_MOV, ZYDIS_MNEMONIC_MOVNTI};

bool is_plain_store(const ZydisDecodedInstruction &instruction,
                    const ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT])
{
    bool listed = false;
    for (ZydisMnemonic m : kPlainStores)
        listed = listed || m == instruction.mnemonic;
    return listed && instruction.operand_count_visible == 2 &&
           operands[0].type == ZYDIS_OPERAND_TYPE_MEMORY &&
           (operands[1].type == ZYDIS_OPERAND_TYPE_IMMEDIATE ||
            full_register(operands[1].reg.value) != ZYDIS_REGISTER_NONE);
}

// A range and the place in it of a store of `size` bytes at `address`,
// refused unless the store lies wholly inside the one range.
const TrappedRange &store_range(uintptr_t address, uint32_t size, const uint8_t *code,
                                size_t length)
{
    const TrappedRange *range = range_at(address);
    if (!range || size == 0 || range != range_at(address + size - 1))
        refuse("the store is not wholly inside one trapped range", address, code, length);
    return *range;
}

// A plain store as the handler applies it: the address is base + index *
// scale + displacement from the saved registers (greg indexes, -1 for none;
// a base of REG_RIP is the next instruction's address), the bytes are the
// low `size` bytes of a saved register (bits 15:8 for ah..bh) or of the
// immediate.
struct PlainStore {
    uint8_t length = 0;
    uint8_t size = 0;
    int8_t base = -1, index = -1, source = -1;
    uint8_t scale = 0;
    bool high_byte = false;
    int64_t displacement = 0;
    uint64_t immediate = 0;
};

int8_t greg_or_none(ZydisRegister reg)
{
    return reg == ZYDIS_REGISTER_NONE ? -1 : static_cast<int8_t>(greg_of(full_register(reg)));
}

// False for a form the handler does not compute (a segment base, a 32-bit
// address, a register that is not a general one).
bool describe_plain_store(const ZydisDecodedInstruction &instruction,
                          const ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT],
                          PlainStore &store)
{
    const ZydisDecodedOperandMem &mem = operands[0].mem;
    const ZydisDecodedOperand &source = operands[1];
    const bool general =
        [](ZydisRegister reg) {
            return reg == ZYDIS_REGISTER_NONE || full_register(reg) != ZYDIS_REGISTER_NONE;
        }(mem.index) &&
        (mem.base == ZYDIS_REGISTER_RIP || mem.base == ZYDIS_REGISTER_NONE ||
         full_register(mem.base) != ZYDIS_REGISTER_NONE);
    if (mem.type != ZYDIS_MEMOP_TYPE_MEM || mem.segment == ZYDIS_REGISTER_FS ||
        mem.segment == ZYDIS_REGISTER_GS || instruction.address_width != 64 || !general ||
        operands[0].size / 8 > 8)
        return false;
    store = PlainStore{};
    store.length = instruction.length;
    store.size = static_cast<uint8_t>(operands[0].size / 8);
    store.base =
        mem.base == ZYDIS_REGISTER_RIP ? static_cast<int8_t>(REG_RIP) : greg_or_none(mem.base);
    store.index = greg_or_none(mem.index);
    store.scale = mem.scale;
    store.displacement = mem.disp.value;
    if (source.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        store.immediate = source.imm.value.u;  // sign-extended to 64 bits
        return true;
    }
    const ZydisRegister reg = source.reg.value;
    store.source = greg_or_none(reg);
    store.high_byte = reg == ZYDIS_REGISTER_AH || reg == ZYDIS_REGISTER_CH ||
                      reg == ZYDIS_REGISTER_DH || reg == ZYDIS_REGISTER_BH;
    return true;
}

// Plain stores already decoded, by the address of their instruction: a
// loop that stores to a register decodes its store once. Read and filled
// by the handler in any thread without a lock: an entry's version is odd
// while it is being filled and changes with each filling, and an entry
// holds the instruction's bytes, so that it never stands for other code.
struct CachedStore {
    std::atomic<uint32_t> version{0};
    uintptr_t rip = 0;
    uint8_t code[ZYDIS_MAX_INSTRUCTION_LENGTH] = {};
    PlainStore store;
};
constexpr size_t kCachedStores = 256;
CachedStore g_cached_stores[kCachedStores];

CachedStore &cache_entry(uintptr_t rip)
{
    return g_cached_stores[(rip ^ (rip >> 8)) % kCachedStores];
}

bool cached_store(uintptr_t rip, const uint8_t *code, PlainStore &store)
{
    CachedStore &e = cache_entry(rip);
    const uint32_t before = e.version.load(std::memory_order_acquire);
    if (before & 1)
        return false;
    const uintptr_t cached_rip = e.rip;
    store = e.store;
    const bool same_code = store.length && memcmp(e.code, code, store.length) == 0;
    std::atomic_thread_fence(std::memory_order_acquire);
    return e.version.load(std::memory_order_relaxed) == before && cached_rip == rip && same_code;
}

void cache_store(uintptr_t rip, const uint8_t *code, const PlainStore &store)
{
    CachedStore &e = cache_entry(rip);
    uint32_t version = e.version.load(std::memory_order_relaxed);
    if ((version & 1) ||
        !e.version.compare_exchange_strong(version, version + 1, std::memory_order_acquire))
        return;  // another thread fills it
    e.rip = rip;
    memcpy(e.code, code, store.length);
    e.store = store;
    e.version.store(version + 2, std::memory_order_release);
}

void apply_plain_store(mcontext_t &context, const PlainStore &store, const uint8_t *code)
{
    const auto value_of = [&context](int8_t greg) {
        return greg < 0 ? 0 : static_cast<uint64_t>(context.gregs[greg]);
    };
    uint64_t address = value_of(store.base) + value_of(store.index) * store.scale +
                       static_cast<uint64_t>(store.displacement);
    if (store.base == REG_RIP)
        address += store.length;
    uint64_t value = store.source < 0 ? store.immediate : value_of(store.source);
    if (store.high_byte)
        value >>= 8;
    uint8_t bytes[8];
    memcpy(bytes, &value, sizeof bytes);  // little-endian: the low bytes first
    const TrappedRange &range = store_range(address, store.size, code, store.length);
    range.handler.load(std::memory_order_relaxed)(range_offset(range, address), bytes, store.size,
                                                  nullptr);
    context.gregs[REG_RIP] += store.length;
}

// ---- every other store: run by the processor in a trampoline --------------
//
// The instruction is re-encoded with its memory operand as [free register],
// which points at the same place of a scratch page holding a copy of the
// bytes it touches, and placed in a trampoline followed by a store of AL
// to this slot's gate, a read-only byte: that store faults, and the handler
// takes the bytes the instruction left in the scratch page as the store.
// A string instruction keeps its implicit operand: rdi is moved by the
// distance to the scratch copy instead. Each step in progress has a slot
// of its own, so that threads and signal handlers that store meanwhile
// never share one; the gate or trampoline that faults names the slot.

constexpr int kSlots = 64;
constexpr size_t kCodeBytes = 64;            // one cache line of trampoline per slot
constexpr size_t kScratchBytes = 2 * kPage;  // a store may run into the next page

struct Slot {
    std::atomic<bool> busy{false};
    greg_t registers[NGREG];  // the program's, at the fault
    StoreHandler handler;
    uint64_t offset;    // of the store, in the handler's terms
    uintptr_t address;  // of the store, in the program
    uint32_t size;
    bool reads;       // the instruction read the bytes it stores over
    int moved;        // saved register pointed at the scratch copy (a greg index)
    bool string_op;   // rdi moved instead
    bool repeated;    // one element of a repeated string instruction
    uintptr_t delta;  // from the program's address to the scratch copy
    uint8_t length;   // of the program's instruction
    uint8_t before[kMaxStoreSize];
};
Slot g_slots[kSlots];
// 1 where the saved count of a repeated string instruction that faults has
// already been counted down for the element that faulted (valgrind does
// so; the processor counts it down once the element is done).
greg_t g_repeat_count_ahead = 0;
// Found out once (repeat_count_ahead): the count a repeated string
// instruction holds when its first element faults, 1 of 1 on the
// processor, 0 where it is counted down first.
uintptr_t g_count_probe = 0;
greg_t g_count_probe_seen = -1;
uint8_t *g_code = nullptr;     // kSlots trampolines (read, write, execute)
uint8_t *g_gates = nullptr;    // one read-only page: slot k's gate is byte k
uint8_t *g_scratch = nullptr;  // kSlots scratch areas

bool map_slots()
{
    void *code = mmap(nullptr, kSlots * kCodeBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void *gates = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void *scratch = mmap(nullptr, kSlots * kScratchBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (code == MAP_FAILED || gates == MAP_FAILED || scratch == MAP_FAILED)
        return false;
    g_code = static_cast<uint8_t *>(code);
    g_gates = static_cast<uint8_t *>(gates);
    g_scratch = static_cast<uint8_t *>(scratch);
    return true;
}

int slot_of_gate(uintptr_t address)
{
    const uintptr_t gates = reinterpret_cast<uintptr_t>(g_gates);
    return g_gates && address - gates < kSlots ? static_cast<int>(address - gates) : -1;
}

int slot_of_code(uintptr_t address)
{
    const uintptr_t code = reinterpret_cast<uintptr_t>(g_code);
    return g_code && address - code < kSlots * kCodeBytes
               ? static_cast<int>((address - code) / kCodeBytes)
               : -1;
}

int claim_slot(uintptr_t fault, const uint8_t *code, size_t length)
{
    // Slots are held for one instruction each; all of them busy for long
    // means steps were abandoned (a handler that jumped away meanwhile).
    for (int attempt = 0; attempt < 100000; ++attempt) {
        for (int k = 0; k < kSlots; ++k)
            if (!g_slots[k].busy.exchange(true, std::memory_order_acquire))
                return k;
        sched_yield();
    }
    refuse("every trampoline is in use", fault, code, length);
}

void release_slot(int k)
{
    g_slots[k].busy.store(false, std::memory_order_release);
}

// Stores that write only part of their operand: their bytes cannot be
// told from the copy around them.
constexpr ZydisMnemonic kPartialStores[] = {ZYDIS_MNEMONIC_VMASKMOVPS, ZYDIS_MNEMONIC_VMASKMOVPD,
                                            ZYDIS_MNEMONIC_VPMASKMOVD, ZYDIS_MNEMONIC_VPMASKMOVQ,
                                            ZYDIS_MNEMONIC_MASKMOVQ,   ZYDIS_MNEMONIC_MASKMOVDQU,
                                            ZYDIS_MNEMONIC_VMASKMOVDQU};

bool is_partial_store(const ZydisDecodedInstruction &instruction,
                      const ZydisDecodedOperand &operand)
{
    for (ZydisMnemonic m : kPartialStores)
        if (m == instruction.mnemonic)
            return true;
    const bool masked = instruction.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX &&
                        instruction.avx.mask.reg != ZYDIS_REGISTER_NONE &&
                        instruction.avx.mask.reg != ZYDIS_REGISTER_K0;
    return masked || ZydisRegisterGetClass(operand.mem.index) == ZYDIS_REGCLASS_XMM ||
           ZydisRegisterGetClass(operand.mem.index) == ZYDIS_REGCLASS_YMM ||
           ZydisRegisterGetClass(operand.mem.index) == ZYDIS_REGCLASS_ZMM;
}

bool is_string_store(ZydisMnemonic m)
{
    switch (m) {
    case ZYDIS_MNEMONIC_MOVSB:
    case ZYDIS_MNEMONIC_MOVSW:
    case ZYDIS_MNEMONIC_MOVSD:
    case ZYDIS_MNEMONIC_MOVSQ:
    case ZYDIS_MNEMONIC_STOSB:
    case ZYDIS_MNEMONIC_STOSW:
    case ZYDIS_MNEMONIC_STOSD:
    case ZYDIS_MNEMONIC_STOSQ:
        return true;
    default:
        return false;
    }
}

// A general register the instruction does not name at all (rsp aside),
// or NONE.
ZydisRegister free_register(const ZydisDecodedInstruction &instruction,
                            const ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT])
{
    for (int id = 0; id < 16; ++id) {
        const ZydisRegister candidate = static_cast<ZydisRegister>(ZYDIS_REGISTER_RAX + id);
        if (candidate == ZYDIS_REGISTER_RSP)
            continue;
        bool named = false;
        for (int i = 0; i < instruction.operand_count; ++i) {
            const ZydisDecodedOperand &op = operands[i];
            if (op.type == ZYDIS_OPERAND_TYPE_REGISTER)
                named = named || full_register(op.reg.value) == candidate;
            if (op.type == ZYDIS_OPERAND_TYPE_MEMORY)
                named = named || full_register(op.mem.base) == candidate ||
                        full_register(op.mem.index) == candidate;
        }
        if (!named)
            return candidate;
    }
    return ZYDIS_REGISTER_NONE;
}

// Start the step of an instruction that stores into a trapped range and is
// not a plain store. `written` is its memory operand that it writes.
void start_step(ucontext_t &uc, const ZydisDecodedInstruction &instruction,
                const ZydisDecodedOperand (&operands)[ZYDIS_MAX_OPERAND_COUNT], int written,
                uintptr_t fault, const uint8_t *code)
{
    mcontext_t &context = uc.uc_mcontext;
    const ZydisDecodedOperand &operand = operands[written];
    const uint32_t size = operand.size / 8;
    const bool string_op = is_string_store(instruction.mnemonic);
    const bool repeated =
        string_op && (instruction.attributes &
                      (ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE));
    uint64_t address = 0;
    if (is_partial_store(instruction, operand))
        refuse("a masked or scatter store", fault, code, instruction.length);
    if (size == 0 || size > kMaxStoreSize)
        refuse("a store wider than a vector register", fault, code, instruction.length);
    if (!string_op && written >= instruction.operand_count_visible)
        refuse("a store through an implicit operand", fault, code, instruction.length);
    if (!operand_address(context, instruction, operand, address) || fault < address ||
        fault - address >= size)
        refuse("unsupported memory operand", fault, code, instruction.length);
    const TrappedRange &range = store_range(address, size, code, instruction.length);

    ZydisEncoderRequest request;
    const ZydisRegister moved =
        string_op ? ZYDIS_REGISTER_RDI : free_register(instruction, operands);
    if (moved == ZYDIS_REGISTER_NONE ||
        !ZYAN_SUCCESS(ZydisEncoderDecodedInstructionToEncoderRequest(
            &instruction, operands, instruction.operand_count_visible, &request)))
        refuse("an instruction that cannot be re-encoded", fault, code, instruction.length);
    if (string_op) {
        request.prefixes &=
            ~(ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE);
    } else {
        ZydisEncoderOperand &mem = request.operands[written];
        mem.mem.base = moved;
        mem.mem.index = ZYDIS_REGISTER_NONE;
        mem.mem.scale = 0;
        mem.mem.displacement = 0;
    }

    const int k = claim_slot(fault, code, instruction.length);
    Slot &slot = g_slots[k];
    uint8_t *trampoline = g_code + k * kCodeBytes;
    ZyanUSize encoded = kCodeBytes;
    if (!ZYAN_SUCCESS(ZydisEncoderEncodeInstruction(&request, trampoline, &encoded)) ||
        encoded + 9 > kCodeBytes) {
        release_slot(k);
        refuse("an instruction that cannot be re-encoded", fault, code, instruction.length);
    }
    // movabs %al, gate: the fault that ends the step.
    const uint8_t *gate = g_gates + k;
    trampoline[encoded] = 0xA2;
    memcpy(trampoline + encoded + 1, &gate, sizeof gate);

    // The scratch copy keeps the store's place within its page, so that
    // alignment rules hold as they would at the program's address.
    uint8_t *scratch = g_scratch + k * kScratchBytes + (address & (kPage - 1));
    memcpy(scratch, reinterpret_cast<const void *>(address), size);
    memcpy(slot.before, scratch, size);
    if (repeated)
        context.gregs[REG_RCX] += g_repeat_count_ahead;  // as the processor holds it
    memcpy(slot.registers, context.gregs, sizeof slot.registers);
    slot.handler = range.handler.load(std::memory_order_relaxed);
    slot.offset = range_offset(range, address);
    slot.address = address;
    slot.size = size;
    slot.reads = operand.actions & ZYDIS_OPERAND_ACTION_MASK_READ;
    slot.moved = greg_of(moved);
    slot.string_op = string_op;
    slot.repeated =
        string_op && (instruction.attributes &
                      (ZYDIS_ATTRIB_HAS_REP | ZYDIS_ATTRIB_HAS_REPE | ZYDIS_ATTRIB_HAS_REPNE));
    slot.delta = reinterpret_cast<uintptr_t>(scratch) - address;
    slot.length = instruction.length;

    if (string_op)
        context.gregs[REG_RDI] += slot.delta;
    else
        context.gregs[slot.moved] = reinterpret_cast<greg_t>(scratch);
    context.gregs[REG_RIP] = reinterpret_cast<greg_t>(trampoline);
}

// The instruction of slot `k` has run: hand its bytes to the handler and
// go on after it, or run it again when what it read has changed since.
void finish_step(mcontext_t &context, int k)
{
    Slot &slot = g_slots[k];
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(slot.address + slot.delta);
    if (!slot.handler(slot.offset, bytes, slot.size, slot.reads ? slot.before : nullptr)) {
        memcpy(context.gregs, slot.registers, sizeof slot.registers);
        release_slot(k);
        return;
    }
    greg_t next = slot.registers[REG_RIP] + slot.length;
    if (slot.string_op) {
        context.gregs[REG_RDI] -= slot.delta;
        // The next element faults in its turn.
        if (slot.repeated && --context.gregs[REG_RCX] != 0)
            next = slot.registers[REG_RIP];
    } else {
        context.gregs[slot.moved] = slot.registers[slot.moved];
    }
    context.gregs[REG_RIP] = next;
    release_slot(k);
}

// The instruction faulted in its trampoline (a bad source operand, say):
// the fault is the program's, at its own instruction.
void abandon_step(mcontext_t &context, int k)
{
    memcpy(context.gregs, g_slots[k].registers, sizeof g_slots[k].registers);
    release_slot(k);
}

// A store into a trapped range that faulted at `fault`; false when the
// instruction does not store there at all (a jump into the range, say).
bool apply_store(ucontext_t &uc, uintptr_t fault)
{
    mcontext_t &context = uc.uc_mcontext;
    const uint8_t *code = reinterpret_cast<const uint8_t *>(context.gregs[REG_RIP]);
    if (reinterpret_cast<uintptr_t>(code) == fault)
        return false;
    PlainStore plain;
    const uintptr_t rip = reinterpret_cast<uintptr_t>(code);
    if (cached_store(rip, code, plain)) {
        apply_plain_store(context, plain, code);
        return true;
    }
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&g_decoder, code, ZYDIS_MAX_INSTRUCTION_LENGTH,
                                             &instruction, operands)))
        refuse("undecodable instruction", fault, code, ZYDIS_MAX_INSTRUCTION_LENGTH);
    if (is_plain_store(instruction, operands) &&
        !(instruction.attributes & ZYDIS_ATTRIB_HAS_LOCK)) {
        if (!describe_plain_store(instruction, operands, plain))
            refuse("unsupported memory operand", fault, code, instruction.length);
        cache_store(rip, code, plain);
        apply_plain_store(context, plain, code);
        return true;
    }
    int written = -1;
    for (int i = 0; i < instruction.operand_count; ++i)
        if (operands[i].type == ZYDIS_OPERAND_TYPE_MEMORY &&
            (operands[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE) &&
            operands[i].mem.type == ZYDIS_MEMOP_TYPE_MEM)
            written = i;
    if (written < 0)
        return false;
    start_step(uc, instruction, operands, written, fault, code);
    return true;
}

// ---- the signal handler ---------------------------------------------------

void on_fault(int signal, siginfo_t *info, void *context)
{
    ucontext_t &uc = *static_cast<ucontext_t *>(context);
    const int saved_errno = errno;
    const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t rip = static_cast<uintptr_t>(uc.uc_mcontext.gregs[REG_RIP]);
    const bool access = info->si_code == SEGV_ACCERR;
    if (access && g_count_probe && fault - g_count_probe < kPage) {
        g_count_probe_seen = uc.uc_mcontext.gregs[REG_RCX];
        uc.uc_mcontext.gregs[REG_RIP] += 2;  // past its rep stosb
    } else if (access && slot_of_gate(fault) >= 0) {
        finish_step(uc.uc_mcontext, slot_of_gate(fault));
    } else if (slot_of_code(rip) >= 0) {
        abandon_step(uc.uc_mcontext, slot_of_code(rip));
        pass_on(signal, info, uc);
    } else if (!(access && range_at(fault) && apply_store(uc, fault))) {
        pass_on(signal, info, uc);
    }
    errno = saved_errno;
}

// Publish a range in a free entry of the table (its mutex held).
bool add_range(void *address, size_t length, uint64_t first_offset, StoreHandler handler)
{
    for (TrappedRange &r : g_ranges) {
        if (r.length.load(std::memory_order_relaxed) == 0) {
            r.start.store(reinterpret_cast<uintptr_t>(address), std::memory_order_relaxed);
            r.first_offset.store(first_offset, std::memory_order_relaxed);
            r.handler.store(handler, std::memory_order_relaxed);
            r.length.store(length, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void remove_range(void *address)
{
    for (TrappedRange &r : g_ranges)
        if (r.length.load(std::memory_order_relaxed) &&
            r.start.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(address))
            r.length.store(0, std::memory_order_release);
}

// ---- checking the saved registers ---------------------------------------

constexpr uint64_t kProbeValue = 0x0123456789ABCDEFull;
uint64_t g_probe_seen = 0;

bool record_probe(uint64_t, const uint8_t *bytes, uint32_t size, const uint8_t *)
{
    if (size == sizeof g_probe_seen)
        memcpy(&g_probe_seen, bytes, size);
    return true;
}

// One trapped store of a register set just before it and overwritten just
// after it: valgrind without precise register updates drops the first
// value as overwritten and hands the handler the register's older value.
bool saved_registers_exact()
{
    void *page = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED || !add_range(page, kPage, 0, record_probe))
        return false;
    __asm__ volatile("movabs %1, %%rax\n\tmovq %%rax, (%0)\n\txorl %%eax, %%eax"
                     :
                     : "r"(page), "i"(kProbeValue)
                     : "rax", "memory");
    remove_range(page);
    munmap(page, kPage);
    return g_probe_seen == kProbeValue;
}

greg_t repeat_count_ahead()
{
    void *page = mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return 0;
    g_count_probe = reinterpret_cast<uintptr_t>(page);
    __asm__ volatile("movq $1, %%rcx\n\trep stosb" : : "D"(page), "a"(0) : "rcx", "memory");
    g_count_probe = 0;
    munmap(page, kPage);
    return 1 - g_count_probe_seen;
}

bool install_handler()
{
    g_real_sigaction = reinterpret_cast<SigactionFunction>(dlsym(RTLD_NEXT, "sigaction"));
    if (!g_real_sigaction || !map_slots() ||
        !ZYAN_SUCCESS(
            ZydisDecoderInit(&g_decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)))
        return false;
    struct sigaction action = {}, previous = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigfillset(&action.sa_mask);  // nothing of the program runs inside the trap
    if (g_real_sigaction(SIGSEGV, nullptr, &previous) != 0)
        return false;
    set_program_action(previous);
    if (g_real_sigaction(SIGSEGV, &action, nullptr) != 0)
        return false;
    g_installed.store(true, std::memory_order_release);
    // This thread may have come with SIGSEGV blocked (inherited through
    // exec): the program keeps its wish, the kernel no longer blocks it.
    sigset_t segv, old;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    thread_mask(SIG_UNBLOCK, &segv, &old);
    t_blocks_segv = t_blocks_segv || sigismember(&old, SIGSEGV);
    g_repeat_count_ahead = repeat_count_ahead();
    if (!saved_registers_exact()) {
        static const char advice[] =
            "vbxsim: the saved registers at a fault are not exact, so stores to the simulated "
            "hardware cannot be applied; under valgrind, run it with "
            "--vex-iropt-register-updates=allregs-at-mem-access\n";
        (void)!write(STDERR_FILENO, advice, sizeof advice - 1);
        abort();
    }
    return true;
}

}  // namespace

bool trap_stores(void *address, size_t length, uint64_t first_offset, StoreHandler handler)
{
    std::lock_guard<std::mutex> lock(g_ranges_mutex);
    static const bool installed = install_handler();
    return installed && length > 0 && add_range(address, length, first_offset, handler);
}

void untrap_stores(void *address)
{
    std::lock_guard<std::mutex> lock(g_ranges_mutex);
    remove_range(address);
}

int program_sigaction(int signal, const struct sigaction *act, struct sigaction *old,
                      SigactionFunction real)
{
    if (signal == SIGSEGV && g_installed.load(std::memory_order_acquire)) {
        if (old)
            *old = program_action();
        if (act)
            set_program_action(*act);
        return 0;
    }
    if (act && sigismember(&act->sa_mask, SIGSEGV) == 1) {
        struct sigaction copy = *act;
        sigdelset(&copy.sa_mask, SIGSEGV);
        return real(signal, &copy, old);
    }
    return real(signal, act, old);
}

int program_sigmask(int how, const sigset_t *set, sigset_t *old, SigmaskFunction real)
{
    bool blocks = t_blocks_segv;
    sigset_t copy;
    if (set && (how == SIG_BLOCK || how == SIG_UNBLOCK || how == SIG_SETMASK)) {
        const bool named = sigismember(set, SIGSEGV) == 1;
        if (how == SIG_SETMASK)
            blocks = named;
        else if (named)
            blocks = how == SIG_BLOCK;
        if (named) {
            copy = *set;
            sigdelset(&copy, SIGSEGV);
            set = &copy;
        }
    }
    const int result = real(how, set, old);
    if (result != 0)
        return result;
    if (old && t_blocks_segv)
        sigaddset(old, SIGSEGV);
    t_blocks_segv = blocks;
    if (!blocks && t_segv_pending) {
        t_segv_pending = false;
        raise(SIGSEGV);
    }
    return 0;
}

}  // namespace vbxsim
