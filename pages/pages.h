// The page decoders: each reads its registers once, in the order its page
// shows them, and records what it read and made of them in a page that
// the page registry (page_registry.h) has named. busprobe's menus print the
// result with print_page; vbxdecode prints it as text or JSON.
#ifndef PAGES_PAGES_H
#define PAGES_PAGES_H

#include "decoded_page.h"

// How a page is read: from busprobe's menus a decoder may write what its
// page says it writes (the exception capture is re-armed); for vbxdecode
// it writes nothing.
enum class PageMode { kMenu, kReadOnly };

using PageDecoder = void (*)(DecodedPage &page, PageMode mode);

// Each page's decoder is decode_ and its registry key ("pci-error":
// decode_pci_error); the inspector's functions that print a page keep
// their own names (decberr prints the "exception" page).

void decode_pci(DecodedPage &page, PageMode mode);
void decode_pci_error(DecodedPage &page, PageMode mode);
// Ports; a failed read is the page's failure.
void decode_board_registers(DecodedPage &page, PageMode mode);
void decode_outbound(DecodedPage &page, PageMode mode);
void decode_outbound_raw(DecodedPage &page, PageMode mode);
void decode_inbound(DecodedPage &page, PageMode mode);
void decode_dma(DecodedPage &page, PageMode mode);
void decode_interrupts(DecodedPage &page, PageMode mode);
void decode_misc(DecodedPage &page, PageMode mode);
// A held capture is re-armed once it has been read, in kMenu only; read
// only, the page says that nothing was written.
void decode_exception(DecodedPage &page, PageMode mode);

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
