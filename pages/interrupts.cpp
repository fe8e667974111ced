// Interrupts: the VMEbus interrupter, then one table column per interrupt
// source of the bridge with its enable, enable-out and pending flags, and
// the PCI interrupt line each source is routed to. Reads only.
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

// vicr
constexpr const char *kIrqFunction[] = {"Normal interrupts", "Pulse generator",
                                        "Programmable clock", "1.02 us clock"};
constexpr Field kIrqFunctions[] = {
    {"Function of IRQ1:                         ", 27, 26, texts(kIrqFunction)},
    {"Function of IRQ2:                         ", 25, 24, texts(kIrqFunction)},
};
constexpr Field kAcknowledged = {"Outgoing interrupt has been acknowledged: ", 11, 11,
                                 texts(kNoYes)};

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
    {"DMA1", 25, true, 18},     {"DMA0", 24, true, 16},   {"PCI-ERR", 13, false, 26},
    {"VME-ERR", 12, false, 24}, {"VIEEN", 11, false, 22}, {"IACKEN", 10, false, 20},
    {"SYSFAIL", 9, false, 18},  {"ACFAIL", 8, false, 16}, {"VME7", 7, false, 14},
    {"VME6", 6, false, 12},     {"VME5", 5, false, 10},   {"VME4", 4, false, 8},
    {"VME3", 3, false, 6},      {"VME2", 2, false, 4},    {"VME1", 1, false, 2},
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
void add_source_row(DecodedPage &page, Columns table, int label_width, const char *label,
                    TextOf text_of)
{
    std::vector<std::string> cells;
    for (const IrqSource &source : kSources)
        cells.push_back(text_of(source));
    cells[0] = format_text("%-*s%*s", label_width, label, table.list[0].width - label_width,
                           cells[0].c_str());
    page.table_row(table, std::move(cells));
}

// Each source's flag in register `reg`, a field named after the source.
void add_flag_row(DecodedPage &page, const char *label, size_t reg)
{
    add_source_row(page, kFlagTable, kFlagLabelWidth, label, [&](const IrqSource &source) {
        return page.cell_field(reg, source.name, 1u << source.flag,
                               kBlankNoYes[bit(page.value_of(reg), source.flag)]);
    });
}

void add_route_row(DecodedPage &page, size_t intm1, size_t intm2)
{
    add_source_row(page, kRouteTable, kRouteLabelWidth, "Mapping: ", [&](const IrqSource &source) {
        const size_t reg = source.routed_by_intm1 ? intm1 : intm2;
        return page.cell_field(reg, source.name,
                               field_mask(source.route_shift + 1, source.route_shift),
                               route_name(page.value_of(reg), source.route_shift));
    });
}

}  // namespace

void irqmapdecode(unsigned int value, unsigned int shift)
{
    printf("%s", route_name(value, shift));
}

DecodedPage decode_interrupts()
{
    DecodedPage page("interrupts", "Interrupts: VMEbus interrupter, sources and their routing");
    page.blank();
    page.rule('=', kPageRuleWidth);

    const size_t vicr = page.read_with_heading(tsi->vicr);
    page.fields(vicr, kIrqFunctions);
    page.number(vicr, "Level of outgoing interrupt:              ", field_mask(14, 12));
    page.field(vicr, kAcknowledged);
    page.number(vicr, "Outgoing Interrupt vector:                ", field_mask(7, 0));

    const size_t inten = page.read(tsi->inten);
    const size_t inteo = page.read(tsi->inteo);
    const size_t ints = page.read(tsi->ints);
    const size_t intm1 = page.read(tsi->intm1);
    const size_t intm2 = page.read(tsi->intm2);
    page.text_printf(
        "inten = 0x%08x, inteo = 0x%08x, ints = 0x%08x, intm1 = 0x%08x, intm2 = 0x%08x",
        page.value_of(inten), page.value_of(inteo), page.value_of(ints), page.value_of(intm1),
        page.value_of(intm2));

    page.blank();
    page.table_head(kFlagTable);
    add_flag_row(page, "Enabled: ", inten);
    add_flag_row(page, "En. out: ", inteo);
    add_flag_row(page, "Pending: ", ints);

    page.blank();
    page.table_head(kRouteTable);
    add_route_row(page, intm1, intm2);
    page.rule('=', kPageRuleWidth);
    return page;
}
