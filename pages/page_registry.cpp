/*
 * Keeps the pages in a constant table and finds a row by linear search, by key or by decoder. The
 * pointers and row views handed out refer to static tables, so they stay valid for the whole run
 * and nobody frees them. A row then goes to decode_page, which runs its decoder, or to menu_path,
 * which matches it to a submenu through its menu value.
 */
#include "page_registry.h"

#include <iterator>

namespace {

// In the order of busprobe's menus: the PCI submenu, the main menu's own
// page, then the VME submenu.
constexpr PageEntry kPages[] = {
    {"pci", "PCI configuration and other PCI registers", "PCI configuration registers",
     PageMenu::kPci, 1, "Decode PCI registers", decode_pci},
    {"pci-error", "PCI error capture", "PCI error capture", PageMenu::kPci, 2,
     "Decode PCI error record", decode_pci_error},
    {"board-registers", "Board control and status registers",
     "the board's control and status registers", PageMenu::kMain, 4, "Show special registers",
     decode_board_registers},
    {"outbound", "Outbound (master) windows", "outbound (master) window table", PageMenu::kVme, 2,
     "Decode master mapping", decode_outbound},
    {"dma", "DMA controller 0", "DMA controller 0", PageMenu::kVme, 3, "Decode DMA registers",
     decode_dma},
    {"interrupts", "Interrupts: VMEbus interrupter, sources and their routing",
     "interrupter, interrupt sources and routing", PageMenu::kVme, 4, "Decode interrupt status",
     decode_interrupts},
    {"misc", "Miscellaneous VMEbus registers", "miscellaneous VMEbus registers", PageMenu::kVme, 5,
     "Decode misc. registers", decode_misc},
    {"exception", "VMEbus exception capture", "VMEbus exception capture, not re-armed",
     PageMenu::kVme, 6, "Decode BERR information", decode_exception},
    {"inbound", "Inbound (slave) windows", "inbound (slave) window table", PageMenu::kVme, 7,
     "Decode slave mapping", decode_inbound},
    {"outbound-raw", "Outbound (master) window registers as read",
     "outbound window registers as read", PageMenu::kVme, 8, "Master map raw register values",
     decode_outbound_raw},
};

// The main menu has no row here; menu_path relies on that to recognise a page reached directly.
constexpr SubmenuEntry kSubmenus[] = {
    {PageMenu::kVme, 2, "Decode VME registers"},
    {PageMenu::kPci, 3, "Decode PCI registers"},
};

}  // namespace

Rows<PageEntry> registered_pages()
{
    return {kPages, std::size(kPages)};
}

Rows<SubmenuEntry> submenus()
{
    return {kSubmenus, std::size(kSubmenus)};
}

const PageEntry *page_named(const std::string &key)
{
    // Comparing with a std::string compares characters, so the match is exact and case-sensitive.
    for (const PageEntry &page : kPages)
        if (key == page.key)
            return &page;
    return nullptr;
}

const PageEntry *page_decoded_by(PageDecoder decode)
{
    // Function addresses are compared; if two rows shared a decoder, the first would be returned.
    for (const PageEntry &page : kPages)
        if (page.decode == decode)
            return &page;
    return nullptr;
}

std::string menu_path(const PageEntry &page)
{
    // For the "dma" row, kVme matches the submenu with choice 2 and the page's own choice is 3,
    // giving "2, then 3".
    for (const SubmenuEntry &submenu : kSubmenus)
        if (submenu.menu == page.menu)
            return std::to_string(submenu.choice) + ", then " + std::to_string(page.choice);
    return std::to_string(page.choice);
}

DecodedPage decode_page(const PageEntry &entry, PageMode mode)
{
    // Key and title are set first because the decoder receives only the page and the mode, not the
    // entry.
    DecodedPage page(entry.key, entry.title);
    entry.decode(page, mode);
    return page;
}
