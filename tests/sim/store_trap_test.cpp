// Trapped stores: each store form reaches the handler with its offset and
// bytes, the program goes on after it with the registers the processor
// would leave, an instruction that read what it stores over is atomic
// against every other store, and a store the trap cannot apply stops the
// process with a message.
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "store_trap.h"

namespace {

constexpr size_t kPage = 4096;
// Lies beyond any offset inside the page, so a handler given the bare page offset would fail the
// comparisons.
constexpr uint64_t kFirstOffset = 0x5000;  // where the range starts in the handler's terms

// One call of the handler, with its own copy of the bytes, so that tests can look at them after
// the store has finished.
struct Store {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};
// Filled by both handlers below and cleared in both SetUps. record() appends without a lock, which
// suffices because the tests that use it store from one thread.
std::vector<Store> g_stores;

// Notes the store and returns true, meaning it is done with. The last argument, the bytes the
// instruction read, is ignored, and nothing is written to the page.
bool record(uint64_t offset, const uint8_t *bytes, uint32_t size, const uint8_t *)
{
    g_stores.push_back({offset, std::vector<uint8_t>(bytes, bytes + size)});
    return true;
}

// One page mapped read-only and trapped; the page itself never changes.
class StoreTrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        page_ = static_cast<uint8_t *>(
            mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(page_, MAP_FAILED);
        // The page is mapped without write permission, so a store to it faults, and that fault is
        // what brings it to record().
        ASSERT_TRUE(vbxsim::trap_stores(page_, kPage, kFirstOffset, record));
        g_stores.clear();
    }
    void TearDown() override
    {
        // Untrapped before it is unmapped, because mmap may hand out the same address again and
        // that page must not count as trapped.
        vbxsim::untrap_stores(page_);
        munmap(page_, kPage);
    }
    uint8_t *page_ = nullptr;
};

using Bytes = std::vector<uint8_t>;

