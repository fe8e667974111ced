// The outbound and inbound window tables, driven in one process on a
// register block in memory.
#include <sstream>
#include <string>
#include <vector>

#include "busprobe.h"
#include "pages.h"
#include "register_block_fixture.h"
#include "window_pages.h"

namespace {

using namespace window_pages;

// Cells keep their padding, so comparisons also check alignment. The line break is removed first,
// or it would stay attached to the last cell. An outbound row gives 13 cells and an inbound row
// 17; an empty field after a final "|" would give no cell.
std::vector<std::string> cells_of(std::string row)
{
    if (!row.empty() && row.back() == '\n')
        row.pop_back();
    std::vector<std::string> cells;
    std::istringstream in(row);
    for (std::string cell; std::getline(in, cell, '|');)
        cells.push_back(cell);
    return cells;
}

// Blanks out everything but the separators and keeps the length, so two lines compare equal only
// if both their columns and their total widths agree: "ab|c" becomes "  | ".
std::string separators_of(const std::string &line)
{
    std::string marks(line.size(), ' ');
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '|')
            marks[i] = '|';
    return marks;
}

// Register offsets of window n.
uint32_t outbound(int n, uint32_t reg)
{
    // Windows are 0x20 bytes apart, eight words each: otsal of window 5 is at 0x100 + 0xa0 + 0x04
    // = 0x1a4, and the last word of window 7 is at 0x1fc, below the inbound block.
    return 0x100 + 0x20 * n + reg;
}
uint32_t inbound(int n, uint32_t reg)
{
    // The same spacing from 0x300: itat of window 6 is at 0x300 + 0xc0 + 0x18 = 0x3d8.
    return 0x300 + 0x20 * n + reg;
}

// Offers two ways to a row: tests of whole tables fill the register block and run decmmap or
// decsmap, while tests of single fields pass the register values straight to the row decoder
// through these helpers.
class WindowTables : public RegisterBlockTest {
protected:
    // The row that decminf or decsinf prints for window 0.
    static std::string outbound_row(uint32_t otsau, uint32_t otsal, uint32_t oteau, uint32_t oteal,
                                    uint32_t otofu, uint32_t otofl, uint32_t otbs, uint32_t otat)
    {
        return output_of([&] { decminf(0, otsau, otsal, oteau, oteal, otofu, otofl, otbs, otat); });
    }
    // Takes one value fewer than outbound_row, as inbound windows have no broadcast mask; the
    // attributes come last in both.
    static std::string inbound_row(uint32_t itsau, uint32_t itsal, uint32_t iteau, uint32_t iteal,
                                   uint32_t itofu, uint32_t itofl, uint32_t itat)
    {
        return output_of([&] { decsinf(0, itsau, itsal, iteau, iteal, itofu, itofl, itat); });
    }
};

TEST_F(WindowTables, OutboundTableOfZeroRegisters)
{
    std::vector<std::string> rows;
    for (int n = 0; n < 8; ++n)
        rows.push_back(zero_outbound_row(n));
    // Zero registers still give an outbound end address of 0xffff, because the low 16 bits of the
    // end are shown as ones. The inbound table below shows 0 there.
    EXPECT_EQ(output_of(decmmap), table_page(kOutboundHeading, kOutboundRule, rows));
}

TEST_F(WindowTables, InboundTableOfZeroRegisters)
{
    std::vector<std::string> rows;
    for (int n = 0; n < 8; ++n)
        rows.push_back(zero_inbound_row(n));
    EXPECT_EQ(output_of(decsmap), table_page(kInboundHeading, kInboundRule, rows));
}

