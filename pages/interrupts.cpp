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
    {"Function of IRQ1", kVicrIrq1FunctionMask, texts(kIrqFunction)},
    {"Function of IRQ2", kVicrIrq2FunctionMask, texts(kIrqFunction)},
};
constexpr Field kAcknowledged = {"Outgoing interrupt has been acknowledged", kVicrAcknowledged,
                                 texts(kNoYes)};

// The interrupt sources in column order. Each has one flag bit in inten,
// inteo and ints, and a two-bit routing field: in intm1 for the DMA
// controllers, in intm2 for all others.
struct IrqSource {
    const char *name;
    uint32_t flag;
    bool routed_by_intm1;
    uint32_t route;
};

constexpr IrqSource kSources[] = {
    {"DMA1", kIntDma1, true, kIntm1Dma1Mask},
    {"DMA0", kIntDma0, true, kIntm1Dma0Mask},
    {"PCI-ERR", kIntPciError, false, kIntm2PciErrorMask},
    {"VME-ERR", kIntVmeError, false, kIntm2VmeErrorMask},
    {"VIEEN", kIntVie, false, kIntm2VieMask},
    {"IACKEN", kIntIack, false, kIntm2IackMask},
    {"SYSFAIL", kIntSysfail, false, kIntm2SysfailMask},
    {"ACFAIL", kIntAcfail, false, kIntm2AcfailMask},
    {"VME7", int_vme_irq(7), false, intm2_vme_irq_mask(7)},
    {"VME6", int_vme_irq(6), false, intm2_vme_irq_mask(6)},
    {"VME5", int_vme_irq(5), false, intm2_vme_irq_mask(5)},
    {"VME4", int_vme_irq(4), false, intm2_vme_irq_mask(4)},
    {"VME3", int_vme_irq(3), false, intm2_vme_irq_mask(3)},
    {"VME2", int_vme_irq(2), false, intm2_vme_irq_mask(2)},
    {"VME1", int_vme_irq(1), false, intm2_vme_irq_mask(1)},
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
static_assert(kFlagColumns[0].width - kFlagLabelWidth >= int(widest(texts(kNoYes))));
static_assert(kRouteColumns[0].width - kRouteLabelWidth >= int(widest(texts(kRouteName))));

// The line a routing field under `mask` names.
const char *route_name(uint32_t value, uint32_t mask)
{
    return kRouteName[field_value(value, mask)];
}

// One row of a table: the row label, then the text of each source in column
// order. The label and its colon share the first column with the first
// source's text.
template <typename TextOf>
void add_source_row(DecodedPage &page, Columns table, int label_width, const char *label,
                    TextOf text_of)
{
    std::vector<std::string> cells;
    for (const IrqSource &source : kSources)
        cells.push_back(text_of(source));
    const std::string head = std::string(label) + ":";
    cells[0] = format_text("%-*s%*s", label_width, head.c_str(), table.list[0].width - label_width,
                           cells[0].c_str());
    page.table_row(table, std::move(cells));
}

// Each source's flag in register `reg`, a field named after the source.
void add_flag_row(DecodedPage &page, const char *label, size_t reg)
{
    add_source_row(page, kFlagTable, kFlagLabelWidth, label, [&](const IrqSource &source) {
        return page.cell_field(reg, source.name, source.flag,
                               kNoYes[field_value(page.value_of(reg), source.flag)]);
    });
}

void add_route_row(DecodedPage &page, size_t intm1, size_t intm2)
{
    add_source_row(page, kRouteTable, kRouteLabelWidth, "Mapping", [&](const IrqSource &source) {
        const size_t reg = source.routed_by_intm1 ? intm1 : intm2;
        return page.cell_field(reg, source.name, source.route,
                               route_name(page.value_of(reg), source.route));
    });
}

}  // namespace

void irqmapdecode(unsigned int value, unsigned int shift)
{
    // A shift past the word leaves no bits: line INTA.
    printf("%s", kRouteName[shift < 32 ? (value >> shift) & 3u : 0]);
}

void decode_interrupts(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kPageRuleWidth);

    const size_t vicr = page.read_with_heading(tsi->vicr);
    page.value_column(43);
    page.fields(vicr, kIrqFunctions);
    page.number(vicr, "Level of outgoing interrupt", kVicrLevelMask);
    page.field(vicr, kAcknowledged);
    page.number(vicr, "Outgoing Interrupt vector", kVicrVectorMask);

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
    add_flag_row(page, "Enabled", inten);
    add_flag_row(page, "En. out", inteo);
    add_flag_row(page, "Pending", ints);

    page.blank();
    page.table_head(kRouteTable);
    add_route_row(page, intm1, intm2);
    page.rule('=', kPageRuleWidth);
}
