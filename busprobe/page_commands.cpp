// The inspector's functions that print a page, each as its menu choice
// does: decoded as the menu reads it, printed as text.
#include "busprobe.h"

namespace {

DecodedPage menu_page(PageDecoder decode)
{
    const PageEntry *entry = page_decoded_by(decode);
    if (entry)
        return decode_page(*entry, PageMode::kMenu);
    // Every page of these functions is registered; without its row it is
    // still printed, only nameless.
    DecodedPage page("", "");
    decode(page, PageMode::kMenu);
    return page;
}

void print_menu_page(PageDecoder decode)
{
    print_page(menu_page(decode));
}

}  // namespace

void pcidecode()
{
    print_menu_page(decode_pci);
}

void pcierror()
{
    print_menu_page(decode_pci_error);
}

int hwconf()
{
    const DecodedPage page = menu_page(decode_board_registers);
    print_page(page);
    return page.failure != 0 ? -1 : 0;
}

void decmmap()
{
    print_menu_page(decode_outbound);
}

void decsmap()
{
    print_menu_page(decode_inbound);
}

void decmmapraw()
{
    print_menu_page(decode_outbound_raw);
}

void decdma()
{
    print_menu_page(decode_dma);
}

void decirq()
{
    print_menu_page(decode_interrupts);
}

void decmisc()
{
    print_menu_page(decode_misc);
}

void decberr()
{
    print_menu_page(decode_exception);
}
