// The VME submenu and its help page.
#include <cstdio>

#include "busprobe.h"
#include "decode.h"

namespace {

constexpr const char *kTerminalNote[] = {
    "Some functions in this menu require more than 80 characters per",
    "line to display the full information. It is therefore recommended",
    "to use the 132 characters/line mode of your vt100 terminal.",
    "To set a FALCO to 132 characters/line type 'setUp' followed",
    "by 'F10' and then edit the third item of the first line.",
};

// Column headings of the outbound table, then those of the inbound table.
struct Abbreviation {
    const char *name;
    const char *meaning;
};

constexpr Abbreviation kLegend[] = {
    {"EN", "Map decoder enabled"},
    {"MRPFD", "Memory read prefetch"},
    {"PFS", "Prefetch size"},
    {"2eSST", "2 edge source synchronous transfer"},
    {"TM", "Transfer mode"},
    {"DBW", "Data bus (VMEbus) width"},
    {"SUP", "Supervisor more"},
    {"PGM", "Program mode"},
    {"AM", "Address modifier"},
    {"OTBS", "2eSST broadcast mask"},
    {"TH", "Prefetch threshold"},
    {"VFS", "virtual FIFO size"},
    {"2eSST_SP", "2eSST speed"},
    {"BCAST", "2eSST broadcast"},
    {"2eVME", "2 edge VMEbus block transfers"},
    {"MBLT", "Multiplexed (D64) block transfer"},
    {"BLT", "(D32) block transfer"},
    {"A-SP", "Address space"},
    {"SUP", "Supervisor AM code"},
    {"USR", "User AM code"},
    {"PGM", "Program AM code"},
    {"DTA", "Data AM code"},
};

// Names are padded to this width, so that every "=" stands in column 10.
constexpr int kLegendNameWidth = 8;

template <size_t N>
void print_lines(const char *const (&lines)[N])
{
    for (const char *line : lines)
        puts(line);
}

}  // namespace

int vmehelp()
{
    putchar('\n');
    rule('=', kPageRuleWidth);
    print_lines(kTerminalNote);
    puts("");
    puts("Display formats");
    puts("Addresses are in Hex.");
    puts("");
    puts("Abbreviations used:");
    for (const Abbreviation &entry : kLegend)
        printf("%-*s = %s\n", kLegendNameWidth, entry.name, entry.meaning);
    puts("For further help contact the VME support group of your laboratory.");
    rule('=', kPageRuleWidth);
    putchar('\n');
    return 0;
}

void vmemenu()
{
    static int fun;
    fun = 1;  // a new visit starts at the help page
    // The help page and the editor of window 0 beside the registry's pages.
    run_menu(menu_items(PageMenu::kVme, {{1, "Help", [] { vmehelp(); }, nullptr},
                                         {9, "Modify master map 1", setmmap, nullptr}}),
             "Main menu", fun);
}
