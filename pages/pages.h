// The page decoders: each reads its registers once, in the order its page
// shows them, and returns what it read and made of them. busprobe's menus
// print the result with print_page; vbxdecode prints it as text or JSON.
#ifndef PAGES_PAGES_H
#define PAGES_PAGES_H

#include "decoded_page.h"

DecodedPage decode_pci_registers();    // pcidecode
DecodedPage decode_pci_error();        // pcierror
DecodedPage decode_board_registers();  // hwconf (ports; a failed read is the page's failure)
DecodedPage decode_outbound();         // decmmap
DecodedPage decode_outbound_raw();     // decmmapraw
DecodedPage decode_inbound();          // decsmap
DecodedPage decode_dma();              // decdma
DecodedPage decode_interrupts();       // decirq
DecodedPage decode_misc();             // decmisc
// decberr: a held capture is re-armed once it has been read when `rearm`
// is set; without it nothing is written, and the page says so.
DecodedPage decode_exception(bool rearm);

// One table row from a window's registers (values after the byte-order
// rule), printed.
void decminf(unsigned int window, unsigned int otsau, unsigned int otsal, unsigned int oteau,
             unsigned int oteal, unsigned int otofu, unsigned int otofl, unsigned int otbs,
             unsigned int otat);
void decsinf(unsigned int window, unsigned int itsau, unsigned int itsal, unsigned int iteau,
             unsigned int iteal, unsigned int itofu, unsigned int itofl, unsigned int itat);
// Prints the PCI interrupt line ("INTA" to "INTD") that the two-bit routing
// field (value >> shift) & 3 names, without blanks or line break.
void irqmapdecode(unsigned int value, unsigned int shift);

#endif
