// The editors in one process, on a register block in memory: the bytes
// they store, that a refused offset touches no register, and the registers
// and records at the moment the VME access library is called.
//
// Each editor runs in a child process with scripted standard input (the
// console input ends a process whose input runs out, so a child that does
// not come back shows as such). The block is shared memory, so the parent
// sees what the child stored; the library calls that matter are replaced
// in this program by recorders that note, in shared memory too, what the
// block held and what they were passed.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "busprobe.h"
#include "menu_child.h"
#include "tsi148.h"
#include "vme_vbx.h"

namespace {

constexpr uint32_t kBlockSize = 0x1000;
// cbau, cbal and crgat, one word after the other from here.
constexpr uint32_t kCbau = 0x40c;

// What the recorders saw, and what they answer.
struct Recorded {
    int master_maps;
    VME_MasterMap_t map;
    uint8_t image_regs[12];  // cbau, cbal, crgat as stored, at the master map
    unsigned int master_map_result;

    int updates;
    VME_Update_t update;
    uint8_t window0[32];  // outbound window 0 as stored, at the update

    // Through a mapped window: the words the reads return, one per read;
    // the writes made; what the writes and the unmap answer.
    int reads;
    uint32_t read_values[4];
    int writes;
    uint32_t write_offsets[4], write_values[4];
    unsigned int write_result;
    int unmaps;
    int unmapped_handle;
    unsigned int unmap_result;
};

// Memory shared with the children: the register block and the record.
uint8_t *shared_block()
{
    static uint8_t *block = static_cast<uint8_t *>(
        mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return block;
}

Recorded *recorded()
{
    static Recorded *r = static_cast<Recorded *>(
        mmap(nullptr, sizeof(Recorded), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return r;
}

}  // namespace

// The recorders, in place of the library's functions of the same name.
extern "C" unsigned int VME_MasterMap(VME_MasterMap_t *map, int *handle)
{
    Recorded &r = *recorded();
    ++r.master_maps;
    r.map = *map;
    std::memcpy(r.image_regs, shared_block() + kCbau, sizeof r.image_regs);
    *handle = r.master_map_result == 0 ? 7 : -1;
    return r.master_map_result;
}

extern "C" unsigned int VME_ReadSafeUInt(int, unsigned int, unsigned int *value)
{
    Recorded &r = *recorded();
    *value = r.read_values[r.reads++ % 4];
    return 0;
}

extern "C" unsigned int VME_WriteSafeUInt(int, unsigned int offset, unsigned int value)
{
    Recorded &r = *recorded();
    r.write_offsets[r.writes % 4] = offset;
    r.write_values[r.writes % 4] = value;
    ++r.writes;
    return r.write_result;
}

extern "C" unsigned int VME_MasterUnmap(int handle)
{
    Recorded &r = *recorded();
    ++r.unmaps;
    r.unmapped_handle = handle;
    return r.unmap_result;
}

extern "C" unsigned int VME_Update(VME_Update_t *record)
{
    Recorded &r = *recorded();
    ++r.updates;
    r.update = *record;
    std::memcpy(r.window0, shared_block() + 0x100, sizeof r.window0);
    return 0;
}

namespace {

// Runs `action` in a child (menu_child.h) with the shared block as the
// register block; with `no_access` the block is unreadable and unwritable
// in the child, so that any access ends it.
ChildRun run_on_block(void (*action)(), const std::string &input, bool no_access = false)
{
    return run_in_child(
        [&] {
            tsi = reinterpret_cast<Tsi148Registers *>(shared_block());
            tsibase = reinterpret_cast<unsigned long long>(shared_block());
            if (no_access)
                mprotect(shared_block(), kBlockSize, PROT_NONE);
            action();
        },
        input);
}

class EditorInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(shared_block(), MAP_FAILED);
        ASSERT_NE(static_cast<void *>(recorded()), MAP_FAILED);
        std::memset(shared_block(), 0, kBlockSize);
        std::memset(recorded(), 0, sizeof(Recorded));
    }

    static void set_bytes(uint32_t offset, std::initializer_list<uint8_t> bytes)
    {
        std::memcpy(shared_block() + offset, bytes.begin(), bytes.size());
    }
    static std::string bytes_at(const uint8_t *at, size_t count)
    {
        std::string text;
        char byte[4];
        for (size_t i = 0; i < count; ++i) {
            snprintf(byte, sizeof byte, "%02x ", at[i]);
            text += byte;
        }
        return text;
    }
    static std::string stored(uint32_t offset, size_t count = 4)
    {
        return bytes_at(shared_block() + offset, count);
    }
    // Every byte of the block is 0 except those of the word at `offset`.
    static constexpr uint32_t kNoWord = ~0u;
    static void expect_zero_except(uint32_t offset)
    {
        for (uint32_t at = 0; at < kBlockSize; at += 4) {
            if (at == offset)
                continue;
            EXPECT_EQ(stored(at), "00 00 00 00 ") << std::hex << "offset 0x" << at;
        }
    }
};

// ---- register editor ----------------------------------------------------

using RegisterEditorBytes = EditorInProcess;

// From 0x100 on the most significant byte of the value lies at the lowest
// address; below, the word is stored in the processor's byte order.
TEST_F(RegisterEditorBytes, ByteOrderOfTheStore)
{
    ChildRun run = run_on_block(setreg, "100\n12345678\n");
    ASSERT_TRUE(run.returned) << run.output;
    EXPECT_EQ(stored(0x100), "12 34 56 78 ");
    expect_zero_except(0x100);

    std::memset(shared_block(), 0, kBlockSize);
    run = run_on_block(setreg, "fc\n12345678\n");
    ASSERT_TRUE(run.returned) << run.output;
    uint32_t word = 0;
    std::memcpy(&word, shared_block() + 0xfc, 4);
    EXPECT_EQ(word, 0x12345678u);
    expect_zero_except(0xfc);
}

// The value shown is the stored word after the byte-order rule; return
// stores it again unchanged.
TEST_F(RegisterEditorBytes, ShowsTheDecodedWordAndKeepsItOnReturn)
{
    set_bytes(0x234, {0x00, 0x00, 0x12, 0x0f});  // vmctrl 0x0000120f
    ChildRun run = run_on_block(setreg, "234\n\n");
    ASSERT_TRUE(run.returned) << run.output;
    EXPECT_NE(run.output.find("The register currently contains 0x0000120f\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(stored(0x234), "00 00 12 0f ");

    set_bytes(0x010, {0x04, 0x00, 0xb0, 0xfe});  // mbarl 0xfeb00004, as is
    run = run_on_block(setreg, "10\n\n");
    ASSERT_TRUE(run.returned) << run.output;
    EXPECT_NE(run.output.find("The register currently contains 0xfeb00004\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(stored(0x010), "04 00 b0 fe ");
}

// A refused offset comes back without any access: the block is out of
// reach of the child, so a read or write would end it.
TEST_F(RegisterEditorBytes, RefusedOffsetsMakeNoAccess)
{
    for (const char *offset : {"1000", "ffe", "2", "fffffffc", "100000100"}) {
        const ChildRun run = run_on_block(setreg, std::string(offset) + "\n", true);
        EXPECT_TRUE(run.returned) << offset << ": " << run.output;
        EXPECT_NE(run.output.find("is not a register"), std::string::npos) << run.output;
    }
}

// ---- self-addressing test: the image registers at the master map --------

struct ImageCase {
    const char *name;
    const char *answers;
    const char *image_regs;  // cbau, cbal, crgat as stored
    VME_MasterMap_t map;
};

const ImageCase kImageCases[] = {
    {"BothDefaults", "\n\n", "00 00 00 00 00 01 00 00 00 00 00 95 ", {0x10000, 0x1000, 1, 0}},
    {"A32BaseWithLowBitsSet",
     "12345678\n2\n",
     "00 00 00 00 12 34 50 00 00 00 00 a5 ",
     {0x12345678, 0x1000, 2, 0}},
    {"AmCode3", "\n3\n", "00 00 00 00 00 01 00 00 00 00 00 b5 ", {0x10000, 0x1000, 2, 0}},
};

void PrintTo(const ImageCase &c, std::ostream *os)
{
    *os << c.name;
}

class SelfAddressingImage : public EditorInProcess,
                            public ::testing::WithParamInterface<ImageCase> {};

TEST_P(SelfAddressingImage, RegistersAndWindowRecordAtTheMasterMap)
{
    const ImageCase &c = GetParam();
    recorded()->master_map_result = 0x30a;  // no window: straight to the clean-up
    const ChildRun run = run_on_block(selfaddr, c.answers);
    ASSERT_TRUE(run.returned) << run.output;

    const Recorded &r = *recorded();
    ASSERT_EQ(r.master_maps, 1);
    EXPECT_EQ(bytes_at(r.image_regs, sizeof r.image_regs), c.image_regs);
    EXPECT_EQ(r.map.vmebus_address, c.map.vmebus_address);
    EXPECT_EQ(r.map.window_size, c.map.window_size);
    EXPECT_EQ(r.map.address_modifier, c.map.address_modifier);
    EXPECT_EQ(r.map.options, c.map.options);
    // The failed map printed its code, and nothing else followed it.
    EXPECT_NE(run.output.find(")error: 0x30a "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Handle"), std::string::npos) << run.output;
    // Clean-up: the three registers are 0 again, nothing else was written.
    expect_zero_except(kNoWord);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfAddressingImage, ::testing::ValuesIn(kImageCases),
                         [](const auto &info) { return std::string(info.param.name); });

using SelfAddressingFailures = EditorInProcess;

// Writes through the window that fail are not reported (the reads after
// them show the register unchanged), the kept value is still written back,
// a failing unmap prints its code in place of its line, and the image is
// taken off the bus all the same.
TEST_F(SelfAddressingFailures, FailedWritesAndUnmapStillCleanUp)
{
    Recorded &r = *recorded();
    const uint32_t reads[4] = {0x014810e3, 0x11223344, 0x11223344, 0x11223344};
    std::memcpy(r.read_values, reads, sizeof reads);
    r.write_result = 0x309;
    r.unmap_result = 0x307;
    const ChildRun run = run_on_block(selfaddr, "\n\n");
    ASSERT_TRUE(run.returned) << run.output;

    const std::string prompts = "Enter the A24 base address for the CGR register base: "
                                "Enter the AM code for the CGR register base: (1=A24, 2=A32)";
    const std::string lines = "Handle = 7\n"
                              "The register at offset 0 contains data pattern 0x014810e3\n"
                              "The register at offset 0x1e0 contains data pattern 0x11223344\n"
                              "The register at offset 0x1e0 contains data pattern 0x11223344\n"
                              "The register at offset 0x1e0 contains data pattern 0x11223344\n"
                              "error: 0x307 ";
    EXPECT_EQ(run.output.substr(0, prompts.size() + lines.size()), prompts + lines);
    EXPECT_EQ(run.output.find("unmapped"), std::string::npos) << run.output;

    EXPECT_EQ(r.reads, 4);
    ASSERT_EQ(r.writes, 2);
    EXPECT_EQ(r.write_offsets[0], 0x1e0u);
    EXPECT_EQ(r.write_values[0], 0xffffffffu);
    EXPECT_EQ(r.write_offsets[1], 0x1e0u);
    EXPECT_EQ(r.write_values[1], 0x11223344u);
    EXPECT_EQ(r.unmaps, 1);
    EXPECT_EQ(r.unmapped_handle, 7);
    expect_zero_except(kNoWord);
}

// ---- outbound window 0 editor: the update ---------------------------------

using WindowEditorUpdate = EditorInProcess;

// The library is told after every register is written, with nine zero
// words; the stored words are byte-reversed.
TEST_F(WindowEditorUpdate, AfterTheWritesWithNineZeroWords)
{
    set_bytes(0x118, {0x00, 0x0a, 0xbc, 0xde});  // otbs0 0x000abcde
    std::memset(&recorded()->update, 0xff, sizeof recorded()->update);
    const ChildRun run = run_on_block(setmmap, "1\n2\n3\n4\n5\n6\n1\n");
    ASSERT_TRUE(run.returned) << run.output;

    const Recorded &r = *recorded();
    ASSERT_EQ(r.updates, 1);
    for (unsigned int word : r.update.word)
        EXPECT_EQ(word, 0u);
    EXPECT_EQ(bytes_at(r.window0, sizeof r.window0),
              "00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 "
              "00 00 00 05 00 00 00 06 00 00 00 00 80 00 00 42 ");
}

}  // namespace
