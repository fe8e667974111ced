// The board identification structure in the firmware window, found the
// way busprobe finds it (and vbxsnapshot after it, so that a snapshot holds
// the very structure that the inspector reads).
#ifndef BUSPROBE_BOARD_ID_H
#define BUSPROBE_BOARD_ID_H

// The board firmware window, 128 KiB at physical 0xE0000.
constexpr unsigned long long kFirmwareBase = 0xE0000;
constexpr unsigned int kFirmwareSize = 0x20000;

// The structure: an eight-byte signature, then the four bytes of BoardId.
constexpr unsigned int kBoardIdSignatureSize = 8;
constexpr unsigned int kBoardIdStructureSize = kBoardIdSignatureSize + 4;  // offsets 0..11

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
