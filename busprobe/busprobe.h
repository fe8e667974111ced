// Functions of the inspector, reached from its menus. None returns a value
// that a menu uses.
#ifndef BUSPROBE_BUSPROBE_H
#define BUSPROBE_BUSPROBE_H

#include <cstddef>
#include <string>
#include <vector>

#include "page_registry.h"

// Board type found at start-up: 0 not identified, 1 VO717, 2 VE917.
extern int btype;

// Main menu (busprobe.cpp).
int mainhelp();

// One option of a menu: a function of the inspector's, or a page of the
// page registry, printed as the menu reads it.
struct MenuItem {
    int choice;
    const char *text;
    void (*run)();
    const PageEntry *page;
};

// The options of `menu`: its own, and the registry's pages offered there,
// in choice order (menu.cpp).
std::vector<MenuItem> menu_items(PageMenu menu, std::vector<MenuItem> own);

// A menu's lines: "Select an option:", the options two to a line (the
// second of a line in column 34), and "   0 " with `leave`.
std::vector<std::string> menu_lines(const std::vector<MenuItem> &items, const char *leave);

// One round of any menu: an empty line, the menu's lines, the prompt
// "Your choice: " and a decimal number read with `last` as the default. A
// number outside the 32-bit signed range is no choice: the round is made
// again.
int menu_choice(const std::vector<std::string> &lines, int last);

// Runs a menu's rounds until the choice 0: each choice runs its options, a
// number that names none does nothing. `last` is the menu's own memory of
// the choice made last, offered as the default of the next round.
void run_menu(const std::vector<MenuItem> &items, const char *leave, int &last);

// The functions that print a page as its menu choice does
// (page_commands.cpp), by submenu.

// PCI submenu (pci_menu.cpp).
void pcimenu();
void pcidecode();
void pcierror();

// Board control and status registers. hwconf returns 0 when the page was
// printed, -1 when a port read failed. togglesysreset (sysreset.cpp)
// turns over whether a VMEbus SYSRESET resets the board.
int hwconf();
void togglesysreset();

// Register editor and self-addressing test (register_editor.cpp).
void setreg();
void selfaddr();

// VME submenu (vme_menu.cpp).
void vmemenu();
int vmehelp();

// Outbound and inbound window tables.
void decmmap();
void decsmap();
void decmmapraw();
// The editor of outbound window 0 (window_editor.cpp).
void setmmap();

// DMA controller 0.
void decdma();

// Interrupts.
void decirq();

// Miscellaneous VME registers.
void decmisc();

// VMEbus exception capture.
void decberr();

#endif
