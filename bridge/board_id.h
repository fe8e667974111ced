// The board identification structure in the firmware window, and the one
// rule by which every program finds it: the inspector, the simulator and
// vbxsnapshot all see the same structure.
#ifndef BRIDGE_BOARD_ID_H
#define BRIDGE_BOARD_ID_H

#include "board_constants.h"

// The structure: an eight-byte signature, then the four bytes of BoardId.
constexpr unsigned int kBoardIdSignatureSize = 8;
constexpr unsigned int kBoardIdStructureSize = kBoardIdSignatureSize + 4;  // offsets 0..11
extern const unsigned char kBoardIdSignature[kBoardIdSignatureSize];       // "$ZIVOZAV"

struct BoardId {
    unsigned char version;  // structure version
    unsigned char type;     // board type
    unsigned char id0;      // board id, first byte
    unsigned char id1;      // board id, second byte
};

// Offset of the first signature that lies wholly inside the window, or -1.
// The scan runs from offset 0 upwards and stops at the first match.
long find_board_id(const unsigned char *window);

// The four bytes after the signature at `offset`, when the window holds
// them all; false when the structure is cut off by the window's end.
bool read_board_id(const unsigned char *window, unsigned int offset, BoardId &id);

// btype of a supported board (1 VO717, 2 VE917), 0 for any other combination.
int board_type_of(const BoardId &id);

// "VO717" or "VE917" for btype 1 or 2, nullptr for 0.
const char *board_name(int btype);

#endif
