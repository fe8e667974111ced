// Trapped stores: the SIGSEGV handler, the instruction decoder (Zydis) and
// the emulation of the store forms listed in store_trap.h.
#include "store_trap.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <Zydis/Zydis.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vbxsim {

namespace {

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

// ---- decoding and emulating ---------------------------------------------

ZydisDecoder g_decoder;

// Instructions whose only effect is storing the low bytes of their source
// operand (a general register or an immediate) at their memory operand.
// Stores from vector registers are not among them: under valgrind the
// saved context does not hold the program's vector registers, so they
// could not be applied alike in every build.
constexpr ZydisMnemonic kPlainStores[] = {ZYDIS_MNEMONIC_MOV, ZYDIS_MNEMONIC_MOVNTI};

bool is_plain_store(ZydisMnemonic mnemonic)
{
    for (ZydisMnemonic m : kPlainStores)
        if (m == mnemonic)
            return true;
    return false;
}

// Saved general registers by their encoding number (rax, rcx, rdx, rbx,
// rsp, rbp, rsi, rdi, r8-r15).
constexpr int kGregOfId[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                               REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                               REG_R12, REG_R13, REG_R14, REG_R15};

// The saved value of a general register of any width (ah..bh: bits 15:8).
bool general_value(const mcontext_t &context, ZydisRegister reg, uint64_t &value)
{
    if (reg == ZYDIS_REGISTER_RIP) {
        value = static_cast<uint64_t>(context.gregs[REG_RIP]);
        return true;
    }
    const ZydisRegister full = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
    if (ZydisRegisterGetClass(full) != ZYDIS_REGCLASS_GPR64)
        return false;
    value = static_cast<uint64_t>(context.gregs[kGregOfId[ZydisRegisterGetId(full)]]);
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
        mem.segment == ZYDIS_REGISTER_GS)
        return false;
    uint64_t base = 0, index = 0;
    if (mem.base == ZYDIS_REGISTER_RIP || mem.base == ZYDIS_REGISTER_EIP)
        base = static_cast<uint64_t>(context.gregs[REG_RIP]) + instruction.length;
    else if (mem.base != ZYDIS_REGISTER_NONE && !general_value(context, mem.base, base))
        return false;
    if (mem.index != ZYDIS_REGISTER_NONE && !general_value(context, mem.index, index))
        return false;
    address = base + index * mem.scale + static_cast<uint64_t>(mem.disp.value);
    if (instruction.address_width == 32)
        address &= 0xFFFFFFFFu;
    return true;
}

// The bytes a plain store writes: the low `size` bytes of its source.
bool source_bytes(const mcontext_t &context, const ZydisDecodedOperand &source, uint32_t size,
                  uint8_t (&bytes)[kMaxStoreSize])
{
    if (source.type == ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        const uint64_t value = source.imm.value.u;  // sign-extended to 64 bits by the decoder
        if (size > sizeof value)
            return false;
        memcpy(bytes, &value, size);  // little-endian: the low bytes first
        return true;
    }
    if (source.type != ZYDIS_OPERAND_TYPE_REGISTER)
        return false;
    uint64_t value = 0;
    if (size > sizeof value || !general_value(context, source.reg.value, value))
        return false;
    memcpy(bytes, &value, size);
    return true;
}

// Apply the store that faulted at `fault` through its range's handler and
// step past it. Refuses (and aborts) what it cannot apply.
void emulate_store(ucontext_t &uc, uintptr_t fault)
{
    mcontext_t &context = uc.uc_mcontext;
    const uint8_t *code = reinterpret_cast<const uint8_t *>(context.gregs[REG_RIP]);
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&g_decoder, code, ZYDIS_MAX_INSTRUCTION_LENGTH,
                                             &instruction, operands)))
        refuse("undecodable instruction", fault, code, ZYDIS_MAX_INSTRUCTION_LENGTH);
    if (!is_plain_store(instruction.mnemonic) || instruction.operand_count_visible != 2 ||
        operands[0].type != ZYDIS_OPERAND_TYPE_MEMORY ||
        (instruction.attributes & ZYDIS_ATTRIB_HAS_LOCK))
        refuse("not a plain store", fault, code, instruction.length);

    const uint32_t size = operands[0].size / 8;
    uint64_t address = 0;
    uint8_t bytes[kMaxStoreSize] = {};
    if (size == 0 || size > kMaxStoreSize ||
        !operand_address(context, instruction, operands[0], address))
        refuse("unsupported memory operand", fault, code, instruction.length);
    if (!source_bytes(context, operands[1], size, bytes))
        refuse("unsupported source operand", fault, code, instruction.length);

    const TrappedRange *range = range_at(address);
    if (!range || range != range_at(address + size - 1))
        refuse("the store is not wholly inside one trapped range", fault, code, instruction.length);
    const uint64_t offset = range->first_offset.load(std::memory_order_relaxed) +
                            (address - range->start.load(std::memory_order_relaxed));
    range->handler.load(std::memory_order_relaxed)(offset, bytes, size);
    context.gregs[REG_RIP] += instruction.length;
}

// ---- the signal handler ---------------------------------------------------

struct sigaction g_previous;

// A fault that is not a trapped store goes where it went before.
void pass_on(int signal, siginfo_t *info, void *uc)
{
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, uc);
        return;
    }
    if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
        // Returning re-runs the instruction; it faults again and the
        // default action ends the process, as it would have without us.
        struct sigaction fallback = {};
        fallback.sa_handler = SIG_DFL;
        sigaction(signal, &fallback, nullptr);
        return;
    }
    g_previous.sa_handler(signal);
}

void on_fault(int signal, siginfo_t *info, void *uc)
{
    const uintptr_t fault = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code != SEGV_ACCERR || !range_at(fault)) {
        pass_on(signal, info, uc);
        return;
    }
    const int saved_errno = errno;
    emulate_store(*static_cast<ucontext_t *>(uc), fault);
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

void record_probe(uint64_t, const uint8_t *bytes, uint32_t size)
{
    if (size == sizeof g_probe_seen)
        memcpy(&g_probe_seen, bytes, size);
}

// One trapped store of a register set just before it and overwritten just
// after it: valgrind without precise register updates drops the first
// value as overwritten and hands the handler the register's older value.
bool saved_registers_exact()
{
    void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED || !add_range(page, 4096, 0, record_probe))
        return false;
    __asm__ volatile("movabs %1, %%rax\n\tmovq %%rax, (%0)\n\txorl %%eax, %%eax"
                     :
                     : "r"(page), "i"(kProbeValue)
                     : "rax", "memory");
    remove_range(page);
    munmap(page, 4096);
    return g_probe_seen == kProbeValue;
}

bool install_handler()
{
    if (!ZYAN_SUCCESS(
            ZydisDecoderInit(&g_decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)))
        return false;
    struct sigaction action = {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &g_previous) != 0)
        return false;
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

}  // namespace vbxsim
