// The outbound (master) and inbound (slave) window tables: one row per
// window, every cell right-aligned under its column heading.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "decode.h"
#include "decoded_page.h"
#include "pages.h"
#include "tsi148.h"

namespace {

constexpr unsigned kWindows = kTsi148Windows;

constexpr uint64_t join(uint32_t upper, uint32_t lower)
{
    return (static_cast<uint64_t>(upper) << 32) | lower;
}

// An address range cell: first and last address, 16 hex digits each.
std::string address_range(uint64_t first, uint64_t last)
{
    return format_text("0x%016llx - 0x%016llx", static_cast<unsigned long long>(first),
                       static_cast<unsigned long long>(last));
}

// A table page: a blank line, the rule, the column headings, a row for each
// window from `add_row(page, n)`, the rule.
void window_table(DecodedPage &page, Columns table, void (*add_row)(DecodedPage &page, unsigned n))
{
    page.blank();
    page.rule('=', kTableRuleWidth);
    page.table_head(table);
    for (unsigned n = 0; n < kWindows; ++n)
        add_row(page, n);
    page.rule('=', kTableRuleWidth);
}

// Registers of window n handed over as values: recorded under their names,
// from `base`, in the order of the window's group.
size_t add_window_registers(DecodedPage &page, uint32_t base, unsigned n,
                            std::initializer_list<uint32_t> values)
{
    const size_t first = page.registers.size();
    uint32_t offset = base + kTsi148WindowStride * n;
    for (uint32_t value : values) {
        page.add_register(tsi148_register_name(offset), offset, false, value);
        offset += 4;
    }
    return first;
}

// Outbound windows ----------------------------------------------------------

constexpr Column kOutboundColumns[] = {
    {"LSI", 3},
    {"VME address range", 40},
    {"PCI address range", 40},
    {"EN", 4},
    {"MRPFD", 6},
    {"PFS", 8},
    {"2eSST", 10},
    {"TM", 10},
    {"DBW", 10},
    {"SUP", 5},
    {"PGM", 5},
    {"AM", 7},
    {"OTBS", 8},
};

constexpr const char *kPrefetchSize[] = {"2 lines", "4 lines", "8 lines", "16 lines"};
// 2eSST transfer rate, of outbound and inbound windows alike.
constexpr const char *k2eSSTRate[] = {"160 MB/s",  "267 MB/s",  "320 MB/s",  "undefined",
                                      "undefined", "undefined", "undefined", "undefined"};
constexpr const char *kTransferMode[] = {"single", "BLT",    "MBLT",      "2eVME",
                                         "2eSST",  "b-cast", "undefined", "undefined"};
constexpr const char *kDataWidth[] = {"16 bit", "32 bit", "undefined", "undefined"};
constexpr const char *kUserSup[] = {"User", "Sup."};
constexpr const char *kDataPrgm[] = {"Data", "Prgm"};
constexpr const char *kAddressModifier[] = {
    "A16",   "A24",   "A32",   "undef.", "A64",    "CR/CSR", "undef.", "undef.",
    "User1", "User2", "User3", "User4",  "undef.", "undef.", "undef.", "undef.",
};

// Fields of otat, in the order of their columns.
constexpr Field kOtatFields[] = {
    {"EN", kOtatEnable, texts(kNoYes)},
    {"MRPFD", kOtatPrefetchDisable, texts(kNoYes)},
    {"PFS", kOtatPrefetchSizeMask, texts(kPrefetchSize)},
    {"2eSST", kOtat2eSSTRateMask, texts(k2eSSTRate)},
    {"TM", kOtatTransferModeMask, texts(kTransferMode)},
    {"DBW", kOtatDataWidthMask, texts(kDataWidth)},
    {"SUP", kOtatSupervisor, texts(kUserSup)},
    {"PGM", kOtatProgram, texts(kDataPrgm)},
    {"AM", kOtatAmMask, texts(kAddressModifier)},
};

static_assert(widest(texts(kPrefetchSize)) <= 8);
static_assert(widest(texts(k2eSSTRate)) <= 10);
static_assert(widest(texts(kTransferMode)) <= 10);
static_assert(widest(texts(kDataWidth)) <= 10);
static_assert(widest(texts(kAddressModifier)) <= 7);

// The row of outbound window n from its eight registers, which are the
// page's registers from `first` on, in the order of Tsi148Outbound.
void outbound_row(DecodedPage &page, unsigned n, size_t first)
{
    const auto word = [&](size_t i) { return page.value_of(first + i); };
    // The granule's bits count as 0 in the start and the offset and as ones
    // in the end (the last byte of the window's last granule).
    const uint64_t pci_start = join(word(0), word(1) & ~kOutboundGranuleMask);
    const uint64_t pci_end = join(word(2), word(3) | kOutboundGranuleMask);
    const uint64_t offset = join(word(4), word(5) & ~kOutboundGranuleMask);
    // Unsigned arithmetic wraps modulo 2^64, so an offset with the top bit
    // set moves the window down.
    const uint64_t vme_start = pci_start + offset;
    const uint64_t vme_end = pci_end + offset;

    const size_t otbs = first + 6, otat = first + 7;
    std::vector<std::string> cells = {format_text("%u", n), address_range(vme_start, vme_end),
                                      address_range(pci_start, pci_end)};
    for (const Field &field : kOtatFields)
        cells.push_back(page.cell_field(otat, field));
    cells.push_back(page.cell_field(otbs, "OTBS", kOtbsSelectMask,
                                    format_text("0x%05x", field_value(word(6), kOtbsSelectMask))));
    page.table_row(columns(kOutboundColumns), std::move(cells));
    page.windows.push_back(
        {n, vme_start, vme_end, pci_start, pci_end, offset, page.registers[otat].name});
}

// Reads the eight registers of outbound window n into the page, one load
// each, in offset order; returns the index of the first.
size_t read_outbound_window(DecodedPage &page, unsigned n)
{
    const Tsi148Outbound &w = tsi->outbound[n];
    const size_t first = page.registers.size();
    for (const reg32 *reg :
         {&w.otsau, &w.otsal, &w.oteau, &w.oteal, &w.otofu, &w.otofl, &w.otbs, &w.otat})
        page.read(*reg);
    return first;
}

}  // namespace

