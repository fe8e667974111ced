#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board_id.h"
#include "tsi148_registers.h"

namespace {

std::vector<unsigned char> erased_window()
{
    return std::vector<unsigned char>(kFirmwareSize, 0xFF);
}

void put(std::vector<unsigned char> &window, unsigned int offset,
         const std::vector<unsigned char> &bytes)
{
    std::memcpy(window.data() + offset, bytes.data(), bytes.size());
}

const std::vector<unsigned char> kSignature = {'$', 'Z', 'I', 'V', 'O', 'Z', 'A', 'V'};

TEST(BoardIdSearch, FindsTheFirstWholeSignatureAndReadsOnlyInsideTheWindow)
{
    struct Case {
        const char *name;
        std::vector<unsigned int> signatures;  // offsets, each followed by id 1,2,31,0
        long found;
        bool complete;
    };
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
        for (unsigned int at : c.signatures) {
            put(window, at, kSignature);
            if (at + 12 <= kFirmwareSize)
                put(window, at + 8, {1, 2, 31, 0});
        }
        EXPECT_EQ(find_board_id(window.data()), c.found) << c.name;
        BoardId id{};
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
    put(window, kFirmwareSize - 7, {'$', 'Z', 'I', 'V', 'O', 'Z', 'A'});
    EXPECT_EQ(find_board_id(window.data()), -1);
}

TEST(RegisterList, NamesEachWordOnceInAscendingOrder)
{
    const std::vector<Tsi148NamedRegister> list = tsi148_named_registers();
    ASSERT_FALSE(list.empty());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].offset % 4, 0u) << list[i].name;
        EXPECT_LT(list[i].offset, kTsi148BlockSize) << list[i].name;
        if (i > 0) {
            EXPECT_LT(list[i - 1].offset, list[i].offset) << list[i].name;
        }
    }
    struct Named {
        uint32_t offset;
        const char *name;
    };
    const Named names[] = {
        {0x000, "devi_veni"}, {0x018, ""},       {0x100, "otsau0"}, {0x17C, "otat3"},
        {0x1FC, "otat7"},     {0x300, "itsau0"}, {0x318, "itat0"},  {0x31C, ""},
        {0x3F8, "itat7"},     {0x268, "veat"},   {0xFFC, "cbar"},   {0xFF0, ""},
    };
    for (const Named &n : names)
        EXPECT_EQ(tsi148_register_name(n.offset), n.name) << std::hex << n.offset;
}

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

}  // namespace
