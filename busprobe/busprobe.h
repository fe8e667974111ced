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

// PCI submenu (pci.cpp).
void pcimenu();
void pcidecode();
void pcierror();

// Board control and status registers (board_registers.cpp). hwconf
// returns 0 when the page was printed, -1 when a port read failed.
int hwconf();
void togglesysreset();

// Register editor and self-addressing test (register_editor.cpp).
void setreg();
void selfaddr();

// VME submenu (vme_menu.cpp).
void vmemenu();
int vmehelp();

// Outbound and inbound window tables (windows.cpp).
void decmmap();
void decsmap();
// One table row from a window's registers (values after the byte-order rule).
void decminf(unsigned int window, unsigned int otsau, unsigned int otsal, unsigned int oteau,
             unsigned int oteal, unsigned int otofu, unsigned int otofl, unsigned int otbs,
             unsigned int otat);
void decsinf(unsigned int window, unsigned int itsau, unsigned int itsal, unsigned int iteau,
             unsigned int iteal, unsigned int itofu, unsigned int itofl, unsigned int itat);
void decmmapraw();
void setmmap();

// DMA controller 0 (dma.cpp).
void decdma();

// Interrupts (interrupts.cpp).
void decirq();
// Prints the PCI interrupt line ("INTA" to "INTD") that the two-bit routing
// field (value >> shift) & 3 names, without blanks or line break.
void irqmapdecode(unsigned int value, unsigned int shift);

// Miscellaneous VME registers (misc.cpp).
void decmisc();

// VMEbus exception capture (exception.cpp).
void decberr();

#endif
