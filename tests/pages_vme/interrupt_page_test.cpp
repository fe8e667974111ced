/*
 * Checks the page decirq prints about the interrupt registers, and irqmapdecode, which prints the
 * name of a single interrupt line. The wide tables are the core: kColumns describes the 15 columns
 * once, flag_row and route_row build the expected rows from it, and flag_rows and mapping_row cut
 * the printed rows out of the page. Several tests then move one bit or one field through the
 * columns, so an entry in kColumns has to agree with the printed page in position, width and
 * separator.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "busprobe.h"
#include "pages.h"
#include "page_text.h"
#include "register_block_fixture.h"
#include "vme_pages.h"

namespace {

using namespace vme_pages;
using Lines = std::vector<std::string>;

constexpr uint32_t kVicr = 0x440, kInten = 0x448, kInteo = 0x44C, kInts = 0x450, kIntm1 = 0x458,
                   kIntm2 = 0x45C;

// Columns in table order: the flag bit in inten/inteo/ints, where the
// routing field lies, the cell format of a flag row and the separator in
// front of a routing text.
struct Column {
    unsigned flag;
    uint32_t route_register;
    // Low end of a two-bit field; its value 0 to 3 selects INTA to INTD.
    unsigned route_lo;
    // Flag cells end with the bar, while routing texts have it in front, so the two kinds of row
    // need separate strings.
    const char *cell;
    const char *separator;
};
// In intm2 the field starts at twice the flag bit, so flag 13 has bits 27:26; in intm1 it starts
// at twice the distance from bit 16, so flag 25 has bits 19:18. The last cell has no bar, as no
// column follows it.
const Column kColumns[15] = {
    {25, kIntm1, 18, " %s|", ""},          {24, kIntm1, 16, "  %s|", "| "},
    {13, kIntm2, 26, "     %s|", "|    "}, {12, kIntm2, 24, "     %s|", "|    "},
    {11, kIntm2, 22, "   %s|", "|  "},     {10, kIntm2, 20, "    %s|", "|   "},
    {9, kIntm2, 18, "     %s|", "|    "},  {8, kIntm2, 16, "    %s|", "|   "},
    {7, kIntm2, 14, "  %s|", "| "},        {6, kIntm2, 12, "  %s|", "| "},
    {5, kIntm2, 10, "  %s|", "| "},        {4, kIntm2, 8, "  %s|", "| "},
    {3, kIntm2, 6, "  %s|", "| "},         {2, kIntm2, 4, "  %s|", "| "},
    {1, kIntm2, 2, "  %s", "| "},
};

// A flag row as the cell formats put it together; "Yes" where `set` holds
// the column's index.
std::string flag_row(const char *label, const std::vector<size_t> &set = {})
{
    std::string row = label;
    for (size_t i = 0; i < 15; ++i) {
        bool yes = std::find(set.begin(), set.end(), i) != set.end();
        char cell[16];
        // The blank in front of No keeps both texts three wide, so a row has the same length
        // whatever is set. The longest cell is nine characters and fits with its terminator.
        snprintf(cell, sizeof cell, kColumns[i].cell, yes ? "Yes" : " No");
        row += cell;
    }
    return row;
}

// Takes one name per column in table order; the loop reads lines[0] to lines[14], so the vector
// must hold 15 entries.
std::string route_row(const std::vector<const char *> &lines)
{
    std::string row = "Mapping:  ";
    for (size_t i = 0; i < 15; ++i)
        row += std::string(kColumns[i].separator) + lines[i];
    return row;
}

class InterruptPage : public RegisterBlockTest {
protected:
    std::string page() { return output_of(decirq); }
    Lines flag_rows() { return lines_after(page(), kFlagRule, 3); }
    // When the rule is absent, lines_after returns nothing and at(0) throws, which fails the test.
    std::string mapping_row() { return lines_after(page(), kRouteRule, 1).at(0); }
};

TEST_F(InterruptPage, AllRegistersZero)
{
    EXPECT_EQ(page(), vme_pages::kZeroInterruptPage);
}

TEST_F(InterruptPage, InterrupterFields)
{
    // IRQ1 is decoded from bits 27:26, IRQ2 from 25:24 and the vector from 7:0: 0x06007882 gives
    // 1, 2 and 0x82 = 130. Its bits 14:11 are all set, for level 7 and Yes. The last case sets the
    // bits outside 27:24 and 14:11, and of these only the vector shows.
    struct Case {
        uint32_t vicr;
        Lines lines;
    } cases[] = {
        {0x0d000000,
         {"Function of IRQ1:                         1.02 us clock",
          "Function of IRQ2:                         Pulse generator",
          "Level of outgoing interrupt:              0",
          "Outgoing interrupt has been acknowledged: No",
          "Outgoing Interrupt vector:                0"}},
        {0x06007882,
         {"Function of IRQ1:                         Pulse generator",
          "Function of IRQ2:                         Programmable clock",
          "Level of outgoing interrupt:              7",
          "Outgoing interrupt has been acknowledged: Yes",
          "Outgoing Interrupt vector:                130"}},
        {0xf0ff87ff,
         {"Function of IRQ1:                         Normal interrupts",
          "Function of IRQ2:                         Normal interrupts",
          "Level of outgoing interrupt:              0",
          "Outgoing interrupt has been acknowledged: No",
          "Outgoing Interrupt vector:                255"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vicr);
        set(kVicr, c.vicr);
        char heading[32];
        snprintf(heading, sizeof heading, "vicr (0x%08x):", c.vicr);
        EXPECT_EQ(lines_after(page(), heading, 5), c.lines);
    }
}

TEST_F(InterruptPage, RegisterValuesLine)
{
    set(kInten, 0x11111111);
    set(kInteo, 0x22222222);
    set(kInts, 0x33333333);
    set(kIntm1, 0x44444444);
    set(kIntm2, 0x55555555);
    EXPECT_EQ(count_lines_starting(page(),
                                   "inten = 0x11111111, inteo = 0x22222222, ints = 0x33333333, "
                                   "intm1 = 0x44444444, intm2 = 0x55555555"),
              1u);
}

// Each column's flag bit, alone in each of the three registers.
TEST_F(InterruptPage, EachFlagInItsColumn)
{
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        set(kInten, 1u << kColumns[i].flag);
        set(kInteo, 0);
        set(kInts, 0);
        // All three rows are compared here, so a flag of inten showing up under another register
        // would fail.
        EXPECT_EQ(flag_rows(), (Lines{flag_row("Enabled: ", {i}), flag_row("En. out: "),
                                      flag_row("Pending: ")}));
        set(kInten, 0);
        set(kInteo, 1u << kColumns[i].flag);
        EXPECT_EQ(flag_rows().at(1), flag_row("En. out: ", {i}));
        set(kInteo, 0);
        set(kInts, 1u << kColumns[i].flag);
        EXPECT_EQ(flag_rows().at(2), flag_row("Pending: ", {i}));
    }
}

TEST_F(InterruptPage, BitsOutsideTheColumnsShowNothing)
{
    // Bit 0 and bits 31:26, 23:14 belong to no source.
    const uint32_t outside = 0xfcffc001;
    set(kInten, outside);
    set(kInteo, outside);
    set(kInts, outside);
    EXPECT_EQ(flag_rows(),
              (Lines{flag_row("Enabled: "), flag_row("En. out: "), flag_row("Pending: ")}));
    set(kInts, ~outside);
    // ~outside is 0x03003ffe, bits 25:24 and 13:1, which are the 15 flags.
    std::vector<size_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    EXPECT_EQ(flag_rows().at(2), flag_row("Pending: ", all));
}

TEST_F(InterruptPage, EachRoutingFieldInItsColumn)
{
    const char *names[] = {"INTA", "INTB", "INTC", "INTD"};
    for (size_t i = 0; i < 15; ++i) {
        for (uint32_t line = 1; line < 4; ++line) {
            SCOPED_TRACE(testing::Message() << "column " << i << " line " << line);
            set(kIntm1, 0);
            set(kIntm2, 0);
            set(kColumns[i].route_register, line << kColumns[i].route_lo);
            std::vector<const char *> expected(15, "INTA");
            expected[i] = names[line];
            EXPECT_EQ(mapping_row(), route_row(expected));
        }
    }
}

TEST_F(InterruptPage, RoutingFieldsOfBothMapRegisters)
{
    std::vector<const char *> all_a(15, "INTA");
    // intm2 bits 1:0 belong to no column.
    set(kIntm2, 0x00000003);
    EXPECT_EQ(mapping_row(), route_row(all_a));
    // Only bits 19:16 of intm1 route anything.
    set(kIntm2, 0);
    set(kIntm1, 0xfff0ffff);
    EXPECT_EQ(mapping_row(), route_row(all_a));
    set(kIntm1, 0x00090000);  // 19:18 = 2, 17:16 = 1
    std::vector<const char *> dma = all_a;
    dma[0] = "INTC";
    dma[1] = "INTB";
    EXPECT_EQ(mapping_row(), route_row(dma));
    // intm1's fields do not leak into the intm2 columns and back.
    set(kIntm1, 0);
    set(kIntm2, 0x0ffffffc);
    // 0x0ffffffc fills the 13 fields in bits 27:2 with 3; the first two columns come from intm1,
    // which is 0.
    std::vector<const char *> all_d(15, "INTD");
    all_d[0] = all_d[1] = "INTA";
    EXPECT_EQ(mapping_row(), route_row(all_d));
}

TEST_F(InterruptPage, IrqmapdecodePrintsOneLineName)
{
    // Two bits count after the shift: 0x7 gives 3, INTD. 0xffffffff shifted by 31 leaves 1, INTB;
    // a sign-extending shift would give INTD.
    struct Case {
        unsigned value, shift;
        const char *text;
    } cases[] = {
        {0x0, 0, "INTA"},         {0x1, 0, "INTB"},         {0x2, 0, "INTC"},
        {0x7, 0, "INTD"},         {0x80000000, 30, "INTC"}, {0xc0000000, 30, "INTD"},
        {0xffffffff, 31, "INTB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shift);
        EXPECT_EQ(output_of([&] { irqmapdecode(c.value, c.shift); }), c.text);
    }
}

// Every row of both tables is as wide as its heading, with its column
// separators under those of the heading.
TEST_F(InterruptPage, RowsAlignWithTheirHeadings)
{
    auto separators = [](const std::string &line) {
        std::vector<size_t> at;
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == '|')
                at.push_back(i);
        return at;
    };
    ASSERT_EQ(kFlagHeading.size(), 111u);
    ASSERT_EQ(kRouteHeading.size(), 112u);
    for (uint32_t value : {0x00000000u, 0xffffffffu, 0x0a5a5a5au, 0x01002aaau}) {
        SCOPED_TRACE(value);
        for (uint32_t offset : {kInten, kInteo, kInts, kIntm1, kIntm2})
            set(offset, value);
        std::string out = page();
        Lines flags = lines_after(out, kFlagHeading, 4);
        // Without this check an empty result would skip the loop and pass.
        ASSERT_EQ(flags.size(), 4u);
        for (const std::string &row : flags) {
            EXPECT_EQ(row.size(), kFlagHeading.size()) << row;
            EXPECT_EQ(separators(row), separators(kFlagHeading)) << row;
        }
        Lines routes = lines_after(out, kRouteHeading, 2);
        ASSERT_EQ(routes.size(), 2u);
        for (const std::string &row : routes) {
            EXPECT_EQ(row.size(), kRouteHeading.size()) << row;
            EXPECT_EQ(separators(row), separators(kRouteHeading)) << row;
        }
    }
}

}  // namespace
