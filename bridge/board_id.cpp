/*
 * Locates the identification structure in a firmware window and turns it into a board type and
 * name. The offset from find_board_id() goes to read_board_id(), whose bytes board_type_of()
 * matches to the btype that board_name() takes. A result of -1 has to be handled before the second
 * step, which takes an unsigned offset.
 */
#include "board_id.h"

#include <cstring>

const unsigned char kBoardIdSignature[kBoardIdSignatureSize] = {'$', 'Z', 'I', 'V',
                                                                'O', 'Z', 'A', 'V'};

namespace {

struct SupportedBoard {
    BoardId id;
    int btype;
};

// All four bytes must match; the VO717 is known only in structure version 1.
constexpr SupportedBoard kSupportedBoards[] = {
    {{1, 2, 28, 0}, 1},  // VO717
    {{1, 2, 31, 0}, 2},  // VE917
    {{2, 2, 31, 0}, 2},  // VE917
};

// Board names by btype.
constexpr const char *kBoardNames[] = {nullptr, "VO717", "VE917"};

}  // namespace

long find_board_id(const unsigned char *window)
{
    for (unsigned int s = 0; s + kBoardIdSignatureSize <= kFirmwareSize; ++s)
        if (std::memcmp(window + s, kBoardIdSignature, kBoardIdSignatureSize) == 0)
            return s;
    return -1;
}

bool read_board_id(const unsigned char *window, unsigned int offset, BoardId &id)
{
    // Offset 0x1FFF4 is the last accepted; a signature found at 0x1FFF8 fits, but its four bytes
    // do not. `id` is then left untouched.
    if (offset + kBoardIdStructureSize > kFirmwareSize)
        return false;  // reading on would leave the mapping
    const unsigned char *bytes = window + offset + kBoardIdSignatureSize;
    id = BoardId{bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
}

int board_type_of(const BoardId &id)
{
    for (const SupportedBoard &board : kSupportedBoards)
        if (board.id.version == id.version && board.id.type == id.type && board.id.id0 == id.id0 &&
            board.id.id1 == id.id1)
            return board.btype;
    return 0;
}

const char *board_name(int btype)
{
    // Checked at both ends, so an unknown btype yields nullptr and not a read outside the table.
    return btype > 0 && btype < static_cast<int>(sizeof kBoardNames / sizeof kBoardNames[0])
               ? kBoardNames[btype]
               : nullptr;
}