void decminf(unsigned int window, unsigned int otsau, unsigned int otsal, unsigned int oteau,
             unsigned int oteal, unsigned int otofu, unsigned int otofl, unsigned int otbs,
             unsigned int otat)
{
    DecodedPage row("outbound", "Outbound window");
    outbound_row(row, window,
                 add_window_registers(row, kTsi148OutboundBase, window,
                                      {otsau, otsal, oteau, oteal, otofu, otofl, otbs, otat}));
    print_page(row);
}

void decode_outbound(DecodedPage &page, PageMode)
{
    window_table(page, columns(kOutboundColumns), [](DecodedPage &page, unsigned n) {
        outbound_row(page, n, read_outbound_window(page, n));
    });
}
namespace {

// Inbound windows -----------------------------------------------------------

constexpr Column kInboundColumns[] = {
    {"LSI", 3},
    {"VME address range", 39},
    {"PCI address range", 39},
    {"EN", 4},
    {"TH", 6},
    {"VFS", 4},
    {"2eSST_SP", 9},
    {"BCAST", 6},
    {"2eSST", 6},
    {"2eVME", 6},
    {"MBLT", 5},
    {"BLT", 4},
    {"A-SP", 5},
    {"SUP", 4},
    {"USR", 4},
    {"PGM", 4},
    {"DTA", 4},
};

constexpr const char *kThreshold[] = {"empty", "half"};
constexpr const char *kFifoSize[] = {"0", "1", "2", "3"};
constexpr const char *kAddressSpace[] = {"A16", "A24", "A32", "???", "A64", "???", "???", "???"};

// Fields of itat, in the order of their columns.
constexpr Field kItatFields[] = {
    {"EN", kItatEnable, texts(kNoYes)},
    {"TH", kItatThreshold, texts(kThreshold)},
    {"VFS", kItatFifoSizeMask, texts(kFifoSize)},
    {"2eSST_SP", kItat2eSSTRateMask, texts(k2eSSTRate)},
    {"BCAST", kItatBroadcast, texts(kNoYes)},
    {"2eSST", kItat2eSST, texts(kNoYes)},
    {"2eVME", kItat2eVME, texts(kNoYes)},
    {"MBLT", kItatMblt, texts(kNoYes)},
    {"BLT", kItatBlt, texts(kNoYes)},
    {"A-SP", kItatSpaceMask, texts(kAddressSpace)},
    {"SUP", kItatSupervisor, texts(kNoYes)},
    {"USR", kItatUser, texts(kNoYes)},
    {"PGM", kItatProgram, texts(kNoYes)},
    {"DTA", kItatData, texts(kNoYes)},
};

static_assert(widest(texts(k2eSSTRate)) <= 9);
static_assert(widest(texts(kAddressSpace)) <= 5);

// Which low address bits an inbound window of each address space decodes:
// the start and end keep the bits the space has, from its granule up; the
// offset keeps every bit from the granule up. A64 windows have the 64 KiB
// granule of A32; the undefined codes show the words as read.
struct InboundMasks {
    uint32_t start_end;
    uint32_t offset;
};

constexpr InboundMasks kInboundMasks[] = {
    {0x0000fff0u, 0xfffffff0u},  // 0 A16, 16 bytes
    {0x00fff000u, 0xfffff000u},  // 1 A24, 4 KiB
    {0xffff0000u, 0xffff0000u},  // 2 A32, 64 KiB
    {0xffffffffu, 0xffffffffu},  // 3 undefined
    {0xffff0000u, 0xffff0000u},  // 4 A64, 64 KiB
    {0xffffffffu, 0xffffffffu},  // 5 undefined
    {0xffffffffu, 0xffffffffu},  // 6 undefined
    {0xffffffffu, 0xffffffffu},  // 7 undefined
};

// The row of inbound window n from its seven registers, the page's
// registers from `first` on, in the order of Tsi148Inbound.
void inbound_row(DecodedPage &page, unsigned n, size_t first)
{
    const auto word = [&](size_t i) { return page.value_of(first + i); };
    const size_t itat = first + 6;
    const InboundMasks &mask = kInboundMasks[field_value(word(6), kItatSpaceMask)];
    const uint64_t vme_start = join(word(0), word(1) & mask.start_end);
    const uint64_t vme_end = join(word(2), word(3) & mask.start_end);
    // The low word of the offset is not sign-extended: only itofu makes an
    // offset negative.
    const uint64_t offset = join(word(4), word(5) & mask.offset);
    const uint64_t pci_start = vme_start + offset;
    const uint64_t pci_end = vme_end + offset;

    std::vector<std::string> cells = {format_text("%u", n), address_range(vme_start, vme_end),
                                      address_range(pci_start, pci_end)};
    for (const Field &field : kItatFields)
        cells.push_back(page.cell_field(itat, field));
    page.table_row(columns(kInboundColumns), std::move(cells));
    page.windows.push_back(
        {n, vme_start, vme_end, pci_start, pci_end, offset, page.registers[itat].name});
}

}  // namespace