// Each register of a window is read at its own offset through the byte-order
// rule, and lands in that window's row only.
TEST_F(WindowTables, OutboundWindowShowsInItsOwnRow)
{
    set(outbound(5, 0x00), 0x00000001);  // otsau
    set(outbound(5, 0x04), 0x20000000);  // otsal
    set(outbound(5, 0x08), 0x00000001);  // oteau
    set(outbound(5, 0x0c), 0x2fff0000);  // oteal
    set(outbound(5, 0x10), 0x00000000);  // otofu
    set(outbound(5, 0x14), 0x10000000);  // otofl
    set(outbound(5, 0x18), 0x00012345);  // otbs
    set(outbound(5, 0x1c), 0x80000042);  // otat
    const std::vector<std::string> lines = lines_of(output_of(decmmap));
    // Thirteen lines: 0 is blank, 1 the rule, 2 the heading, 3 the column rule, 4 to 11 the
    // windows and 12 the closing rule. The check stops the test before lines[4 + n] could run past
    // the end.
    ASSERT_EQ(lines.size(), 13u);
    for (int n = 0; n < 8; ++n) {
        std::string expected = zero_outbound_row(n);
        // The PCI range is 0x120000000 to 0x12fff0000 with its low 16 bits filled, thus
        // 0x12fffffff. Adding the offset 0x10000000 gives the VME range 0x130000000 to
        // 0x13fffffff. In the attributes bit 31 is Yes, bit 6 is 32 bit and the low code 2 is A32.
        if (n == 5)
            expected =
                "  5| 0x0000000130000000 - 0x000000013fffffff| 0x0000000120000000 - "
                "0x000000012fffffff| Yes|    No| 2 lines|  160 MB/s|    single|    32 bit| User|"
                " Data|    A32| 0x12345\n";
        EXPECT_EQ(lines[4 + n] + "\n", expected) << "window " << n;
    }
}

TEST_F(WindowTables, InboundWindowShowsInItsOwnRow)
{
    set(inbound(6, 0x00), 0x00000000);  // itsau
    set(inbound(6, 0x04), 0x08000000);  // itsal
    set(inbound(6, 0x08), 0x00000000);  // iteau
    set(inbound(6, 0x0c), 0x080f0000);  // iteal
    set(inbound(6, 0x10), 0x00000000);  // itofu
    set(inbound(6, 0x14), 0x38000000);  // itofl
    set(inbound(6, 0x18), 0x800000af);  // itat: EN, BLT, A32, SUP, USR, PGM, DTA
    set(inbound(6, 0x1c), 0xffffffff);  // the eighth word is not part of the row
    const std::vector<std::string> lines = lines_of(output_of(decsmap));
    ASSERT_EQ(lines.size(), 13u);
    for (int n = 0; n < 8; ++n) {
        std::string expected = zero_inbound_row(n);
        // Here the VME range is the window itself and the PCI range is derived: 0x08000000 +
        // 0x38000000 = 0x40000000, and the end 0x080f0000 becomes 0x400f0000. Unlike outbound, the
        // low bits of the end are not filled with ones.
        if (n == 6)
            expected =
                "  6|0x0000000008000000 - 0x00000000080f0000|0x0000000040000000 - "
                "0x00000000400f0000| Yes| empty|   0| 160 MB/s|    No|    No|    No|   No| Yes|"
                "  A32| Yes| Yes| Yes| Yes\n";
        EXPECT_EQ(lines[4 + n] + "\n", expected) << "window " << n;
    }
}

// Filled by position: upper and lower word of start, end and offset, then the attributes. The
// expected ranges are whole cells, so outbound texts begin with a blank and inbound texts do not.
struct RangeCase {
    const char *what;
    uint32_t au, al, eau, eal, ofu, ofl, attributes;
    const char *vme_range;
    const char *pci_range;
};

// Outbound: the PCI range is the window, the VME range is it moved by the
// offset, modulo 2^64.
TEST_F(WindowTables, OutboundAddressRanges)
{
    // In the first case 0x10000 + 0xffffffffffff0000 is exactly 2^64 and wraps to 0. In the
    // fourth, the start is cut to 0x12340000, the end is filled to 0x5678ffff and the offset is
    // cut to 0x00010000, which gives 0x12350000 to 0x5679ffff.
    const RangeCase cases[] = {
        {"offset just below 2^64 brings the window down to 0", 0, 0x00010000, 0, 0x0001ffff,
         0xffffffff, 0xffff0000, 0, " 0x0000000000000000 - 0x000000000000ffff",
         " 0x0000000000010000 - 0x000000000001ffff"},
        {"negative offset of 2 GiB", 0, 0x80000000, 0, 0x8fffffff, 0xffffffff, 0x80000000, 0,
         " 0x0000000000000000 - 0x000000000fffffff", " 0x0000000080000000 - 0x000000008fffffff"},
        {"sum wraps past 2^64", 0xffffffff, 0xfff00000, 0xffffffff, 0xffffffff, 0, 0x00200000, 0,
         " 0x0000000000100000 - 0x00000000001fffff", " 0xfffffffffff00000 - 0xffffffffffffffff"},
        {"bits 15..0 of otsal, oteal and otofl never show", 0, 0x1234ffff, 0, 0x56780000, 0,
         0x0001ffff, 0, " 0x0000000012350000 - 0x000000005679ffff",
         " 0x0000000012340000 - 0x000000005678ffff"},
        {"upper words", 0x00000012, 0x00000000, 0x00000034, 0x00000000, 0x00000001, 0x00000000, 0,
         " 0x0000001300000000 - 0x000000350000ffff", " 0x0000001200000000 - 0x000000340000ffff"},
        {"start above end is shown as read", 0, 0x90000000, 0, 0x10000000, 0, 0, 0,
         " 0x0000000090000000 - 0x000000001000ffff", " 0x0000000090000000 - 0x000000001000ffff"},
    };
    for (const RangeCase &c : cases) {
        const std::vector<std::string> cells =
            cells_of(outbound_row(c.au, c.al, c.eau, c.eal, c.ofu, c.ofl, 0, c.attributes));
        ASSERT_EQ(cells.size(), 13u) << c.what;
        EXPECT_EQ(cells[1], c.vme_range) << c.what;
        EXPECT_EQ(cells[2], c.pci_range) << c.what;
    }
}

