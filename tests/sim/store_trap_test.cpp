// Trapped stores: each store form a compiler emits reaches the handler with
// its offset and bytes, the program goes on after it, and what cannot be
// applied faithfully stops the process with a message.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "store_trap.h"

namespace {

constexpr size_t kPage = 4096;
constexpr uint64_t kFirstOffset = 0x5000;  // where the range starts in the handler's terms

struct Store {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};
std::vector<Store> g_stores;

void record(uint64_t offset, const uint8_t *bytes, uint32_t size)
{
    g_stores.push_back({offset, std::vector<uint8_t>(bytes, bytes + size)});
}

// One page mapped read-only and trapped; the page itself never changes.
class StoreTrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        page_ = static_cast<uint8_t *>(
            mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(page_, MAP_FAILED);
        ASSERT_TRUE(vbxsim::trap_stores(page_, kPage, kFirstOffset, record));
        g_stores.clear();
    }
    void TearDown() override
    {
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
    const uint64_t value = 0x8877665544332211ull;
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
             asm volatile("movb %%ah, 1(%0)" ::"r"(p), "a"(v) : "memory");
         },
         0x41,
         {0x22}},
        {"mov r9d (REX)",
         [](uint8_t *p, uint64_t v) {
             asm volatile("movq %1, %%r9\n\tmovl %%r9d, (%0)" ::"r"(p), "r"(v) : "r9", "memory");
         },
         0x40,
         {0x11, 0x22, 0x33, 0x44}},
        {"mov to r12 base, index and displacement",
         [](uint8_t *p, uint64_t v) {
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
    for (const Form &form : forms) {
        g_stores.clear();
        form.store(at, value);
        ASSERT_EQ(g_stores.size(), 1u) << form.name;
        EXPECT_EQ(g_stores[0].offset, kFirstOffset + form.offset) << form.name;
        EXPECT_EQ(g_stores[0].bytes, form.bytes) << form.name;
    }
    // The page itself was never written: the handler decides what a store does.
    for (size_t i = 0; i < kPage; ++i)
        ASSERT_EQ(page_[i], 0) << i;
}

TEST_F(StoreTrap, SmallMemcpyIntoTheRangeArrivesAsPlainStores)
{
    const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    volatile size_t size = sizeof source;  // a real call, not an inlined store
    memcpy(page_ + 0x100, source, size);
    Bytes seen(sizeof source);
    for (const Store &s : g_stores) {
        ASSERT_GE(s.offset, kFirstOffset + 0x100);
        ASSERT_LE(s.offset - kFirstOffset - 0x100 + s.bytes.size(), sizeof source);
        std::copy(s.bytes.begin(), s.bytes.end(), seen.begin() + (s.offset - kFirstOffset - 0x100));
    }
    EXPECT_EQ(seen, Bytes(source, source + sizeof source));
}

TEST_F(StoreTrap, AnUntrappedRangeFaultsAgain)
{
    vbxsim::untrap_stores(page_);
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(page_) = 1, "");
    ASSERT_TRUE(vbxsim::trap_stores(page_, kPage, kFirstOffset, record));  // for TearDown
}

TEST_F(StoreTrap, AFaultOutsideEveryRangeGoesToThePreviousHandler)
{
    // The default action (or the sanitizer's report) ends the process.
    volatile uintptr_t null_page = 8;
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(null_page) = 1, "");
    uint8_t *other =
        static_cast<uint8_t *>(mmap(nullptr, kPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(other, MAP_FAILED);
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(other) = 1, "");
    munmap(other, kPage);
}

TEST_F(StoreTrap, WhatCannotBeAppliedFaithfullyStopsWithAMessage)
{
    struct Refused {
        const char *name;
        void (*store)(uint8_t *at);
        const char *why;
    };
    const Refused refused[] = {
        {"read-modify-write",
         [](uint8_t *p) { asm volatile("orl $1, (%0)" ::"r"(p)
                                       : "memory", "cc"); },
         "not a plain store"},
        {"locked", [](uint8_t *p) { asm volatile("lock addl $1, (%0)" ::"r"(p)
                                                 : "memory", "cc"); },
         "not a plain store"},
        {"exchange",
         [](uint8_t *p) {
             uint32_t v = 1;
             asm volatile("xchgl %1, (%0)" : : "r"(p), "r"(v) : "memory");
         },
         "not a plain store"},
        {"string store",
         [](uint8_t *p) {
             asm volatile("cld\n\tmovl $1, %%eax\n\tmovq %0, %%rdi\n\tstosl" ::"r"(p)
                          : "rax", "rdi", "memory");
         },
         "not a plain store"},
        {"vector register",
         [](uint8_t *p) {
             asm volatile("pxor %%xmm0, %%xmm0\n\tmovups %%xmm0, (%0)" ::"r"(p) : "xmm0", "memory");
         },
         "not a plain store"},
    };
    const std::string message = "cannot apply a store to the simulated hardware at 0x[0-9a-f]+: ";
    for (const Refused &r : refused)
        EXPECT_DEATH(r.store(page_ + 0x80), message + r.why) << r.name;

    // A store that starts inside a range and runs over its end.
    vbxsim::untrap_stores(page_);
    ASSERT_TRUE(vbxsim::trap_stores(page_, 0x802, kFirstOffset, record));
    EXPECT_DEATH(*reinterpret_cast<volatile uint32_t *>(page_ + 0x800) = 1,
                 message + "the store is not wholly inside one trapped range");
}

}  // namespace