// Each form stores at page+0x40 (plus an index where it has one).
TEST_F(StoreTrap, EachPlainStoreFormReachesTheHandlerAndTheProgramGoesOn)
{
    uint8_t *at = page_ + 0x40;
    // All eight bytes differ, so the expected bytes show which part of the register was stored:
    // the low half gives 11 22 33 44, the high half 55 66 77 88.
    const uint64_t value = 0x8877665544332211ull;
    // The offset is counted from the start of the page, 0x40 included; kFirstOffset is added when
    // it is compared. The lambdas capture nothing, so they convert to plain function pointers.
    struct Form {
        const char *name;
        void (*store)(uint8_t *at, uint64_t value);
        uint64_t offset;
        Bytes bytes;
    };
    const Form forms[] = {
        {"mov r32",
         [](uint8_t *p, uint64_t v) { asm volatile("movl %k1, (%0)" ::"r"(p), "r"(v)
                                                   : "memory"); },
         0x40,
         {0x11, 0x22, 0x33, 0x44}},
        {"mov r64",
         [](uint8_t *p, uint64_t v) { asm volatile("movq %1, (%0)" ::"r"(p), "r"(v)
                                                   : "memory"); },
         0x40,
         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
        {"mov r16 (66 prefix)",
         [](uint8_t *p, uint64_t v) {
             asm volatile("movw %w1, 2(%0)" ::"r"(p), "r"(v) : "memory");
         },
         0x42,
         {0x11, 0x22}},
        {"mov r8",
         [](uint8_t *p, uint64_t v) {
             asm volatile("movb %b1, 3(%0)" ::"r"(p), "q"(v) : "memory");
         },
         0x43,
         {0x11}},
        {"mov ah",
         [](uint8_t *p, uint64_t v) {
             // The value is pinned to rax because ah is bits 8 to 15 of that register: 0x22, not
             // the low byte 0x11.
             asm volatile("movb %%ah, 1(%0)" ::"r"(p), "a"(v) : "memory");
         },
         0x41,
         {0x22}},
        {"mov r9d (REX)",
         [](uint8_t *p, uint64_t v) {
             // r9d can be named only with a REX prefix; without regard to it, the register number
             // would select ecx instead.
             asm volatile("movq %1, %%r9\n\tmovl %%r9d, (%0)" ::"r"(p), "r"(v) : "r9", "memory");
         },
         0x40,
         {0x11, 0x22, 0x33, 0x44}},
        {"mov to r12 base, index and displacement",
         [](uint8_t *p, uint64_t v) {
             // The address is r12 + 3 * 4 + 0x10, so from page offset 0x40 the store lands at 0x40
             // + 0xC + 0x10 = 0x5C.
             asm volatile(
                 "movq %0, %%r12\n\tmovq $3, %%r13\n\tmovl %k1, 0x10(%%r12,%%r13,4)" ::"r"(p),
                 "r"(v)
                 : "r12", "r13", "memory");
         },
         0x5C,
         {0x11, 0x22, 0x33, 0x44}},
        {"mov imm32",
         [](uint8_t *p, uint64_t) { asm volatile("movl $0x20000000, (%0)" ::"r"(p)
                                                 : "memory"); },
         0x40,
         {0x00, 0x00, 0x00, 0x20}},
        {"mov imm32 sign-extended to 64",
         [](uint8_t *p, uint64_t) { asm volatile("movq $-5, (%0)" ::"r"(p)
                                                 : "memory"); },
         0x40,
         {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"mov imm16",
         [](uint8_t *p, uint64_t) { asm volatile("movw $0xBEEF, (%0)" ::"r"(p)
                                                 : "memory"); },
         0x40,
         {0xEF, 0xBE}},
        {"mov imm8",
         [](uint8_t *p, uint64_t) { asm volatile("movb $0xAB, 7(%0)" ::"r"(p)
                                                 : "memory"); },
         0x47,
         {0xAB}},
        {"movnti",
         [](uint8_t *p, uint64_t v) {
             asm volatile("movnti %k1, (%0)" ::"r"(p), "r"(v) : "memory");
         },
         0x40,
         {0x11, 0x22, 0x33, 0x44}},
        {"volatile uint32_t store",
         [](uint8_t *p, uint64_t v) {
             *reinterpret_cast<volatile uint32_t *>(p + 8) = static_cast<uint32_t>(v >> 32);
         },
         0x48,
         {0x55, 0x66, 0x77, 0x88}},
    };
    // The second time round, each store comes from the decoded-store cache.
    for (int round = 0; round < 2; ++round) {
        for (const Form &form : forms) {
            // Emptied before each form, so that exactly one entry must be there afterwards and
            // entry 0 belongs to this form.
            g_stores.clear();
            form.store(at, value);
            ASSERT_EQ(g_stores.size(), 1u) << form.name;
            EXPECT_EQ(g_stores[0].offset, kFirstOffset + form.offset) << form.name;
            EXPECT_EQ(g_stores[0].bytes, form.bytes) << form.name;
        }
    }
    // The page itself was never written: the handler decides what a store does.
    for (size_t i = 0; i < kPage; ++i)
        ASSERT_EQ(page_[i], 0) << i;
}

// Two different stores are run from the same instruction address. Reusing the first decoding would
// report the byte 0x11 again and also resume after the wrong instruction length.
TEST_F(StoreTrap, NewCodeAtTheAddressOfAnOldStoreIsDecodedAnew)
{
    // Writable and executable at once, so that the code can be replaced in place and the address
    // stays the same.
    uint8_t *code = static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE | PROT_EXEC,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(code, MAP_FAILED);
    // The first argument arrives in rdi, the register through which both code sequences store.
    auto run = reinterpret_cast<void (*)(uint8_t *)>(code);
    const uint8_t store_byte[] = {0xC6, 0x07, 0x11, 0xC3};              // movb $0x11,(%rdi); ret
    const uint8_t store_word[] = {0x66, 0xC7, 0x07, 0x22, 0x33, 0xC3};  // movw $0x3322,(%rdi); ret
    memcpy(code, store_byte, sizeof store_byte);
    run(page_ + 0x10);
    memcpy(code, store_word, sizeof store_word);
    run(page_ + 0x10);
    ASSERT_EQ(g_stores.size(), 2u);
    EXPECT_EQ(g_stores[0].bytes, Bytes({0x11}));
    EXPECT_EQ(g_stores[1].bytes, Bytes({0x22, 0x33}));
    munmap(code, kPage);
}

// How memcpy cuts up twelve bytes is its own choice, so the test puts the recorded pieces together
// instead of expecting a certain sequence.
TEST_F(StoreTrap, SmallMemcpyIntoTheRangeArrivesAsPlainStores)
{
    const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    volatile size_t size = sizeof source;  // a real call, not an inlined store
    memcpy(page_ + 0x100, source, size);
    // Starts as zeros while the source has no zero byte, so a byte that no store delivered shows
    // up in the comparison.
    Bytes seen(sizeof source);
    for (const Store &s : g_stores) {
        ASSERT_GE(s.offset, kFirstOffset + 0x100);
        // Checked before the copy below, which would otherwise run past the end of seen. Pieces
        // may overlap: 8 bytes at +0 and 8 bytes at +4 both fit, since 4 + 8 = 12.
        ASSERT_LE(s.offset - kFirstOffset - 0x100 + s.bytes.size(), sizeof source);
        std::copy(s.bytes.begin(), s.bytes.end(), seen.begin() + (s.offset - kFirstOffset - 0x100));
    }
    EXPECT_EQ(seen, Bytes(source, source + sizeof source));
}

TEST_F(StoreTrap, AnUntrappedRangeFaultsAgain)
{
    vbxsim::untrap_stores(page_);
    // The store runs in a child process, so the test itself lives on. The empty pattern accepts
    // whatever is printed on the way out.
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(page_) = 1, "");
    ASSERT_TRUE(vbxsim::trap_stores(page_, kPage, kFirstOffset, record));  // for TearDown
}

TEST_F(StoreTrap, AFaultOutsideEveryRangeGoesToThePreviousHandler)
{
    // The default action (or the sanitizer's report) ends the process.
    volatile uintptr_t null_page = 8;
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(null_page) = 1, "");
    // Read-only like the trapped page but not registered, so permission alone must not make a
    // fault count as a trapped store.
    uint8_t *other =
        static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(other, MAP_FAILED);
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(other) = 1, "");
    munmap(other, kPage);
}