// Inbound: the VME range is the window, masked by its address space; the PCI
// range is it moved by the offset.
TEST_F(WindowTables, InboundAddressRanges)
{
    // The attributes hold only the address space code in bits 6..4, so 0x10 is code 1, A24. There
    // the start 0xff123fff is cut to 0x123000 and the offset 0x81000fff to 0x81000000, giving
    // 0x81123000. The code 5 case checks the carry into the upper word: 0xffffffff + 1 =
    // 0x100000000.
    const RangeCase cases[] = {
        {"A16 keeps bits 15..4 of start and end, 31..4 of the offset", 0, 0xffff123f, 0, 0xffff4567,
         0, 0x8000000f, 0x00, "0x0000000000001230 - 0x0000000000004560",
         "0x0000000080001230 - 0x0000000080004560"},
        {"A24 keeps bits 23..12 of start and end, 31..12 of the offset", 0, 0xff123fff, 0,
         0xff456fff, 0, 0x81000fff, 0x10, "0x0000000000123000 - 0x0000000000456000",
         "0x0000000081123000 - 0x0000000081456000"},
        {"A32 keeps bits 31..16", 0, 0x1234abcd, 0, 0x1235ffff, 0, 0x0001ffff, 0x20,
         "0x0000000012340000 - 0x0000000012350000", "0x0000000012350000 - 0x0000000012360000"},
        {"A32 with a negative offset through itofu", 0, 0x00100000, 0, 0x001fffff, 0xffffffff,
         0xfff00000, 0x20, "0x0000000000100000 - 0x00000000001f0000",
         "0x0000000000000000 - 0x00000000000f0000"},
        {"A64 uses the A32 masks", 1, 0x1234abcd, 1, 0x5678ffff, 0xffffffff, 0x0000ffff, 0x40,
         "0x0000000112340000 - 0x0000000156780000", "0x0000000012340000 - 0x0000000056780000"},
        {"code 3 shows the low words as read", 0, 0x1234abcd, 0, 0x5678ef01, 0, 0x00000011, 0x30,
         "0x000000001234abcd - 0x000000005678ef01", "0x000000001234abde - 0x000000005678ef12"},
        {"code 5 shows the low words as read", 0, 0x0000000f, 0, 0xffffffff, 0, 0x00000001, 0x50,
         "0x000000000000000f - 0x00000000ffffffff", "0x0000000000000010 - 0x0000000100000000"},
        {"code 6 shows the low words as read", 0, 0x00000001, 0, 0x00000002, 0, 0x00000003, 0x60,
         "0x0000000000000001 - 0x0000000000000002", "0x0000000000000004 - 0x0000000000000005"},
        {"code 7 shows the low words as read", 0, 0x00000fff, 0, 0x00001fff, 0, 0, 0x70,
         "0x0000000000000fff - 0x0000000000001fff", "0x0000000000000fff - 0x0000000000001fff"},
    };
    for (const RangeCase &c : cases) {
        const std::vector<std::string> cells =
            cells_of(inbound_row(c.au, c.al, c.eau, c.eal, c.ofu, c.ofl, c.attributes));
        // Checked before cells[1] and cells[2] are read, since a row without separators would
        // yield too few cells to index.
        ASSERT_EQ(cells.size(), 17u) << c.what;
        EXPECT_EQ(cells[1], c.vme_range) << c.what;
        EXPECT_EQ(cells[2], c.pci_range) << c.what;
    }
}

// One attribute value and the cell it must change; every other cell stays
// as in the row of a window whose registers are all 0.
struct CellCase {
    uint32_t value;
    size_t column;
    const char *cell;
};

