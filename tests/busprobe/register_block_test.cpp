// The byte-order rule of the bridge register block.
#include <cstring>

#include "register_block_fixture.h"

namespace {

using ByteOrderRule = RegisterBlockTest;

TEST_F(ByteOrderRule, ConfigurationHeaderIsUsedAsRead)
{
    set_raw(0x0FC, 0x11223344);
    EXPECT_EQ(reg_read_at(0x0FC), 0x11223344u);
    reg_write_at(0x008, 0x06800002);
    EXPECT_EQ(raw(0x008), 0x06800002u);
    EXPECT_EQ(reg_read(tsi->clas_revi), 0x06800002u);
}

TEST_F(ByteOrderRule, FromOffset0x100ValuesAreByteReversed)
{
    set_raw(0x100, 0x11223344);
    EXPECT_EQ(reg_read_at(0x100), 0x44332211u);
    EXPECT_EQ(reg_read(tsi->outbound[0].otsau), 0x44332211u);

    // Written through the rule, a value reads back unchanged and its most
    // significant byte lies at the lowest address of the word.
    const struct {
        uint32_t offset;
        reg32 &reg;
    } registers[] = {{0x268, tsi->veat}, {0x318, tsi->inbound[0].itat}, {0xFFC, tsi->cbar}};
    for (const auto &r : registers) {
        reg_write(r.reg, 0xA1B2C3D4);
        EXPECT_EQ(reg_read_at(r.offset), 0xA1B2C3D4u) << std::hex << r.offset;
        unsigned char bytes[4];
        std::memcpy(bytes, reinterpret_cast<const unsigned char *>(tsi) + r.offset, 4);
        EXPECT_EQ(bytes[0], 0xA1) << std::hex << r.offset;
        EXPECT_EQ(bytes[3], 0xD4) << std::hex << r.offset;
    }
}

TEST(Bswap, ReversesTheFourBytes)
{
    EXPECT_EQ(bswap(0x12345678u), 0x78563412u);
    EXPECT_EQ(bswap(0xFF000001u), 0x010000FFu);
    EXPECT_EQ(bswap(bswap(0xCAFEF00Du)), 0xCAFEF00Du);
}

}  // namespace