void decsinf(unsigned int window, unsigned int itsau, unsigned int itsal, unsigned int iteau,
             unsigned int iteal, unsigned int itofu, unsigned int itofl, unsigned int itat)
{
    DecodedPage row("inbound", "Inbound window");
    inbound_row(row, window,
                add_window_registers(row, kTsi148InboundBase, window,
                                     {itsau, itsal, iteau, iteal, itofu, itofl, itat}));
    print_page(row);
}

void decode_inbound(DecodedPage &page, PageMode)
{
    window_table(page, columns(kInboundColumns), [](DecodedPage &page, unsigned n) {
        // One load each, in offset order, as for the outbound windows.
        const Tsi148Inbound &w = tsi->inbound[n];
        const size_t first = page.registers.size();
        for (const reg32 *reg :
             {&w.itsau, &w.itsal, &w.iteau, &w.iteal, &w.itofu, &w.itofl, &w.itat})
            page.read(*reg);
        inbound_row(page, n, first);
    });
}

// Outbound window raw values --------------------------------------------------

void decode_outbound_raw(DecodedPage &page, PageMode)
{
    page.blank();
    page.rule('=', kTableRuleWidth);
    for (unsigned n = 0; n < kWindows; ++n) {
        const size_t first = read_outbound_window(page, n);
        const auto word = [&](size_t i) { return page.value_of(first + i); };
        // No comma between oteal and otofu: the line is written so.
        page.text_printf(
            "Decoder %u: otsau = 0x%08x, otsal = 0x%08x, oteau = 0x%08x, oteal = 0x%08x "
            "otofu = 0x%08x, otofl = 0x%08x, otbs = 0x%08x, otat = 0x%08x",
            n, word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7));
    }
    page.rule('=', kTableRuleWidth);
}