TEST_F(StoreTrap, AStoreTheTrapCannotApplyStopsWithAMessage)
{
    const std::string message = "cannot apply a store to the simulated hardware at 0x[0-9a-f]+: ";
    // The masked store is an AVX instruction; on a processor without it the child would die of an
    // illegal instruction instead of with the message.
    if (__builtin_cpu_supports("avx")) {
        // Comparing xmm1 with itself sets all its bits, so the mask selects all four elements.
        EXPECT_DEATH(asm volatile("vpcmpeqd %%xmm1, %%xmm1, %%xmm1\n\t"
                                  "vmaskmovps %%xmm1, %%xmm1, (%0)" ::"r"(page_ + 0x80)
                                  : "xmm1", "memory"),
                     message + "a masked or scatter store");
    }

    // A store that starts inside a range and runs over its end.
    vbxsim::untrap_stores(page_);
    // The range now ends at 0x802, so four bytes at 0x800 have two inside and two beyond it. It
    // starts at page_ as before, so TearDown can still remove it.
    ASSERT_TRUE(vbxsim::trap_stores(page_, 0x802, kFirstOffset, record));
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(page_ + 0x800) = 1,
                 message + "the store is not wholly inside one trapped range");
    // The same limit for an instruction that reads before it writes.
    EXPECT_DEATH(asm volatile("orl $1, (%0)" ::"r"(page_ + 0x800)
                              : "memory", "cc"),
                 message + "the store is not wholly inside one trapped range");
}

// ---- every other store form, run by the processor ------------------------

// A page of memory behind a trapped read-only view of it: the handler
// applies each store to the page as memory would (and records it), so a
// form is checked by what it leaves. `g_interfere`, when set, is stored to
// the page by "someone else" just before the next store is applied.
uint8_t *g_backing = nullptr;
// Spin lock around the handler's comparison and write. Without it, another thread's store could
// come between the two and be overwritten.
std::atomic_flag g_applying = ATOMIC_FLAG_INIT;
// Runs parallel to g_stores: both get one entry for each applied store, under the lock.
std::vector<bool> g_read_before;  // per store: whether the handler got what it read
// Zero means no interference, so zero itself cannot be used as the interfering word.
uint32_t g_interfere = 0;

