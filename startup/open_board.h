// Start-up of every program that reads the board: open the hardware-access
// library, find the board identification structure in the firmware window
// and name the board, open the VME library, map the bridge's register
// block and read the bridge's revision. The steps and their order live
// here; each program only words them, through a BoardOpening of its own.
#ifndef STARTUP_OPEN_BOARD_H
#define STARTUP_OPEN_BOARD_H

#include <cstdint>

#include "board_id.h"
#include "tsi148_registers.h"

// The step at which start-up stopped.
enum class OpenFailure {
    kIoOpen,       // IO_Open failed: a code of libio_vbx
    kFirmwareMap,  // IO_PCIMemMap of the firmware window failed: a code of libio_vbx
    kNoStructure,  // no signature lies wholly inside the window
    kCutOff,       // the structure runs past the window's end
    kUnsupported,  // the identification names no supported board
    kVmeOpen,      // VME_Open failed: a code of the VME library
    kBlockMap,     // VME_Tsi148Map failed: a code of the VME library
};

// Which library a failure's code comes from, if any.
enum class FailureCode { kNone, kIo, kVme };
FailureCode code_of(OpenFailure failure);
// The inspector's text of a failure without a code, nullptr for the others.
const char *failure_text(OpenFailure failure);

// What start-up found; each member is set once its step has been reached.
struct OpenedBoard {
    bool io_open = false;
    bool vme_open = false;
    const unsigned char *firmware = nullptr;  // the firmware window, mapped
    long id_offset = -1;                      // of the structure in the window
    bool id_complete = false;                 // its four identification bytes lie inside it
    BoardId id{};
    int btype = 0;               // 1 VO717, 2 VE917, 0 not supported
    const char *name = nullptr;  // "VO717" or "VE917"
    unsigned long long block_address = 0;
    Tsi148Registers *block = nullptr;
    uint32_t revision = 0;  // the bridge's
    bool revision_known = false;
};

// A program's wording of start-up: each hook runs when its step is done,
// and says nothing unless the program makes it.
class BoardOpening {
public:
    virtual ~BoardOpening() = default;
    // The hardware-access library is open; the firmware window comes next.
    virtual void searching() {}
    // A signature lies at board.id_offset.
    virtual void found(const OpenedBoard &) {}
    // The identification bytes are in board.id, before they are judged.
    virtual void identification(const OpenedBoard &) {}
    // A supported board: board.btype and board.name are set.
    virtual void identified(const OpenedBoard &) {}
    // Before the VME library is opened. False stops start-up: the hook has
    // said why, and failed() is not called.
    virtual bool before_bridge(OpenedBoard &) { return true; }
    // Start-up stops at `failure`; `code` is that of the library that
    // failed (see code_of), 0 where none did.
    virtual void failed(OpenFailure failure, unsigned int code, const OpenedBoard &board) = 0;
    // Whether a board that is not supported, or whose structure is cut off,
    // still goes on to the bridge.
    virtual bool any_board() const { return false; }
};

// Runs start-up; false when it stopped (board says how far it came).
// Nothing is released on the way: close_board does that for a program
// that must, the end of the process for the others.
bool open_board(BoardOpening &opening, OpenedBoard &board);

// Closes what open_board opened: the VME library, then the hardware-access
// library.
void close_board(OpenedBoard &board);

#endif
