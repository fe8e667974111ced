// The menu choices that print a page: each decodes its page and prints it
// as text.
#include "busprobe.h"
#include "pages.h"

void pcidecode()
{
    print_page(decode_pci_registers());
}

void pcierror()
{
    print_page(decode_pci_error());
}

int hwconf()
{
    const DecodedPage page = decode_board_registers();
    print_page(page);
    return page.failure != 0 ? -1 : 0;
}

void decmmap()
{
    print_page(decode_outbound());
}

void decsmap()
{
    print_page(decode_inbound());
}

void decmmapraw()
{
    print_page(decode_outbound_raw());
}

void decdma()
{
    print_page(decode_dma());
}

void decirq()
{
    print_page(decode_interrupts());
}

void decmisc()
{
    print_page(decode_misc());
}

void decberr()
{
    print_page(decode_exception(true));
}
