// Expected texts of busprobe's start-up and menus, and board descriptions
// for its end-to-end tests.
#ifndef VBX_TEST_BUSPROBE_STARTUP_TEXTS_H
#define VBX_TEST_BUSPROBE_STARTUP_TEXTS_H

#include <cstdio>
#include <string>

#include "simulated_board.h"

namespace startup {

// These texts are compared byte for byte, line breaks included.
inline const std::string kSearching = "Searching for Board Id Structure\n";
inline const std::string kNotFound = "Board Id structure not found !!\n";
inline const std::string kNotSupported = "This type of DAD board is not supported\n";
inline const std::string kCutOff =
    "Board ID table found\n"
    "The Board Id structure is cut off by the end of the firmware window\n";

// All three menus end in the same prompt without a line break, so waiting for "Your choice: "
// alone does not tell which menu is showing.
inline const std::string kMenu = "\n"
                                 "Select an option:\n"
                                 "   1 Help                        2 Decode VME registers\n"
                                 "   3 Decode PCI registers        4 Show special registers\n"
                                 "   5 Toggle SYSRESET bit         6 Modify a register\n"
                                 "   7 Test self addressing\n"
                                 "   0 Quit\n"
                                 "Your choice: ";

inline const std::string kPciMenu = "\n"
                                    "Select an option:\n"
                                    "   1 Decode PCI registers        2 Decode PCI error record\n"
                                    "   0 Main menu\n"
                                    "Your choice: ";

inline const std::string kVmeMenu =
    "\n"
    "Select an option:\n"
    "   1 Help                        2 Decode master mapping\n"
    "   3 Decode DMA registers        4 Decode interrupt status\n"
    "   5 Decode misc. registers      6 Decode BERR information\n"
    "   7 Decode slave mapping        8 Master map raw register values\n"
    "   9 Modify master map 1\n"
    "   0 Main menu\n"
    "Your choice: ";

// What follows the first main menu: the part of a run that the menu choices
// decide.
inline std::string after_first_menu(const RunResult &run)
{
    // Later menus stay in the result. Without a menu the whole output comes back inside a message,
    // so that a failed comparison shows what was printed.
    const size_t at = run.out.find(kMenu);
    return at == std::string::npos ? "(no main menu in: " + run.out + ")"
                                   : run.out.substr(at + kMenu.size());
}

inline const std::string kHelp =
    "\n" + std::string(73, '=') + "\n" +
    "For further help contact the VME support group of your laboratory.\n" + std::string(73, '=') +
    "\n\n";

// Two digits for each character, in the form patch_at() takes; the digits from id_hex() can be
// joined on directly.
inline const char kSignatureHex[] = "245A49564F5A4156";  // "$ZIVOZAV"

// Members stand in the order of the description's `id` list, so {1, 2, 31, 0} reads as version 1,
// type 2 and board id 31,0.
struct Id {
    int version, type, id0, id1;
};

inline std::string identification(Id id)
{
    return "Board ID table found\n"
           "Board Id Structure Version:" +
           std::to_string(id.version) + "\n" + "Board Type:" + std::to_string(id.type) + "\n" +
           "Board Id:" + std::to_string(id.id0) + "," + std::to_string(id.id1) + "\n";
}

inline std::string banner(const std::string &board)
{
    // The rule is 39 characters long whatever the length of the board's name.
    return "\n\n\nThis is BUSPROBE for a " + board + "\n" + std::string(39, '=') + "\n";
}

inline std::string hex(unsigned value)
{
    // Lower case without padding: 4096 gives "0x1000" and 0 gives "0x0".
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Description lines of [firmware]: the structure where the simulator puts it.
inline std::string structure_at(unsigned offset, Id id)
{
    // Offset 0x1000 with kVE917 gives the lines "id_offset = 0x1000" and "id = [1, 2, 31, 0]".
    return "id_offset = " + hex(offset) + "\nid = [" + std::to_string(id.version) + ", " +
           std::to_string(id.type) + ", " + std::to_string(id.id0) + ", " + std::to_string(id.id1) +
           "]\n";
}

// The four identification bytes in hex, as in a firmware patch.
inline std::string id_hex(Id id)
{
    char text[16];
    // kVE917 gives "01021F00". Each value must lie in 0 to 255: a larger one takes more than two
    // digits and shifts the bytes after it.
    snprintf(text, sizeof text, "%02X%02X%02X%02X", id.version, id.type, id.id0, id.id1);
    return text;
}

// A description line of [firmware] that puts raw bytes at `offset`.
inline std::string patch_at(unsigned offset, const std::string &bytes_hex)
{
    // Writes the whole `patches` key, which TOML allows once in a table, so two results cannot be
    // joined in one [firmware] section.
    return "patches = [ { offset = " + hex(offset) + ", hex = \"" + bytes_hex + "\" } ]\n";
}

// A board with the given [firmware] lines, its bridge at revision `revision`.
inline std::string board_with(const std::string &firmware, unsigned revision = 1,
                              const std::string &more = "")
{
    // Revision 1 turns the last register into 0x6800001. `more` follows while [tsi148] is still
    // open, so it can add register lines directly or begin another section.
    return "[firmware]\n" + firmware +
           "\n[tsi148]\n"
           "0x000 = 0x014810e3\n"
           "0x004 = 0x02b00146\n"
           "0x008 = " +
           hex(0x06800000 | revision) + "\n" + more;
}

inline const Id kVE917 = {1, 2, 31, 0};

// Put together from kSearching and kVE917 during start-up, so both must stay defined above it. The
// first menu is not part of it.
inline const std::string kStarted = kSearching + identification(kVE917) + banner("VE917");

}  // namespace startup

#endif