// Compares the full row, so a bit that leaks into a neighbouring column fails too. A case that
// names column 0 with "  0" expects no change at all, as that is the window number already there.
// A failed ASSERT leaves only this function, and the caller goes on with its next case.
void expect_only_cell_changes(const std::string &row, const std::string &zero_row,
                              const CellCase &c)
{
    const std::vector<std::string> cells = cells_of(row);
    const std::vector<std::string> zero = cells_of(zero_row);
    ASSERT_EQ(cells.size(), zero.size()) << std::hex << c.value;
    for (size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(cells[i], i == c.column ? c.cell : zero[i])
            << "attributes 0x" << std::hex << c.value << ", column " << std::dec << i;
}

TEST_F(WindowTables, OutboundAttributeTexts)
{
    // Indices into cells_of, starting at 3 because the window number and the two ranges come
    // first. The order must follow kOutboundHeading.
    enum { EN = 3, MRPFD, PFS, ESST, TM, DBW, SUP, PGM, AM };
    // Multi-bit fields are tried with each nonzero code, including those shown as undefined; code
    // 0 is the zero row itself. The last value is the complement of the shown bits: 31, 22, 17..16
    // and 13..0 make 0x80433fff, which leaves 0x7fbcc000. A newly decoded bit has to leave that
    // mask.
    const CellCase cases[] = {
        {1u << 31, EN, " Yes"},
        {1u << 22, MRPFD, "   Yes"},
        {1u << 16, PFS, " 4 lines"},
        {2u << 16, PFS, " 8 lines"},
        {3u << 16, PFS, "16 lines"},
        {1u << 11, ESST, "  267 MB/s"},
        {2u << 11, ESST, "  320 MB/s"},
        {3u << 11, ESST, " undefined"},
        {4u << 11, ESST, " undefined"},
        {5u << 11, ESST, " undefined"},
        {6u << 11, ESST, " undefined"},
        {7u << 11, ESST, " undefined"},
        {1u << 8, TM, "       BLT"},
        {2u << 8, TM, "      MBLT"},
        {3u << 8, TM, "     2eVME"},
        {4u << 8, TM, "     2eSST"},
        {5u << 8, TM, "    b-cast"},
        {6u << 8, TM, " undefined"},
        {7u << 8, TM, " undefined"},
        {1u << 6, DBW, "    32 bit"},
        {2u << 6, DBW, " undefined"},
        {3u << 6, DBW, " undefined"},
        {1u << 5, SUP, " Sup."},
        {1u << 4, PGM, " Prgm"},
        {1, AM, "    A24"},
        {2, AM, "    A32"},
        {3, AM, " undef."},
        {4, AM, "    A64"},
        {5, AM, " CR/CSR"},
        {6, AM, " undef."},
        {7, AM, " undef."},
        {8, AM, "  User1"},
        {9, AM, "  User2"},
        {10, AM, "  User3"},
        {11, AM, "  User4"},
        {12, AM, " undef."},
        {13, AM, " undef."},
        {14, AM, " undef."},
        {15, AM, " undef."},
        // bits that no column shows
        {0x7fbcc000u, 0, "  0"},
    };
    // The reference row comes from the decoder itself; its text is checked by
    // OutboundTableOfZeroRegisters.
    const std::string zero = outbound_row(0, 0, 0, 0, 0, 0, 0, 0);
    for (const CellCase &c : cases)
        expect_only_cell_changes(outbound_row(0, 0, 0, 0, 0, 0, 0, c.value), zero, c);
}

TEST_F(WindowTables, OutboundBroadcastMaskShowsBits19To0)
{
    // Column 12 is the last one. With only bits 31..20 set the cell must still read 0x00000, and
    // with all bits set it shows five digits, so the column never grows.
    const CellCase cases[] = {
        {0xffffffffu, 12, " 0xfffff"},
        {0xfff00000u, 12, " 0x00000"},
        {0x00000001u, 12, " 0x00001"},
        {0x000abcdeu, 12, " 0xabcde"},
    };
    const std::string zero = outbound_row(0, 0, 0, 0, 0, 0, 0, 0);
    for (const CellCase &c : cases)
        expect_only_cell_changes(outbound_row(0, 0, 0, 0, 0, 0, c.value, 0), zero, c);
}

TEST_F(WindowTables, OutboundEnableValueOfTheWindowEditor)
{
    EXPECT_EQ(outbound_row(0, 0, 0, 0, 0, 0, 0, 0x80000042),
              "  0| 0x0000000000000000 - 0x000000000000ffff| 0x0000000000000000 - "
              "0x000000000000ffff| Yes|    No| 2 lines|  160 MB/s|    single|    32 bit| User|"
              " Data|    A32| 0x00000\n");
}

TEST_F(WindowTables, InboundAttributeTexts)
{
    // Separate from the outbound enum because the same names stand for other columns: ESST is 8
    // here and a Yes/No cell, whereas there it is 6 and holds the speed, which is SP in this
    // table.
    enum { EN = 3, TH, VFS, SP, BCAST, ESST, EVME, MBLT, BLT, ASP, SUP, USR, PGM, DTA };
    // The shown bits are 31, 18..16 and 14..0, together 0x80077fff, so the last case sets the
    // remaining 0x7ff88000 and expects an unchanged row.
    const CellCase cases[] = {
        {1u << 31, EN, " Yes"},
        {1u << 18, TH, "  half"},
        {1u << 16, VFS, "   1"},
        {2u << 16, VFS, "   2"},
        {3u << 16, VFS, "   3"},
        {1u << 12, SP, " 267 MB/s"},
        {2u << 12, SP, " 320 MB/s"},
        {3u << 12, SP, "undefined"},
        {4u << 12, SP, "undefined"},
        {5u << 12, SP, "undefined"},
        {6u << 12, SP, "undefined"},
        {7u << 12, SP, "undefined"},
        {1u << 11, BCAST, "   Yes"},
        {1u << 10, ESST, "   Yes"},
        {1u << 9, EVME, "   Yes"},
        {1u << 8, MBLT, "  Yes"},
        {1u << 7, BLT, " Yes"},
        {1u << 4, ASP, "  A24"},
        {2u << 4, ASP, "  A32"},
        {3u << 4, ASP, "  ???"},
        {4u << 4, ASP, "  A64"},
        {5u << 4, ASP, "  ???"},
        {6u << 4, ASP, "  ???"},
        {7u << 4, ASP, "  ???"},
        {1u << 3, SUP, " Yes"},
        {1u << 2, USR, " Yes"},
        {1u << 1, PGM, " Yes"},
        {1u << 0, DTA, " Yes"},
        // bits that no column shows
        {0x7ff88000u, 0, "  0"},
    };
    const std::string zero = inbound_row(0, 0, 0, 0, 0, 0, 0);
    for (const CellCase &c : cases)
        expect_only_cell_changes(inbound_row(0, 0, 0, 0, 0, 0, c.value), zero, c);
}

// Every row of both tables has its separators where the heading has them,
// whatever the registers hold, and the table has eight rows in order.
TEST_F(WindowTables, RowsAreAsWideAsTheirHeading)
{
    // The index moves with window and word, so each register position meets all eight patterns
    // across the eight windows. The inbound step of 3 has no common factor with 8 and therefore
    // also reaches each pattern once. For example, otat of window 2 takes index (2 + 7) % 8 = 1,
    // which is 0xffffffff.
    const uint32_t patterns[8] = {0x00000000, 0xffffffff, 0x12345678, 0xfedcba98,
                                  0x80000000, 0x7fffffff, 0xaaaaaaaa, 0x55555555};
    for (int n = 0; n < 8; ++n)
        for (uint32_t reg = 0; reg < 0x20; reg += 4) {
            set(outbound(n, reg), patterns[(n + reg / 4) % 8]);
            set(inbound(n, reg), patterns[(n + 3 * reg / 4) % 8]);
        }
    // heading is a reference, which is valid here because it binds to the constants of
    // window_pages and these outlive the loop.
    struct Table {
        void (*decoder)();
        const std::string &heading;
    };
    for (const Table &table : {Table{decmmap, kOutboundHeading}, Table{decsmap, kInboundHeading}}) {
        const std::vector<std::string> lines = lines_of(output_of(table.decoder));
        ASSERT_EQ(lines.size(), 13u);
        EXPECT_EQ(lines[2], table.heading);
        for (int n = 0; n < 8; ++n) {
            const std::string &row = lines[4 + n];
            EXPECT_EQ(row.substr(0, 4), "  " + std::to_string(n) + "|");
            // Equal marks also mean equal length, so a last cell that is too wide fails although
            // no separator follows it.
            EXPECT_EQ(separators_of(row), separators_of(table.heading)) << row;
        }
        EXPECT_EQ(lines[12], kRule87);
    }
}

}  // namespace
