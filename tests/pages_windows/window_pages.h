// Fixed texts of the window tables, and the VME menu around them, for the
// tests of tests/pages_windows.
#ifndef VBX_TEST_WINDOW_PAGES_H
#define VBX_TEST_WINDOW_PAGES_H

#include <string>
#include <vector>

#include "page_text.h"
#include "startup_texts.h"

namespace window_pages {

const std::string kRule87(87, '=');

using startup::kVmeMenu;

const std::string kOutboundHeading =
    "LSI|                       VME address range|                       PCI address range|  EN|"
    " MRPFD|     PFS|     2eSST|        TM|       DBW|  SUP|  PGM|     AM|    OTBS";
const std::string kOutboundRule =
    "===|========================================|========================================|====|"
    "======|========|==========|==========|==========|=====|=====|=======|========";

const std::string kInboundHeading =
    "LSI|                      VME address range|                      PCI address range|  EN|"
    "    TH| VFS| 2eSST_SP| BCAST| 2eSST| 2eVME| MBLT| BLT| A-SP| SUP| USR| PGM| DTA";
const std::string kInboundRule =
    "===|=======================================|=======================================|====|"
    "======|====|=========|======|======|======|=====|====|=====|====|====|====|====";

// The row of a window whose registers are all 0.
inline std::string zero_outbound_row(int n)
{
    return "  " + std::to_string(n) +
           "| 0x0000000000000000 - 0x000000000000ffff| 0x0000000000000000 - 0x000000000000ffff|"
           "  No|    No| 2 lines|  160 MB/s|    single|    16 bit| User| Data|    A16| 0x00000\n";
}

inline std::string zero_inbound_row(int n)
{
    return "  " + std::to_string(n) +
           "|0x0000000000000000 - 0x0000000000000000|0x0000000000000000 - 0x0000000000000000|"
           "  No| empty|   0| 160 MB/s|    No|    No|    No|   No|  No|  A16|  No|  No|  No|  No\n";
}

// A whole table page from its eight rows (each ending with a line break).
inline std::string table_page(const std::string &heading, const std::string &column_rule,
                              const std::vector<std::string> &rows)
{
    std::string page = "\n" + kRule87 + "\n" + heading + "\n" + column_rule + "\n";
    for (const std::string &row : rows)
        page += row;
    return page + kRule87 + "\n";
}

}  // namespace window_pages

#endif
