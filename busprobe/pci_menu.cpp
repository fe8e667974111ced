// The PCI submenu: the bridge's PCI-side registers and its PCI error
// capture.
#include "busprobe.h"

namespace {

constexpr const char *kMenu[] = {
    "Select an option:",
    "   1 Decode PCI registers        2 Decode PCI error record",
    "   0 Main menu",
};

constexpr MenuAction kActions[] = {
    {1, pcidecode},
    {2, pcierror},
};

}  // namespace

void pcimenu()
{
    static int fun;
    fun = 1;  // every visit starts with the register page as the default
    run_menu(kMenu, kActions, fun);
}
