// libvme_vbx on the simulated /dev/vme_vbx, in one process with the
// simulator library linked ahead of the C library: the register block
// mapping, the decode of safe cycles on the simulated VMEbus (the bridge's
// register image, slave memory, bus errors and their capture), master
// window refusals, interrupts, faults and the trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vbxsim_api.h"
#include "vme_vbx.h"

namespace {

// Codes of package 3.
constexpr unsigned int kNotOpen = 0x301;
constexpr unsigned int kOpenFailed = 0x302;
constexpr unsigned int kTsi148MapFailed = 0x303;
constexpr unsigned int kBadWindow = 0x304;
constexpr unsigned int kOutsideSpace = 0x305;
constexpr unsigned int kNoFreeWindow = 0x306;
constexpr unsigned int kBadHandle = 0x307;
constexpr unsigned int kOutsideWindow = 0x308;
constexpr unsigned int kBusError = 0x309;
constexpr unsigned int kMasterMapFailed = 0x30A;
constexpr unsigned int kUpdateFailed = 0x30B;
constexpr unsigned int kBadInterruptList = 0x30C;
constexpr unsigned int kVectorBusy = 0x30D;
constexpr unsigned int kTimeout = 0x30F;
constexpr unsigned int kBadTimeout = 0x311;

// Bridge registers, offsets in the block.
constexpr unsigned int kVeau = 0x260, kVeal = 0x264, kVeat = 0x268;
constexpr unsigned int kCbau = 0x40C, kCbal = 0x410, kCrgat = 0x414;

// veat as the bridge captures a failed single D32 cycle: captured, BERR,
// LWORD and both data strobes, WRITE for a write, the AM code in 13:8.
constexpr unsigned int kCaptured = 1u << 31;
constexpr unsigned int kOverflow = 1u << 30;
constexpr unsigned int kBerr = 1u << 19, kLword = 1u << 18, kWrite = 1u << 17;
constexpr unsigned int kDs1 = 1u << 15, kDs0 = 1u << 14;
constexpr unsigned int kAmA24UserData = 0x39, kAmA32UserData = 0x09;
constexpr unsigned int failed_cycle(bool write, unsigned int am)
{
    return kCaptured | kBerr | kLword | (write ? kWrite : 0) | kDs1 | kDs0 | (am << 8);
}

// A board with slave memory in A32 and A24, and three interrupts to come.
constexpr char kBoard[] = R"(
[vme]
slaves = [ { space = "A32", base = 0x08000000, size = 0x10000 },
           { space = "A24", base = 0x200000, size = 0x1000 } ]
interrupts = [ 130, 131, 130 ]
)";

class VmeBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(vbxsim_load_text(kBoard, "bus board"), 0) << vbxsim_last_error();
        ASSERT_EQ(VME_Open(), 0u);
        unsigned long long pointer = 0;
        ASSERT_EQ(VME_Tsi148Map(&pointer), 0u);
        block_ = reinterpret_cast<volatile uint32_t *>(pointer);
        vbxsim_trace_clear();
    }
    void TearDown() override { VME_Close(); }

    static unsigned int reg(unsigned int offset)
    {
        unsigned int value = 0;
        EXPECT_EQ(vbxsim_register_read(offset, &value), 0);
        return value;
    }
    static void set_reg(unsigned int offset, unsigned int value)
    {
        ASSERT_EQ(vbxsim_register_write(offset, value), 0);
    }
    static int map(unsigned int address, unsigned int size, unsigned int am)
    {
        VME_MasterMap_t window = {address, size, am, 0};
        int handle = -1;
        EXPECT_EQ(VME_MasterMap(&window, &handle), 0u) << std::hex << address;
        return handle;
    }
    // The bridge's register image at `base` (cbal), with attributes `crgat`.
    static void place_image(unsigned int crgat, unsigned int base)
    {
        set_reg(kCbau, 0);
        set_reg(kCbal, base);
        set_reg(kCrgat, crgat);
    }

    volatile uint32_t *block_ = nullptr;  // the register block as stored
};