// With expected bytes, writes only if memory still holds them; otherwise it returns false, having
// neither stored nor recorded anything, and the instruction is run again. A null expected means
// the instruction handed over nothing it read, so the store is applied unconditionally.
bool apply_to_memory(uint64_t offset, const uint8_t *bytes, uint32_t size, const uint8_t *expected)
{
    while (g_applying.test_and_set(std::memory_order_acquire)) {
    }
    // Comes before the comparison, so that the bytes the instruction read are out of date. Cleared
    // at once, so the repeated instruction meets no second change.
    if (g_interfere) {
        memcpy(g_backing + offset, &g_interfere, sizeof g_interfere);
        g_interfere = 0;
    }
    const bool applied = !expected || memcmp(g_backing + offset, expected, size) == 0;
    if (applied) {
        memcpy(g_backing + offset, bytes, size);
        g_stores.push_back({offset, Bytes(bytes, bytes + size)});
        g_read_before.push_back(expected != nullptr);
    }
    // Pairs with the acquire above: the next holder sees the page and both vectors as this call
    // left them. Reached on a mismatch too, or the retry would spin forever.
    g_applying.clear(std::memory_order_release);
    return applied;
}

// Two shared mappings of one memory file. Stores through view_ fault and are applied through
// g_backing, and a load through view_ then sees the result without any trap.
class TrappedMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        fd_ = memfd_create("trapped", 0);
        ASSERT_GE(fd_, 0);
        ASSERT_EQ(ftruncate(fd_, kPage), 0);
        g_backing = static_cast<uint8_t *>(
            mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
        view_ = static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ, MAP_SHARED, fd_, 0));
        ASSERT_NE(g_backing, MAP_FAILED);
        ASSERT_NE(view_, MAP_FAILED);
        // The range starts at offset 0 in the handler's terms, so the offset indexes g_backing
        // directly.
        ASSERT_TRUE(vbxsim::trap_stores(view_, kPage, 0, apply_to_memory));
        g_stores.clear();
        g_read_before.clear();
    }
    void TearDown() override
    {
        vbxsim::untrap_stores(view_);
        munmap(view_, kPage);
        munmap(g_backing, kPage);
        close(fd_);
    }
    // Reads through the trapped view, as the program would; loads are permitted there.
    uint32_t word(size_t offset) const
    {
        uint32_t w;
        memcpy(&w, view_ + offset, sizeof w);
        return w;
    }
    int fd_ = -1;
    uint8_t *view_ = nullptr;
};

