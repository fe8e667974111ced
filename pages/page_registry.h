// The one list of the read-only pages: each page's key, title, place in
// busprobe's menus and decoder. busprobe's menus offer the pages from it,
// vbxdecode names, lists and reads them from it in its order, and the JSON
// schema's page names are checked against it. A new page is one row here
// and its decoder.
#ifndef PAGES_PAGE_REGISTRY_H
#define PAGES_PAGE_REGISTRY_H

#include <cstddef>
#include <string>

#include "decoded_page.h"
#include "pages.h"

// busprobe's menus that offer pages.
enum class PageMenu { kMain, kPci, kVme };

struct PageEntry {
    const char *key;        // vbxdecode's page name and the document's member
    const char *title;      // what the page shows
    const char *summary;    // its line in vbxdecode --page list
    PageMenu menu;          // where busprobe offers it,
    int choice;             // under this number,
    const char *menu_text;  // with this text
    PageDecoder decode;
};

// A submenu's option in the main menu.
struct SubmenuEntry {
    PageMenu menu;
    int choice;
    const char *menu_text;
};

template <typename T>
struct Rows {
    const T *first;
    size_t count;
    const T *begin() const { return first; }
    const T *end() const { return first + count; }
};

// Every page, in the order of busprobe's menus (vbxdecode's default order).
Rows<PageEntry> registered_pages();
Rows<SubmenuEntry> submenus();

// The page of that key, or of that decoder; nullptr when none is.
const PageEntry *page_named(const std::string &key);
const PageEntry *page_decoded_by(PageDecoder decode);

// Where busprobe offers the page, as the choices typed from the main menu:
// "3, then 1" for a page of a submenu, "4" for one of the main menu.
std::string menu_path(const PageEntry &page);

// The page, decoded.
DecodedPage decode_page(const PageEntry &page, PageMode mode);

#endif
