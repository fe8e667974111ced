// Board descriptions of the simulator: any text is either refused with a
// one-line reason naming the file, or read into a board. Such a board,
// printed as `vbxsim show` prints it and read back, must be the same board
// byte for byte (the memory contents aside, which no description holds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board.h"
#include "description.h"
#include "show.h"
#include "state_file.h"

namespace {

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "fuzz_board_description: %s\n", what.c_str());
    abort();
}

const char kName[] = "fuzz.toml";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    vbxsim::Description first;
    std::string error;
    if (!vbxsim::parse_description(text, kName, first, error)) {
        if (error.rfind(std::string(kName) + ":", 0) != 0 || error.find('\n') != std::string::npos)
            fail("a refusal that is not one line naming the file: " + error);
        return 0;
    }
    if (!vbxsim::create_board(first, "", error))
        fail("an accepted description gives no board: " + error);
    const std::string shown = vbxsim::show_board(*vbxsim::board());
    auto board = std::make_unique<vbxsim::Board>();
    std::memcpy(board.get(), vbxsim::board(), sizeof(vbxsim::Board));
    vbxsim::detach_board();

    vbxsim::Description again;
    if (!vbxsim::parse_description(shown, "shown.toml", again, error))
        fail("what show printed is refused: " + error + "\n" + shown);
    if (!vbxsim::create_board(again, "", error))
        fail("what show printed gives no board: " + error);
    // Each new board draws its own space of open-file numbers.
    board->file_space = vbxsim::board()->file_space;
    const bool same = std::memcmp(board.get(), vbxsim::board(), sizeof(vbxsim::Board)) == 0;
    const std::string shown_again = vbxsim::show_board(*vbxsim::board());
    vbxsim::detach_board();
    if (!same)
        fail("the board read back from show differs:\n" + shown + "\nread back as:\n" +
             shown_again);
    if (shown_again != shown)
        fail("show of the board read back differs:\n" + shown + "\nthen:\n" + shown_again);
    return 0;
}