// Each form works on the 16 bytes at 0x40, which hold 0xF0 0x00 0x00 0x00
// then 0x01..0x0C; `result` is what it leaves in a register.
TEST_F(TrappedMemory, EveryStoreFormLeavesWhatTheProcessorLeaves)
{
    struct Form {
        const char *name;
        uint64_t (*run)(uint8_t *p);
        Bytes after;       // the 16 bytes at 0x40 afterwards
        uint64_t result;   // what the form returns from its registers
        size_t stores;     // handed to the handler
        uint64_t first;    // offset of the first of them
        bool read_before;  // each with the bytes it read
    };
    // Static, so that the lambdas can use it without a capture and still convert to function
    // pointers.
    static const uint8_t source[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                       0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    const Bytes tail = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    // Completes a head to 16 bytes with the untouched rest: 4 bytes take all 12 of the tail, 8
    // bytes skip its first 4 and take 8. The head must have at least 4 bytes, as the subtraction
    // is unsigned.
    auto with = [&tail](Bytes head) {
        head.insert(head.end(), tail.begin() + (head.size() - 4), tail.end());
        return head;
    };
    const Form forms[] = {
        {"orl $1 (what *reg |= 1 compiles to)",
         [](uint8_t *p) -> uint64_t {
             asm volatile("orl $1, (%0)" ::"r"(p) : "memory", "cc");
             return 0;
         },
         with({0xF1, 0, 0, 0}), 0, 1, 0x40, true},
        {"addl $0x10 (+=)",
         [](uint8_t *p) -> uint64_t {
             // 0xF0 + 0x10 = 0x100, so the carry has to reach the second byte.
             asm volatile("addl $0x10, (%0)" ::"r"(p) : "memory", "cc");
             return 0;
         },
         with({0x00, 0x01, 0, 0}), 0, 1, 0x40, true},
        {"andl $~0x30 (&= ~m)",
         [](uint8_t *p) -> uint64_t {
             // -0x31 is ~0x30, and 0xF0 without those two bits is 0xC0.
             asm volatile("andl $-0x31, (%0)" ::"r"(p) : "memory", "cc");
             return 0;
         },
         with({0xC0, 0, 0, 0}), 0, 1, 0x40, true},
        {"lock orl through base, index and displacement",
         [](uint8_t *p) -> uint64_t {
             // -8 + 2 * 4 = 0, so the address is p itself; 0x100 sets the lowest bit of the second
             // byte.
             asm volatile("movq $2, %%rcx\n\tlock orl $0x100, -8(%0,%%rcx,4)" ::"r"(p)
                          : "rcx", "memory", "cc");
             return 0;
         },
         with({0xF0, 0x01, 0, 0}), 0, 1, 0x40, true},
        {"xchgl: the register gets the old word",
         [](uint8_t *p) -> uint64_t {
             uint64_t v = 0x12345678;
             asm volatile("xchgl %k0, (%1)" : "+r"(v) : "r"(p) : "memory");
             return v;
         },
         with({0x78, 0x56, 0x34, 0x12}), 0xF0, 1, 0x40, true},
        {"lock cmpxchgl that matches: ZF set",
         [](uint8_t *p) -> uint64_t {
             // Equal to the word in memory, so 0x55 is stored. The sete after it reads ZF, so the
             // flags must also come back right from the trap.
             uint32_t expected = 0xF0;
             uint8_t equal = 0;
             asm volatile("lock cmpxchgl %k2, (%3)\n\tsete %1"
                          : "+a"(expected), "=q"(equal)
                          : "r"(0x55u), "r"(p)
                          : "memory", "cc");
             return equal;
         },
         with({0x55, 0, 0, 0}), 1, 1, 0x40, true},
        {"lock xaddl: the register gets the old word",
         [](uint8_t *p) -> uint64_t {
             uint64_t v = 5;
             asm volatile("lock xaddl %k0, (%1)" : "+r"(v) : "r"(p) : "memory", "cc");
             return v;
         },
         with({0xF5, 0, 0, 0}), 0xF0, 1, 0x40, true},
        {"lock btsl $3: the carry gets the old bit",
         [](uint8_t *p) -> uint64_t {
             // Starts as 1, so the expected 0 must come from the carry: bit 3 of 0xF0 was clear.
             uint8_t carry = 1;
             asm volatile("lock btsl $3, (%1)\n\tsetc %0" : "=q"(carry) : "r"(p) : "memory", "cc");
             return carry;
         },
         with({0xF8, 0, 0, 0}), 0, 1, 0x40, true},
        {"movups: a 16-byte vector store",
         [](uint8_t *p) -> uint64_t {
             asm volatile("movups (%1), %%xmm3\n\tmovups %%xmm3, (%0)" ::"r"(p), "r"(source)
                          : "xmm3", "memory");
             return 0;
         },
         Bytes(source, source + 16), 0, 1, 0x40, false},
        {"rep movsd: three elements, each one store, rdi, rsi and rcx advanced",
         [](uint8_t *p) -> uint64_t {
             const uint8_t *from = source;
             uint8_t *to = p;
             uint64_t count = 3;
             asm volatile("cld\n\trep movsl" : "+S"(from), "+D"(to), "+c"(count) : : "memory");
             // Packs the three registers into one result: rdi and rsi each moved 3 * 4 = 12 bytes,
             // and rcx counted down to 0, which gives 12 | 12 << 8.
             return (to - p) | (from - source) << 8 | count << 16;
         },
         Bytes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0x09, 0x0A,
                0x0B, 0x0C}),
         12 | 12 << 8, 3, 0x40, false},
        {"std; rep stosl: two elements, downwards",
         [](uint8_t *p) -> uint64_t {
             uint8_t *to = p + 4;
             uint64_t count = 2;
             // The elements go to 0x44 and then 0x40, and rdi ends at p + 4 - 8, so p - to is 4.
             // The cld is needed because the calling convention expects the direction flag clear.
             asm volatile("std\n\trep stosl\n\tcld"
                          : "+D"(to), "+c"(count)
                          : "a"(0x11223344u)
                          : "memory");
             return p - to;  // rdi ends one element below the first byte stored
         },
         with({0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}), 4, 2, 0x44,
         false},  // the higher element first
        {"setc: a byte store",
         [](uint8_t *p) -> uint64_t {
             // setc writes its byte without reading memory, so the handler gets no earlier bytes;
             // the carry set by stc makes that byte 1.
             asm volatile("stc\n\tsetc 1(%0)" ::"r"(p) : "memory", "cc");
             return 0;
         },
         with({0xF0, 0x01, 0, 0}), 0, 1, 0x41, false},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        const uint8_t initial[16] = {0xF0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // Goes through the writable mapping, so resetting the bytes causes no trap and leaves no
        // record.
        memcpy(g_backing + 0x40, initial, sizeof initial);
        g_stores.clear();
        g_read_before.clear();
        EXPECT_EQ(form.run(view_ + 0x40), form.result);
        EXPECT_EQ(Bytes(view_ + 0x40, view_ + 0x50), form.after);
        EXPECT_EQ(g_stores.size(), form.stores);
        // Each recorded store must agree with the form, so a repeated string store is checked
        // element by element.
        EXPECT_EQ(g_read_before, std::vector<bool>(g_stores.size(), form.read_before));
        EXPECT_EQ(g_stores.empty() ? 0 : g_stores[0].offset, form.first);
    }
    // The bytes below the block are still zero, so no form, not even the downward one, stored too
    // low.
    EXPECT_EQ(Bytes(view_, view_ + 0x40), Bytes(0x40, 0));
}

