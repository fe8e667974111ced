// Functions of the inspector, reached from its menus. None returns a value
// that a menu uses.
#ifndef BUSPROBE_BUSPROBE_H
#define BUSPROBE_BUSPROBE_H

#include <cstddef>

// Board type found at start-up: 0 not identified, 1 VO717, 2 VE917.
extern int btype;

// Main menu (busprobe.cpp).
int mainhelp();

// One round of any menu (menu.cpp): an empty line, the menu's lines, the
// prompt "Your choice: " and a decimal number read with `last` as the
// default. A number outside the 32-bit signed range is no choice: the
// round is made again.
int menu_choice(const char *const *lines, size_t count, int last);

// What a menu runs for one of its choices.
struct MenuAction {
    int choice;
    void (*run)();
};

// Runs a menu's rounds until the choice 0: each choice runs its action, a
// number that names none does nothing. `last` is the menu's own memory of
// the choice made last, offered as the default of the next round.
void run_menu(const char *const *lines, size_t line_count, const MenuAction *actions,
              size_t action_count, int &last);
template <size_t L, size_t A>
void run_menu(const char *const (&lines)[L], const MenuAction (&actions)[A], int &last)
{
    run_menu(lines, L, actions, A, last);
}

// The choices that print a page (page_commands.cpp), by submenu.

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
