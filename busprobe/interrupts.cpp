// Interrupts: the VMEbus interrupter, then one table column per interrupt
// source of the bridge with its enable, enable-out and pending flags, and
// the PCI interrupt line each source is routed to. Reads only.
#include <array>
#include <cstdio>
#include <iterator>

#include "busprobe.h"
#include "decode.h"
#include "tsi148.h"

namespace {

// vicr
constexpr const char *kIrqFunction[] = {"Normal interrupts", "Pulse generator",
                                        "Programmable clock", "1.02 us clock"};
constexpr Field kIrqFunctions[] = {
    {"Function of IRQ1:                         ", 27, 26, texts(kIrqFunction)},
    {"Function of IRQ2:                         ", 25, 24, texts(kIrqFunction)},
};

// The interrupt sources in column order. Each has one flag bit in inten,
// inteo and ints, and a two-bit routing field: in intm1 for the DMA
// controllers, in intm2 for all others.
struct IrqSource {
    const char *name;
    unsigned flag;
    bool routed_by_intm1;
    unsigned route_shift;
};

constexpr IrqSource kSources[] = {
    {"DMA1", 25, true, 18},     {"DMA0", 24, true, 16},    {"PCI-ERR", 13, false, 26},
    {"VME-ERR", 12, false, 24}, {"VIEEN", 11, false, 22},  {"IACKEN", 10, false, 20},
    {"SYSFAIL", 9, false, 18},  {"ACFAIL", 8, false, 16},  {"VME7", 7, false, 14},
    {"VME6", 6, false, 12},     {"VME5", 5, false, 10},    {"VME4", 4, false, 8},
    {"VME3", 3, false, 6},      {"VME2", 2, false, 4},     {"VME1", 1, false, 2},
};

constexpr const char *kRouteName[] = {"INTA", "INTB", "INTC", "INTD"};

// Row labels: the flag table's are 9 characters wide, the routing table's 10.
constexpr int kFlagLabelWidth = 9;
constexpr int kRouteLabelWidth = 10;

// A column is as wide as its heading: the first heading stands right of
// the blanks above the row labels, every other one keeps a blank before it.
constexpr std::array<Column, std::size(kSources)> source_columns(int label_width)
{
    std::array<Column, std::size(kSources)> list{};
    for (size_t i = 0; i < list.size(); ++i) {
        int name = static_cast<int>(text_length(kSources[i].name));
        list[i] = Column{kSources[i].name, i == 0 ? label_width + name : name + 1};
    }
    return list;
}

constexpr auto kFlagColumns = source_columns(kFlagLabelWidth);
constexpr auto kRouteColumns = source_columns(kRouteLabelWidth);
constexpr Columns kFlagTable{kFlagColumns.data(), kFlagColumns.size()};
constexpr Columns kRouteTable{kRouteColumns.data(), kRouteColumns.size()};

// The row label shares the first column with that column's cell.
static_assert(kFlagColumns[0].width - kFlagLabelWidth >= int(widest(texts(kBlankNoYes))));
static_assert(kRouteColumns[0].width - kRouteLabelWidth >= int(widest(texts(kRouteName))));

const char *route_name(uint32_t value, uint32_t shift)
{
    return shift < 32 ? kRouteName[bits(value, shift + 1, shift)] : kRouteName[0];
}

// One row of a table: the row label, then the text of each source in column
// order. The label shares the first column with the first source's text.
template <typename TextOf>
void print_source_row(Columns table, int label_width, const char *label, TextOf text_of)
{
    TableRow row(table);
    row.cellf("%-*s%*s", label_width, label, table.list[0].width - label_width,
              text_of(kSources[0]));
    for (size_t i = 1; i < std::size(kSources); ++i)
        row.cell(text_of(kSources[i]));
}

void print_flag_row(const char *label, uint32_t flags)
{
    print_source_row(kFlagTable, kFlagLabelWidth, label,
                     [&](const IrqSource &source) { return kBlankNoYes[bit(flags, source.flag)]; });
}

void print_route_row(uint32_t intm1, uint32_t intm2)
{
    print_source_row(kRouteTable, kRouteLabelWidth, "Mapping: ", [&](const IrqSource &source) {
        return route_name(source.routed_by_intm1 ? intm1 : intm2, source.route_shift);
    });
}

}  // namespace

void irqmapdecode(unsigned int value, unsigned int shift)
{
    printf("%s", route_name(value, shift));
}

void decirq()
{
    printf("\n");
    rule('=', 73);

    uint32_t vicr = reg_read(tsi->vicr);
    printf("vicr (0x%08x):\n", vicr);
    print_fields(vicr, kIrqFunctions);
    printf("Level of outgoing interrupt:              %u\n", bits(vicr, 14, 12));
    printf("Outgoing interrupt has been acknowledged: %s\n", kNoYes[bit(vicr, 11)]);
    printf("Outgoing Interrupt vector:                %u\n", bits(vicr, 7, 0));

    uint32_t inten = reg_read(tsi->inten);
    uint32_t inteo = reg_read(tsi->inteo);
    uint32_t ints = reg_read(tsi->ints);
    uint32_t intm1 = reg_read(tsi->intm1);
    uint32_t intm2 = reg_read(tsi->intm2);
    printf("inten = 0x%08x, inteo = 0x%08x, ints = 0x%08x, intm1 = 0x%08x, intm2 = 0x%08x\n",
           inten, inteo, ints, intm1, intm2);

    printf("\n");
    print_table_head(kFlagTable);
    print_flag_row("Enabled: ", inten);
    print_flag_row("En. out: ", inteo);
    print_flag_row("Pending: ", ints);

    printf("\n");
    print_table_head(kRouteTable);
    print_route_row(intm1, intm2);
    rule('=', 73);
}