TEST_F(TrappedMemory, AStoreBetweenTheReadAndTheWriteMakesTheInstructionRunAgain)
{
    // The or reads 0x10 and offers 0x11, but the handler first puts 0x100 there and refuses. The
    // second run reads 0x100 and leaves 0x101.
    memcpy(g_backing + 0x10, "\x10\0\0\0", 4);
    g_interfere = 0x100;
    asm volatile("lock orl $1, (%0)" ::"r"(view_ + 0x10) : "memory", "cc");
    EXPECT_EQ(word(0x10), 0x101u);  // not 0x11: the or saw the other store

    g_interfere = 0x200;
    uint64_t v = 7;
    asm volatile("xchgl %k0, (%1)" : "+r"(v) : "r"(view_ + 0x10) : "memory");
    // The register must get the word that was really replaced, not the 0x101 read on the first
    // attempt.
    EXPECT_EQ(v, 0x200u);
    EXPECT_EQ(word(0x10), 7u);
}

// Four threads add 5000 each, so the word must end at 20000; an addition based on an outdated read
// would leave it lower.
TEST_F(TrappedMemory, LockedIncrementsFromSeveralThreadsAreNeverLost)
{
    constexpr int kThreads = 4, kRounds = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([p = view_ + 0x20] {
            for (int i = 0; i < kRounds; ++i)
                asm volatile("lock addl $1, (%0)" ::"r"(p) : "memory", "cc");
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(word(0x20), static_cast<uint32_t>(kThreads * kRounds));
}

// ---- the program's own signal handling -------------------------------------

sigjmp_buf g_back;
std::atomic<int> g_own_faults{0};

// Leaves by a jump because returning would run the faulting store again. The jump also restores
// the signal mask saved by sigsetjmp, so a later SIGSEGV can be delivered.
void own_fault_handler(int, siginfo_t *, void *)
{
    ++g_own_faults;
    siglongjmp(g_back, 1);
}

// Handed to program_sigaction as its way to the real call.
int real_sigaction(int signal, const struct sigaction *act, struct sigaction *old)
{
    return sigaction(signal, act, old);
}

int real_sigmask(int how, const sigset_t *set, sigset_t *old)
{
    return pthread_sigmask(how, set, old);
}

TEST_F(TrappedMemory, AHandlerInstalledAfterTrappingGetsEveryOtherFaultAndNoStore)
{
    struct sigaction own = {}, before = {}, seen = {};
    own.sa_sigaction = own_fault_handler;
    own.sa_flags = SA_SIGINFO;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(vbxsim::program_sigaction(SIGSEGV, &own, &before, real_sigaction), 0);
    // Asking again must show the program's own handler, although the trap goes on taking the
    // stores below.
    ASSERT_EQ(vbxsim::program_sigaction(SIGSEGV, nullptr, &seen, real_sigaction), 0);
    EXPECT_EQ(seen.sa_sigaction, own_fault_handler);

    g_own_faults = 0;
    asm volatile("orl $2, (%0)" ::"r"(view_) : "memory", "cc");
    *reinterpret_cast<volatile uint32_t *>(view_ + 4) = 9;
    EXPECT_EQ(g_own_faults, 0);
    EXPECT_EQ(word(0), 2u);
    EXPECT_EQ(word(4), 9u);

    uint8_t *other =
        static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(other, MAP_FAILED);
    // The first pass returns 0 and makes the faulting store; the handler jumps back here with 1,
    // which skips the store and goes on to the check.
    if (sigsetjmp(g_back, 1) == 0)
        *reinterpret_cast<volatile uint32_t *>(other) = 1;
    EXPECT_EQ(g_own_faults, 1);
    munmap(other, kPage);
    ASSERT_EQ(vbxsim::program_sigaction(SIGSEGV, &before, nullptr, real_sigaction), 0);
}

TEST_F(TrappedMemory, AThreadThatBlocksEverySignalStillStores)
{
    // Done in a thread of its own, since a signal mask belongs to a thread and the main thread's
    // stays as it was.
    std::thread blocker([this] {
        sigset_t all, old, now;
        sigfillset(&all);
        ASSERT_EQ(vbxsim::program_sigmask(SIG_BLOCK, &all, nullptr, real_sigmask), 0);
        ASSERT_EQ(vbxsim::program_sigmask(SIG_BLOCK, nullptr, &old, real_sigmask), 0);
        EXPECT_EQ(sigismember(&old, SIGSEGV), 1);  // as the thread asked
        // Asks past program_sigmask. The kernel ends the process when a store faults while SIGSEGV
        // is blocked, so that signal must stay open although the thread was told otherwise.
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        EXPECT_EQ(sigismember(&now, SIGSEGV), 0);  // what the kernel holds
        EXPECT_EQ(sigismember(&now, SIGINT), 1);
        asm volatile("orl $4, (%0)" ::"r"(view_ + 8) : "memory", "cc");
        *reinterpret_cast<volatile uint32_t *>(view_ + 12) = 3;
    });
    blocker.join();
    EXPECT_EQ(word(8), 4u);
    EXPECT_EQ(word(12), 3u);
}

std::atomic<int> g_handler_stores{0};
// A signal handler is passed just the signal number, so the address comes through this global,
// which is set before the first signal is sent.
uint8_t *g_counter = nullptr;

void storing_handler(int)
{
    asm volatile("lock addl $1, (%0)" ::"r"(g_counter) : "memory", "cc");
    ++g_handler_stores;
}

TEST_F(TrappedMemory, StoresFromASignalHandlerDuringTrappedStoresAreApplied)
{
    // The handler's mask names every signal, SIGSEGV too: it still stores.
    struct sigaction act = {}, before = {};
    act.sa_handler = storing_handler;
    sigfillset(&act.sa_mask);
    ASSERT_EQ(vbxsim::program_sigaction(SIGUSR1, &act, &before, real_sigaction), 0);
    g_counter = view_ + 0x30;
    g_handler_stores = 0;
    constexpr int kRounds = 20000;
    std::atomic<bool> done{false};
    const pthread_t main_thread = pthread_self();
    std::thread sender([&] {
        // Stops when the main loop has finished; the limit keeps the thread from sending forever
        // if that does not happen.
        for (int i = 0; i < 100000 && !done; ++i) {
            pthread_kill(main_thread, SIGUSR1);
            usleep(20);
        }
    });
    for (int i = 0; i < kRounds; ++i)
        asm volatile("lock addl $1, (%0)" ::"r"(g_counter) : "memory", "cc");
    done = true;
    // After the join no further signal is sent, so the two counts can be compared.
    sender.join();
    // Without at least one run of the handler, the sum below would prove nothing about stores made
    // from it.
    EXPECT_GT(g_handler_stores, 0);
    // The loop and the handler add to the same word, so a signal landing within a trapped add must
    // cost neither addition.
    EXPECT_EQ(word(0x30), static_cast<uint32_t>(kRounds + g_handler_stores));
    sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
