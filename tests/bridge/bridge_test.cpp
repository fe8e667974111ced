/*
 * Checks the search for the board identification and the rules for the Tsi148 register block on
 * plain memory, with neither a board nor the simulator. The search test builds a firmware window,
 * plants signatures in it and hands the offset found on to the reading and judging of the
 * identification bytes. The register tests cover names, byte order and what a store leaves behind.
 * The access rules are tried first in a register's own bit order and then turned to the order of
 * the block, where both must agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_id.h"
#include "tsi148_registers.h"

namespace {

// The fill byte 0xFF occurs nowhere in the signature, so a match can come only from bytes a test
// has put there.
std::vector<unsigned char> erased_window()
{
    return std::vector<unsigned char>(kFirmwareSize, 0xFF);
}

// Copies without a bounds check: offset plus the number of bytes must not exceed kFirmwareSize.
void put(std::vector<unsigned char> &window, unsigned int offset,
         const std::vector<unsigned char> &bytes)
{
    std::memcpy(window.data() + offset, bytes.data(), bytes.size());
}

// Eight bytes long, with the four identification bytes directly behind it. A complete structure
// therefore needs 12 bytes.
const std::vector<unsigned char> kSignature = {'$', 'Z', 'I', 'V', 'O', 'Z', 'A', 'V'};

TEST(BoardIdSearch, FindsTheFirstWholeSignatureAndReadsOnlyInsideTheWindow)
{
    struct Case {
        const char *name;
        std::vector<unsigned int> signatures;  // offsets, each followed by id 1,2,31,0
        long found;
        bool complete;
    };
    // The offsets near the end count back from the window size. At 12 before it the last
    // identification byte is the window's last byte, at 10 two of the four lie inside, and at 8
    // none do. The signature is still found in the last two cases, but reading the identification
    // must report false.
    const Case cases[] = {
        {"none", {}, -1, false},
        {"at the start", {0}, 0, true},
        {"the first of two", {0x4000, 0x100}, 0x100, true},
        {"ends exactly with the window", {kFirmwareSize - 12}, kFirmwareSize - 12, true},
        {"signature whole, identification cut off", {kFirmwareSize - 8}, kFirmwareSize - 8, false},
        {"identification partly inside", {kFirmwareSize - 10}, kFirmwareSize - 10, false},
    };
    for (const Case &c : cases) {
        std::vector<unsigned char> window = erased_window();
        // The identification is written only where all of it fits, since put would otherwise run
        // past the vector. In the cut-off cases the bytes behind the signature stay 0xFF.
        for (unsigned int at : c.signatures) {
            put(window, at, kSignature);
            if (at + 12 <= kFirmwareSize)
                put(window, at + 8, {1, 2, 31, 0});
        }
        EXPECT_EQ(find_board_id(window.data()), c.found) << c.name;
        BoardId id{};
        // A result of -1 must not reach the cast, which would turn it into a huge offset.
        if (c.found >= 0) {
            EXPECT_EQ(read_board_id(window.data(), static_cast<unsigned int>(c.found), id),
                      c.complete)
                << c.name;
            if (c.complete) {
                EXPECT_EQ(board_type_of(id), 2) << c.name;
            }
        }
    }

    // A signature whose last byte would lie past the window is none.
    std::vector<unsigned char> window = erased_window();
    // Seven of the eight bytes fit, and the eighth would be the first byte past the vector. The
    // search has to stop before this offset instead of comparing beyond the end.
    put(window, kFirmwareSize - 7, {'$', 'Z', 'I', 'V', 'O', 'Z', 'A'});
    EXPECT_EQ(find_board_id(window.data()), -1);
}

TEST(RegisterList, NamesEachWordOnceInAscendingOrder)
{
    const std::vector<Tsi148NamedRegister> list = tsi148_named_registers();
    // Without this an empty list would pass, because the loop would check nothing.
    ASSERT_FALSE(list.empty());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].offset % 4, 0u) << list[i].name;
        EXPECT_LT(list[i].offset, kTsi148BlockSize) << list[i].name;
        if (i > 0) {
            // Strictly less proves both the order and that no offset is listed twice.
            EXPECT_LT(list[i - 1].offset, list[i].offset) << list[i].name;
        }
    }
    struct Named {
        uint32_t offset;
        const char *name;
    };
    // An empty name marks a word without a register. The numbered names check the window spacing
    // of 0x20: itat0 at 0x318 plus 7 * 0x20 gives itat7 at 0x3F8.
    const Named names[] = {
        {0x000, "devi_veni"}, {0x018, ""},       {0x100, "otsau0"}, {0x17C, "otat3"},
        {0x1FC, "otat7"},     {0x300, "itsau0"}, {0x318, "itat0"},  {0x31C, ""},
        {0x3F8, "itat7"},     {0x268, "veat"},   {0xFFC, "cbar"},   {0xFF0, ""},
    };
    for (const Named &n : names)
        EXPECT_EQ(tsi148_register_name(n.offset), n.name) << std::hex << n.offset;
}

// 0x0FC is the last word kept as held and 0x100 the first one reversed, so a boundary that is off
// by one word fails here. The stores and the final direct assignment to the array check writing
// and reading separately.
TEST(ByteOrder, HeaderAsHeldRegistersAboveReversed)
{
    uint32_t block[kTsi148BlockSize / 4] = {};
    tsi148_write(block, 0x0FC, 0x11223344u);
    tsi148_write(block, 0x100, 0x11223344u);
    EXPECT_EQ(block[0x0FC / 4], 0x11223344u);
    EXPECT_EQ(block[0x100 / 4], 0x44332211u);
    EXPECT_EQ(tsi148_read(block, 0x100), 0x11223344u);
    block[0xFFC / 4] = 0x000000F8u;
    EXPECT_EQ(tsi148_read(block, 0xFFC), 0xF8000000u);
}

// The access rules as the register list gives them, in each register's own
// bit order: what a store of `value` to the bytes under `lanes` leaves when
// the register held `held`, and which of its bits set something off.
TEST(AccessRules, StoreLeavesAndSetsOff)
{
    struct Case {
        const char *what;
        uint32_t offset;
        uint32_t held, value, lanes;
        uint32_t after, fired;
    };
    // In the first stat_cmmd row bit 31 is written 1 and clears, bit 29 is written 0 and stays,
    // and the low command bits 0x146 become 0x006, which gives 0x22B00006. In the csrbcr row bits
    // 3 and 6 are written 1 and clear, bits 4, 5 and 7 stay, and bit 8 is simply stored: 0xF8
    // becomes 0x1B0.
    const Case cases[] = {
        {"plain: the bytes stored, the others as held", 0x1E0, 0x11223344, 0xAABBCCDD, 0x0000FFFF,
         0x1122CCDD, 0},
        {"read-only", 0x000, 0x014810E3, 0xFFFFFFFF, 0xFFFFFFFF, 0x014810E3, 0},
        {"reserved word reads 0", 0x26C, 0x12345678, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
        {"stat_cmmd: a flag written 1 clears, 0 keeps; fixed bits stay, command bits take it",
         0x004, 0xA2B00146, 0x80000006, 0xFFFFFFFF, 0x22B00006, 0},
        {"stat_cmmd: a flag outside the lanes stays", 0x004, 0xA2B00146, 0xFFFFFF00, 0x000000FF,
         0xA2B00100, 0},
        {"veat: re-arm fires and reads 0, the capture stays for the store to release", 0x268,
         0xC00ACD00, 0x20000000, 0xFFFFFFFF, 0xC00ACD00, 0x20000000},
        {"veat: re-arm outside the lanes fires nothing", 0x268, 0xC00ACD00, 0x20000000, 0x000000FF,
         0xC00ACD00, 0},
        {"dctl0: go, pause and abort fire and read 0", 0x500, 0x00803000, 0x0E803000, 0xFFFFFFFF,
         0x00803000, 0x0E000000},
        {"crgat: the A64 code 4 in bits 6:4 reads back", 0x414, 0, 0xC5, 0xFFFFFFFF, 0xC5, 0},
        {"crgat: every bit of the low byte is kept", 0x414, 0, 0xFF, 0xFFFFFFFF, 0xFF, 0},
        {"vstat: the clear bit fires and reads 0, the status is the chip's", 0x23C, 0x0000113F,
         0x00008000, 0xFFFFFFFF, 0x0000113F, 0x00008000},
        {"intc: every bit written fires, none reads back", 0x454, 0, 0x00001008, 0xFFFFFFFF, 0,
         0x00001008},
        {"csrbcr: a 1 clears the CR/CSR bit, a 0 keeps it; bits beside them are plain", 0xFF4,
         0x000000F8, 0x00000148, 0xFFFFFFFF, 0x000001B0, 0},
        {"csrbsr: a 1 sets the CR/CSR bit, a 0 keeps it", 0xFF8, 0x00000010, 0x00000088, 0xFFFFFFFF,
         0x00000098, 0},
        {"csrbsr: a set bit outside the lanes is not set", 0xFF8, 0x00000010, 0x00000088,
         0x0000FF00, 0x00000010, 0},
        {"vstat: the status itself is not cleared by writing it", 0x23C, 0x0000113F, 0x00001000,
         0xFFFFFFFF, 0x0000113F, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Tsi148Access &rule = tsi148_access(c.offset);
        EXPECT_EQ(tsi148_stored(rule, c.held, c.value, c.lanes), c.after);
        // What a store sets off depends on the value and the lanes, not on what the register held.
        EXPECT_EQ(tsi148_fired(rule, c.value, c.lanes), c.fired);
        // The rule turned to the block's byte order gives the same word as stored.
        const Tsi148Access as_stored = tsi148_access_as_stored(c.offset, rule);
        // The lanes have to be turned along with the data. For the plain register at 0x1E0 the
        // mask 0x0000FFFF becomes 0xFFFF0000, which selects the same bytes of the reversed word;
        // below 0x100 nothing changes.
        EXPECT_EQ(tsi148_stored(as_stored, tsi148_byte_order(c.offset, c.held),
                                tsi148_byte_order(c.offset, c.value),
                                tsi148_byte_order(c.offset, c.lanes)),
                  tsi148_byte_order(c.offset, c.after));
    }
}

}  // namespace