// A word of its own for each offset that reads the same in either byte
// order, so that the board holds it as stored on both sides of 0x100.
constexpr unsigned int image_pattern(unsigned int offset)
{
    const unsigned int low = (offset / 4) & 0xFF, high = 0xA0 | (offset / 4) >> 8;
    return low << 24 | high << 16 | high << 8 | low;
}

// Every word of the block holds a pattern of its own offset; a cycle that
// the image answers returns the word a plain load at that offset gives.
TEST_F(VmeBus, RegisterImageDecode)
{
    struct Case {
        const char *what;
        unsigned int crgat, cbal, am, address;
        int image_offset;  // -1: nobody answers
    };
    const Case cases[] = {
        {"A24 first word", 0x95, 0x10000, VME_AM_A24, 0x10000, 0x000},
        {"A24 last word", 0x95, 0x10000, VME_AM_A24, 0x10FFC, 0xFFC},
        {"A24 just past the block", 0x95, 0x10000, VME_AM_A24, 0x11000, -1},
        {"A24 word across the end", 0x95, 0x10000, VME_AM_A24, 0x10FFE, -1},
        {"A24 image, A32 cycle", 0x95, 0x10000, VME_AM_A32, 0x10000, -1},
        {"image not enabled", 0x15, 0x10000, VME_AM_A24, 0x10000, -1},
        {"A16 image", 0x85, 0x10000, VME_AM_A24, 0x10000, -1},
        {"A24 compares address lines 23:12 only", 0x95, 0x01010000, VME_AM_A24, 0x10000, 0x000},
        {"A32, low 12 bits of cbal cleared", 0xA5, 0x10000ABC, VME_AM_A32, 0x10000100, 0x100},
        {"A32 image, A24 cycle", 0xA5, 0x10000, VME_AM_A24, 0x10000, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned int offset = 0; offset < 0x1000; offset += 4)
            set_reg(offset, image_pattern(offset));
        place_image(c.crgat, c.cbal);
        set_reg(kVeat, 0);
        const int handle = map(c.address, 4, c.am);
        unsigned int value = 0x5555;
        const unsigned int result = VME_ReadSafeUInt(handle, 0, &value);
        if (c.image_offset < 0) {
            EXPECT_EQ(result, kBusError);
            EXPECT_EQ(value, 0x5555u);
        } else {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(value, image_pattern(c.image_offset));
            EXPECT_EQ(value, block_[c.image_offset / 4]);
        }
        EXPECT_EQ(VME_MasterUnmap(handle), 0u);
    }
}

// Offsets from 0x100 up are stored byte-reversed, and a cycle through the
// image moves the stored word as it is.
TEST_F(VmeBus, RegisterImageWritesTheWordAsStored)
{
    set_reg(0x000, 0x014810E3);  // devi_veni, stored as it reads
    set_reg(0x1E0, 0x12345678);  // otsau7, stored byte-reversed
    place_image(0x95, 0x10000);
    const int handle = map(0x10000, 0x1000, VME_AM_A24);

    unsigned int value = 0;
    ASSERT_EQ(VME_ReadSafeUInt(handle, 0, &value), 0u);
    EXPECT_EQ(value, 0x014810E3u);
    ASSERT_EQ(VME_ReadSafeUInt(handle, 0x1E0, &value), 0u);
    EXPECT_EQ(value, 0x78563412u);

    ASSERT_EQ(VME_WriteSafeUInt(handle, 0x1E0, 0xFFFFFFFF), 0u);
    EXPECT_EQ(reg(0x1E0), 0xFFFFFFFFu);
    ASSERT_EQ(VME_WriteSafeUInt(handle, 0x1E0, 0x44332211), 0u);
    EXPECT_EQ(reg(0x1E0), 0x11223344u);
    EXPECT_EQ(block_[0x1E0 / 4], 0x44332211u);
}

