// The board of this process: the one already attached, the one named by
// the run's state file, or a private copy of the default board.
#include "session.h"

#include "state_file.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vbxsim {

namespace {

Description g_last;
bool g_loaded = false;

}  // namespace

const Description &last_description()
{
    if (!g_loaded) {
        std::string error;
        if (!parse_description(kDefaultBoardText, kDefaultBoardName, g_last, error)) {
            std::fprintf(stderr, "vbxsim: %s\n", error.c_str());
            std::abort();  // the built-in board is checked by the tests
        }
        g_loaded = true;
    }
    return g_last;
}

bool load_board(const Description &description, std::string &error)
{
    if (!create_board(description, "", error))
        return false;
    g_last = description;
    g_loaded = true;
    return true;
}

Board *ensure_board()
{
    static std::mutex once;
    std::lock_guard<std::mutex> lock(once);
    if (board())
        return board();
    std::string error;
    const char *state = getenv(kStateVariable);
    bool ok =
        state && *state ? attach_board(state, error) : create_board(last_description(), "", error);
    if (!ok) {
        std::fprintf(stderr, "vbxsim: %s\n", error.c_str());
        return nullptr;
    }
    return board();
}

}  // namespace vbxsim
