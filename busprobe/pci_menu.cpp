// The PCI submenu: the bridge's PCI-side registers and its PCI error
// capture, both pages of the page registry.
#include "busprobe.h"

void pcimenu()
{
    static int fun;
    fun = 1;  // every visit starts with the register page as the default
    run_menu(menu_items(PageMenu::kPci, {}), "Main menu", fun);
}
