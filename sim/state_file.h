// The state file of this process's board: making one from a description,
// attaching to one, leaving it.
#ifndef VBXSIM_STATE_FILE_H
#define VBXSIM_STATE_FILE_H

#include <string>

#include "board.h"

namespace vbxsim {

struct Description;

// The board this process is attached to, or nullptr.
Board *board();
// Descriptor of the attached state file (for mmap of its pages), or -1.
int state_fd();

// Build a board from a description into a new state file at `path` (an empty
// path: a private file, removed at once, that lives as long as this process
// holds it) and attach this process to it. On failure nothing is left behind
// and `error` says why.
bool create_board(const Description &description, const std::string &path, std::string &error);
// Attach to an existing state file; read-only for a look at it (show),
// which then works on a read-only file or file system too.
enum class Access { kReadWrite, kReadOnly };
bool attach_board(const std::string &path, std::string &error, Access access = Access::kReadWrite);
// Leave the attached board (unmaps it, closes the file).
void detach_board();

}  // namespace vbxsim

#endif
