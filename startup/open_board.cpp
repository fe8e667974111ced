/*
 * Opens the board in a fixed order: the I/O library, the firmware window, the identification found
 * in it, then the VME library and the bridge's register block. Each step fills more of the
 * OpenedBoard and reports to the BoardOpening, whose answers can also let an unidentified board
 * pass or stop before the bridge. The first failure ends the sequence but releases nothing;
 * close_board does that from the flags set on the way.
 */
#include "open_board.h"

#include <cstddef>

#include "bit_field.h"
#include "io_vbx.h"
#include "vme_vbx.h"

namespace {

// An entry without a text belongs to a failed library call, which supplies a code; the entries
// with FailureCode::kNone carry their own text and are reported with code 0.
struct FailureEntry {
    OpenFailure failure;
    FailureCode code;
    const char *text;
};

constexpr FailureEntry kFailures[] = {
    {OpenFailure::kIoOpen, FailureCode::kIo, nullptr},
    {OpenFailure::kFirmwareMap, FailureCode::kIo, nullptr},
    {OpenFailure::kNoStructure, FailureCode::kNone, "Board Id structure not found !!"},
    // The window holds no bytes for the identification.
    {OpenFailure::kCutOff, FailureCode::kNone,
     "The Board Id structure is cut off by the end of the firmware window"},
    {OpenFailure::kUnsupported, FailureCode::kNone, "This type of DAD board is not supported"},
    {OpenFailure::kVmeOpen, FailureCode::kVme, nullptr},
    {OpenFailure::kBlockMap, FailureCode::kVme, nullptr},
};

const FailureEntry &entry_of(OpenFailure failure)
{
    for (const FailureEntry &entry : kFailures)
        if (entry.failure == failure)
            return entry;
    return kFailures[0];  // every failure has its entry
}

}  // namespace

FailureCode code_of(OpenFailure failure)
{
    return entry_of(failure).code;
}

const char *failure_text(OpenFailure failure)
{
    return entry_of(failure).text;
}

namespace {

// Returns false so that a step can report and leave in one statement; `board` holds whatever was
// filled in up to then.
bool stop(BoardOpening &opening, OpenFailure failure, unsigned int code, const OpenedBoard &board)
{
    opening.failed(failure, code, board);
    return false;
}

bool identify(BoardOpening &opening, OpenedBoard &board)
{
    unsigned long long window = 0;
    const unsigned int code = IO_PCIMemMap(kFirmwareBase, kFirmwareSize, &window);
    if (code != 0)
        return stop(opening, OpenFailure::kFirmwareMap, code, board);
    board.firmware = reinterpret_cast<const unsigned char *>(window);
    board.id_offset = find_board_id(board.firmware);
    // Must come before the cast to unsigned below, which would turn a negative offset into a huge
    // one.
    if (board.id_offset < 0)
        return stop(opening, OpenFailure::kNoStructure, 0, board);
    opening.found(board);
    board.id_complete =
        read_board_id(board.firmware, static_cast<unsigned int>(board.id_offset), board.id);
    // When any board is accepted, this returns true at once: type and name stay unset and
    // identified() is not called.
    if (!board.id_complete)
        return opening.any_board() || stop(opening, OpenFailure::kCutOff, 0, board);
    opening.identification(board);
    board.btype = board_type_of(board.id);
    if (board.btype == 0)
        return opening.any_board() || stop(opening, OpenFailure::kUnsupported, 0, board);
    board.name = board_name(board.btype);
    opening.identified(board);
    return true;
}

bool map_bridge(BoardOpening &opening, OpenedBoard &board)
{
    unsigned int code = VME_Open();
    if (code != 0)
        return stop(opening, OpenFailure::kVmeOpen, code, board);
    // Set before the mapping is tried, so that close_board also closes the library when the
    // mapping fails.
    board.vme_open = true;
    code = VME_Tsi148Map(&board.block_address);
    if (code != 0)
        return stop(opening, OpenFailure::kBlockMap, code, board);
    board.block = reinterpret_cast<Tsi148Registers *>(board.block_address);
    board.revision = field_value(tsi148_read(board.block, offsetof(Tsi148Registers, clas_revi)),
                                 kClasReviRevisionMask);
    // An unknown revision is only recorded; it does not fail the opening.
    board.revision_known = board.revision == kTsi148KnownRevision;
    return true;
}

}  // namespace

bool open_board(BoardOpening &opening, OpenedBoard &board)
{
    const unsigned int code = IO_Open();
    if (code != 0)
        return stop(opening, OpenFailure::kIoOpen, code, board);
    board.io_open = true;
    opening.searching();
    // The order matters: VME is not touched unless the identification passed and before_bridge
    // agreed. A refusal by before_bridge returns false without a call to failed().
    return identify(opening, board) && opening.before_bridge(board) && map_bridge(opening, board);
}

void close_board(OpenedBoard &board)
{
    // Closes in reverse order of opening. Clearing both flags afterwards makes a second call do
    // nothing.
    if (board.vme_open)
        VME_Close();
    if (board.io_open)
        IO_Close();
    board.vme_open = board.io_open = false;
}