TEST_F(VmeBus, SlaveMemoryKeepsWhatIsWritten)
{
    const int a32 = map(0x0800FFF8, 0x10, VME_AM_A32);  // last two words and beyond
    const int a24 = map(0x200000, 0x1000, VME_AM_A24);
    unsigned int value = 0x5555;

    ASSERT_EQ(VME_ReadSafeUInt(a24, 0x10, &value), 0u);
    EXPECT_EQ(value, 0u);  // never written
    EXPECT_EQ(VME_WriteSafeUInt(a24, 0x10, 0xCAFEF00D), 0u);
    EXPECT_EQ(VME_WriteSafeUInt(a32, 4, 0x01020304), 0u);
    ASSERT_EQ(VME_ReadSafeUInt(a24, 0x10, &value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
    ASSERT_EQ(VME_ReadSafeUInt(a32, 4, &value), 0u);
    EXPECT_EQ(value, 0x01020304u);
    EXPECT_EQ(VME_ReadSafeUInt(a32, 8, &value), kBusError);  // past the slave's end

    // The bytes are the board's, not the open file's.
    ASSERT_EQ(VME_Close(), 0u);
    ASSERT_EQ(VME_Open(), 0u);
    const int again = map(0x200000, 0x1000, VME_AM_A24);
    ASSERT_EQ(VME_ReadSafeUInt(again, 0x10, &value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
}

// The first failed cycle is captured; a further one only sets the
// overflow flag; after a re-arm the next one is captured afresh.
TEST_F(VmeBus, BusErrorCaptureOverflowAndRearm)
{
    const int a32 = map(0x20000000, 0x1000, VME_AM_A32);
    const int a24 = map(0x300000, 0x1000, VME_AM_A24);
    unsigned int value = 0x5555;

    EXPECT_EQ(VME_ReadSafeUInt(a32, 0x10, &value), kBusError);
    EXPECT_EQ(value, 0x5555u);
    EXPECT_EQ(reg(kVeat), failed_cycle(false, kAmA32UserData));
    EXPECT_EQ(reg(kVeau), 0u);
    EXPECT_EQ(reg(kVeal), 0x20000010u);

    EXPECT_EQ(VME_WriteSafeUInt(a24, 0x20, 1), kBusError);
    EXPECT_EQ(reg(kVeat), failed_cycle(false, kAmA32UserData) | kOverflow);
    EXPECT_EQ(reg(kVeal), 0x20000010u);

    // The re-arm as the exception page stores it (bit 29, byte-reversed)
    // releases the capture at the store, before any further cycle.
    block_[kVeat / 4] = 0x20;
    EXPECT_EQ(reg(kVeat), 0u);
    EXPECT_EQ(VME_WriteSafeUInt(a24, 0x24, 1), kBusError);
    EXPECT_EQ(reg(kVeat), failed_cycle(true, kAmA24UserData));
    EXPECT_EQ(reg(kVeal), 0x300024u);
}

// ints as the board's events set it where inten enables them: a captured
// bus error (bit 12) and a delivered interrupt (the bit of its level),
// each until a 1 is stored to its bit of intc, which reads 0.
TEST_F(VmeBus, InterruptStatusFromEventsUntilClearedThroughIntc)
{
    constexpr unsigned int kInten = 0x448, kInts = 0x450, kIntc = 0x454;
    constexpr unsigned int kVmeError = 1u << 12, kIrq3 = 1u << 3, kIrq5 = 1u << 5;
    set_reg(kInten, kVmeError | kIrq3);  // level 5 not enabled
    const int a32 = map(0x20000000, 0x1000, VME_AM_A32);
    unsigned int value = 0;
    EXPECT_EQ(VME_ReadSafeUInt(a32, 0x10, &value), kBusError);
    EXPECT_EQ(reg(kInts), kVmeError);

    VME_InterruptList_t list = {};
    list.number_of_items = 2;
    list.list_of_items[0] = {130, {}, 3, VME_INT_ROAK};
    list.list_of_items[1] = {131, {}, 5, VME_INT_ROAK};
    int handle = -1;
    ASSERT_EQ(VME_InterruptLink(&list, &handle), 0u);
    VME_InterruptInfo_t info = {};
    ASSERT_EQ(VME_InterruptWait(handle, 1, &info), 0u);  // 130, level 3
    EXPECT_EQ(reg(kInts), kVmeError | kIrq3);
    ASSERT_EQ(VME_InterruptWait(handle, 1, &info), 0u);  // 131, level 5
    EXPECT_EQ(reg(kInts) & kIrq5, 0u);

    block_[kIntc / 4] = 0x00100000;  // bit 12, byte-reversed
    EXPECT_EQ(reg(kInts), kIrq3);
    EXPECT_EQ(reg(kIntc), 0u);
    EXPECT_EQ(block_[kIntc / 4], 0u);  // as a plain load gives it

    // A further error while the capture is held is no new capture.
    EXPECT_EQ(VME_ReadSafeUInt(a32, 0x14, &value), kBusError);
    EXPECT_EQ(reg(kInts), kIrq3);
    // Re-armed, but with the source disabled, an error sets nothing.
    block_[kVeat / 4] = 0x20;
    set_reg(kInten, kIrq3);
    EXPECT_EQ(VME_ReadSafeUInt(a32, 0x18, &value), kBusError);
    EXPECT_EQ(reg(kInts), kIrq3);
    block_[kIntc / 4] = 0xFFFFFFFF;
    EXPECT_EQ(reg(kInts), 0u);
    EXPECT_EQ(VME_InterruptUnlink(handle), 0u);
}

TEST_F(VmeBus, MasterMapRefusals)
{
    struct Case {
        unsigned int address, size, am, options, result;
    };
    const Case cases[] = {
        {0x10000, 0x1000, 0, 0, kBadWindow},
        {0x10000, 0x1000, 3, 0, kBadWindow},
        {0x10000, 0, VME_AM_A24, 0, kBadWindow},
        {0x10000, 0x1000, VME_AM_A24, 1, kBadWindow},
        {0xFFF000, 0x2000, VME_AM_A24, 0, kOutsideSpace},
        {0x1000000, 4, VME_AM_A24, 0, kOutsideSpace},
        {0xFFFFF000, 0x2000, VME_AM_A32, 0, kOutsideSpace},
        {0xFFF000, 0x1000, VME_AM_A24, 0, 0},
        {0xFFFFF000, 0x1000, VME_AM_A32, 0, 0},
    };
    for (const Case &c : cases) {
        VME_MasterMap_t window = {c.address, c.size, c.am, c.options};
        int handle = 4711;
        EXPECT_EQ(VME_MasterMap(&window, &handle), c.result)
            << std::hex << c.address << " " << c.size << " " << c.am << " " << c.options;
        if (c.result == 0)
            EXPECT_EQ(VME_MasterUnmap(handle), 0u);
        else
            EXPECT_EQ(handle, 4711);
    }
}

TEST_F(VmeBus, WindowTableAndHandles)
{
    int handles[8];
    for (int &handle : handles)
        handle = map(0x10000, 0x1000, VME_AM_A24);
    VME_MasterMap_t window = {0x10000, 0x1000, VME_AM_A24, 0};
    int ninth = -1;
    EXPECT_EQ(VME_MasterMap(&window, &ninth), kNoFreeWindow);
    ASSERT_EQ(VME_MasterUnmap(handles[3]), 0u);
    EXPECT_EQ(VME_MasterMap(&window, &ninth), 0u);
    EXPECT_EQ(ninth, handles[3]);

    unsigned int value = 0;
    EXPECT_EQ(VME_MasterUnmap(-1), kBadHandle);
    EXPECT_EQ(VME_MasterUnmap(8), kBadHandle);
    ASSERT_EQ(VME_MasterUnmap(handles[0]), 0u);
    EXPECT_EQ(VME_MasterUnmap(handles[0]), kBadHandle);
    EXPECT_EQ(VME_ReadSafeUInt(handles[0], 0, &value), kBadHandle);
    EXPECT_EQ(VME_WriteSafeUInt(handles[0], 0, 0), kBadHandle);

    for (unsigned int offset : {0x1000u, 0xFFDu, 0xFFFFFFFFu}) {
        EXPECT_EQ(VME_ReadSafeUInt(handles[1], offset, &value), kOutsideWindow) << offset;
        EXPECT_EQ(VME_WriteSafeUInt(handles[1], offset, 0), kOutsideWindow) << offset;
    }
    EXPECT_EQ(reg(kVeat), 0u);  // refused before any cycle
}

// Vectors of the description arrive one per wait, in order, while linked.
TEST_F(VmeBus, InterruptsArriveInOrderThenTimeOut)
{
    VME_InterruptList_t list = {};
    list.number_of_items = 2;
    list.list_of_items[0] = {130, {}, 3, VME_INT_ROAK};
    list.list_of_items[1] = {131, {}, 5, VME_INT_RORA};
    int handle = -1;
    ASSERT_EQ(VME_InterruptLink(&list, &handle), 0u);

    struct Arrival {
        unsigned int vector, level, type, multiple;
    };
    const Arrival arrivals[] = {
        {130, 3, VME_INT_ROAK, 2}, {131, 5, VME_INT_RORA, 1}, {130, 3, VME_INT_ROAK, 0}};
    for (const Arrival &a : arrivals) {
        VME_InterruptInfo_t info = {};
        ASSERT_EQ(VME_InterruptWait(handle, 1, &info), 0u);
        EXPECT_EQ(info.vector, a.vector);
        EXPECT_EQ(info.level, a.level);
        EXPECT_EQ(info.type, a.type);
        EXPECT_EQ(info.multiple, a.multiple);
    }
    VME_InterruptInfo_t info = {7, 7, 7, 7};
    EXPECT_EQ(VME_InterruptWait(handle, 1, &info), kTimeout);
    EXPECT_EQ(VME_InterruptWait(handle, 0, &info), kTimeout);
    EXPECT_EQ(info.vector, 7u);
    EXPECT_EQ(VME_InterruptUnlink(handle), 0u);
    EXPECT_EQ(VME_InterruptUnlink(handle), kBadHandle);
    EXPECT_EQ(VME_InterruptWait(handle, 1, &info), kBadHandle);
}

// A vector nobody waits for stays pending and holds back the ones after it.
TEST_F(VmeBus, AnUnlinkedVectorStaysPending)
{
    VME_InterruptList_t only_131 = {};
    only_131.number_of_items = 1;
    only_131.list_of_items[0] = {131, {}, 3, VME_INT_ROAK};
    VME_InterruptList_t only_130 = only_131;
    only_130.list_of_items[0].vector = 130;
    int h131 = -1, h130 = -1;
    ASSERT_EQ(VME_InterruptLink(&only_131, &h131), 0u);
    VME_InterruptInfo_t info = {};
    EXPECT_EQ(VME_InterruptWait(h131, 1, &info), kTimeout);

    ASSERT_EQ(VME_InterruptLink(&only_130, &h130), 0u);
    ASSERT_EQ(VME_InterruptWait(h130, 1, &info), 0u);
    EXPECT_EQ(info.vector, 130u);
    ASSERT_EQ(VME_InterruptWait(h131, 1, &info), 0u);
    EXPECT_EQ(info.vector, 131u);
}

TEST_F(VmeBus, InterruptLinkRefusals)
{
    struct Case {
        const char *what;
        int count;
        unsigned int level, type, result;
    };
    const Case cases[] = {
        {"negative count", -1, 3, VME_INT_ROAK, kBadInterruptList},
        {"more items than a list holds", VME_MAXINTERRUPT + 1, 3, VME_INT_ROAK, kBadInterruptList},
        {"level 0", 1, 0, VME_INT_ROAK, kBadInterruptList},
        {"level 8", 1, 8, VME_INT_ROAK, kBadInterruptList},
        {"type 0", 1, 3, 0, kBadInterruptList},
        {"type 3", 1, 3, 3, kBadInterruptList},
        {"empty list", 0, 3, VME_INT_ROAK, 0},
        {"levels 1 and 7, RORA", 1, 7, VME_INT_RORA, 0},
    };
    for (const Case &c : cases) {
        VME_InterruptList_t list = {};
        list.number_of_items = c.count;
        list.list_of_items[0] = {200, {}, c.level, c.type};
        int handle = 4711;
        EXPECT_EQ(VME_InterruptLink(&list, &handle), c.result) << c.what;
        if (c.result == 0)
            EXPECT_EQ(VME_InterruptUnlink(handle), 0u) << c.what;
        else
            EXPECT_EQ(handle, 4711) << c.what;
    }

    VME_InterruptList_t list = {};
    list.number_of_items = 1;
    list.list_of_items[0] = {140, {}, 2, VME_INT_ROAK};
    int first = -1, second = -1;
    ASSERT_EQ(VME_InterruptLink(&list, &first), 0u);
    EXPECT_EQ(VME_InterruptLink(&list, &second), kVectorBusy);
    VME_InterruptInfo_t info = {};
    EXPECT_EQ(VME_InterruptWait(first, -1, &info), kBadTimeout);
}

// Stores through the mapping, of any width, answered by each register's
// access rule at the store. Offsets from 0x100 hold their bytes reversed,
// so a byte store at the word's first address reaches bits 31:24 there.
TEST_F(VmeBus, StoresThroughTheMappingFollowEachRegistersRule)
{
    struct Case {
        const char *what;
        unsigned int offset, held;  // the register and its value before
        unsigned int at, size;      // the store: byte offset and width
        unsigned long long raw;     // what the processor stores
        unsigned int after;
    };
    const Case cases[] = {
        {"read-only word", 0x000, 0x014810E3, 0x000, 4, 0, 0x014810E3},
        {"read-only capture address", kVeal, 0x10000008, kVeal, 4, 0, 0x10000008},
        {"write 1 to clear, from a byte store", 0x004, 0x82B00146, 0x007, 1, 0x80, 0x02B00146},
        {"write 1 to clear, flags outside the bytes stored stay", 0x004, 0x82B00146, 0x004, 1, 0x00,
         0x82B00100},
        {"self-clearing re-arm", kVeat, 0xC00ACD00, kVeat, 4, 0x20, 0},
        {"self-clearing re-arm, from a byte store", kVeat, 0xC00ACD00, kVeat, 1, 0x20, 0},
        {"a byte store beside the re-arm bit keeps the capture", kVeat, 0xC00ACD00, kVeat + 3, 1,
         0xFF, 0xC00ACD00},
        {"re-arm in an 8-byte store that runs on into a reserved word", kVeat, 0xC00ACD00, kVeat, 8,
         0xFFFFFFFF00000020ull, 0},
        {"the reserved word of that store", 0x26C, 0, kVeat, 8, 0xFFFFFFFF00000020ull, 0},
        {"reserved word", 0x26C, 0, 0x26C, 4, 0xFFFFFFFF, 0},
        {"crgat keeps the A64 code in bits 6:4", kCrgat, 0, kCrgat, 4, 0xC5000000, 0xC5},
        {"vstat: a byte store of the clear bit clears the power-up reset status", 0x23C, 0x0000113F,
         0x23E, 1, 0x80, 0x0000013F},
        {"plain, half a word", 0x1E0, 0x11223344, 0x1E0, 2, 0xBBAA, 0xAABB3344},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_reg(c.offset, c.held);
        volatile char *at = reinterpret_cast<volatile char *>(block_) + c.at;
        switch (c.size) {
        case 1:
            *reinterpret_cast<volatile uint8_t *>(at) = static_cast<uint8_t>(c.raw);
            break;
        case 2:
            *reinterpret_cast<volatile uint16_t *>(at) = static_cast<uint16_t>(c.raw);
            break;
        case 4:
            *reinterpret_cast<volatile uint32_t *>(at) = static_cast<uint32_t>(c.raw);
            break;
        default:
            *reinterpret_cast<volatile uint64_t *>(at) = c.raw;
            break;
        }
        EXPECT_EQ(reg(c.offset), c.after);
    }
}

// csrbcr and csrbsr are one set of bits: set through the one, cleared
// through the other, both read them.
TEST_F(VmeBus, CsrBitsAreOneSetThroughBothRegisters)
{
    constexpr unsigned int kCsrbcr = 0xFF4, kCsrbsr = 0xFF8;
    set_reg(kCsrbcr, 0x10);
    set_reg(kCsrbsr, 0x10);            // module enable
    block_[kCsrbsr / 4] = 0x88000000;  // 0x88 byte-reversed: local reset and BERR set
    EXPECT_EQ(reg(kCsrbsr), 0x98u);
    EXPECT_EQ(reg(kCsrbcr), 0x98u);
    block_[kCsrbcr / 4] = 0x90000000;  // 0x90: local reset and module enable cleared
    EXPECT_EQ(reg(kCsrbcr), 0x08u);
    EXPECT_EQ(reg(kCsrbsr), 0x08u);
    block_[kCsrbsr / 4] = 0;  // a 0 sets and clears nothing
    block_[kCsrbcr / 4] = 0;
    EXPECT_EQ(reg(kCsrbcr), 0x08u);
    EXPECT_EQ(reg(kCsrbsr), 0x08u);
}

// A write cycle to the bridge's own register image is a store to the block.
TEST_F(VmeBus, RegisterImageWritesFollowTheAccessRules)
{
    place_image(0x95, 0x10000);  // A24 at 0x10000
    const int image = map(0x10000, 0x1000, VME_AM_A24);
    set_reg(kVeat, 0xC00ACD00);
    EXPECT_EQ(VME_WriteSafeUInt(image, kVeat, 0x20), 0u);
    EXPECT_EQ(reg(kVeat), 0u);
    EXPECT_EQ(VME_WriteSafeUInt(image, 0, 0), 0u);
    EXPECT_EQ(reg(0), block_[0]);
    EXPECT_NE(reg(0), 0u);
}

TEST_F(VmeBus, TraceOfRegisterStoresWhenAsked)
{
    set_reg(kVeat, 0xC00ACD00);
    block_[0x1E0 / 4] = 0x78563412;
    EXPECT_STREQ(vbxsim_trace(), "");
    vbxsim_trace_registers(1);
    block_[kVeat / 4] = 0x20;
    (void)block_[kVeat / 4];  // loads have no lines
    vbxsim_trace_registers(0);
    EXPECT_STREQ(vbxsim_trace(),
                 "vme register_write offset=0x268 name=veat value=0x20000000 -> 0x00000000\n");
}

TEST_F(VmeBus, RegisterBlockMappingReachesTheBoard)
{
    unsigned long long again = 0;
    ASSERT_EQ(VME_Tsi148Map(&again), 0u);
    EXPECT_EQ(again, reinterpret_cast<unsigned long long>(block_));
    block_[0x1E0 / 4] = 0x78563412;  // otsau7, as the processor stores it
    EXPECT_EQ(reg(0x1E0), 0x12345678u);
    set_reg(0x604, 0x10000101);
    EXPECT_EQ(block_[0x604 / 4], 0x01010010u);

    ASSERT_EQ(VME_Close(), 0u);
    vbxsim_trace_clear();
    ASSERT_EQ(VME_Open(), 0u);
    ASSERT_EQ(VME_Tsi148Map(&again), 0u);
    EXPECT_STREQ(vbxsim_trace(), "vme open -> ok\n"
                                 "vme tsi148_map offset=0x0 length=0x1000 -> ok\n");
}

TEST_F(VmeBus, OpenIsCounted)
{
    ASSERT_EQ(VME_Open(), 0u);  // a second open
    ASSERT_EQ(VME_Close(), 0u);
    unsigned long long pointer = 0;
    EXPECT_EQ(VME_Tsi148Map(&pointer), 0u);
    ASSERT_EQ(VME_Close(), 0u);
    EXPECT_EQ(VME_Tsi148Map(&pointer), kNotOpen);
    EXPECT_EQ(VME_Close(), kNotOpen);
    ASSERT_EQ(VME_Open(), 0u);  // for TearDown
}

TEST_F(VmeBus, FaultsMakeRequestsFail)
{
    VME_Update_t update = {};
    EXPECT_EQ(VME_Update(&update), 0u);

    ASSERT_EQ(vbxsim_fault_set("vme_update", "true"), 0);
    EXPECT_EQ(VME_Update(&update), kUpdateFailed);

    ASSERT_EQ(vbxsim_fault_set("vme_master_map", "true"), 0);
    VME_MasterMap_t window = {0x10000, 0x1000, VME_AM_A24, 0};
    int handle = 4711;
    EXPECT_EQ(VME_MasterMap(&window, &handle), kMasterMapFailed);
    EXPECT_EQ(handle, 4711);

    // The block is mapped once per open; a fresh open maps it again.
    ASSERT_EQ(VME_Close(), 0u);
    ASSERT_EQ(vbxsim_fault_set("vme_tsi148_map", "true"), 0);
    ASSERT_EQ(VME_Open(), 0u);
    unsigned long long pointer = 0;
    EXPECT_EQ(VME_Tsi148Map(&pointer), kTsi148MapFailed);
    EXPECT_EQ(pointer, 0u);

    ASSERT_EQ(VME_Close(), 0u);
    ASSERT_EQ(vbxsim_fault_set("vme_open", "true"), 0);
    EXPECT_EQ(VME_Open(), kOpenFailed);
    EXPECT_EQ(VME_Close(), kNotOpen);
    ASSERT_EQ(vbxsim_faults_clear(), 0);
    ASSERT_EQ(VME_Open(), 0u);  // for TearDown
}

TEST_F(VmeBus, TraceLines)
{
    const int handle = map(0x10000, 0x1000, VME_AM_A24);
    unsigned int value = 0;
    EXPECT_EQ(VME_ReadSafeUInt(handle, 0x1E0, &value), kBusError);
    EXPECT_EQ(VME_WriteSafeUInt(handle, 0x1E0, 0xFFFFFFFF), kBusError);
    VME_InterruptList_t list = {};
    list.number_of_items = 2;
    list.list_of_items[0] = {0x82, {}, 3, VME_INT_ROAK};
    list.list_of_items[1] = {0x83, {}, 3, VME_INT_ROAK};
    int link = -1;
    ASSERT_EQ(VME_InterruptLink(&list, &link), 0u);
    VME_InterruptInfo_t info = {};
    EXPECT_EQ(VME_InterruptWait(link, 1, &info), 0u);
    EXPECT_EQ(VME_InterruptUnlink(link), 0u);
    EXPECT_EQ(VME_MasterUnmap(handle), 0u);
    EXPECT_STREQ(
        vbxsim_trace(),
        "vme master_map address=0x10000 window_size=0x1000 am=0x1 options=0x0 -> handle=0x0\n"
        "vme read handle=0x0 offset=0x1e0 -> errno=EIO\n"
        "vme write handle=0x0 offset=0x1e0 data=0xffffffff -> errno=EIO\n"
        "vme int_link vectors=0x82,0x83 -> handle=0x0\n"
        "vme int_wait handle=0x0 timeout=0x1 -> vector=0x82\n"
        "vme int_unlink handle=0x0 -> ok\n"
        "vme master_unmap handle=0x0 -> ok\n");
}

}  // namespace
