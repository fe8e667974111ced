// The simulator inside one process: which board it runs on and its trace.
#ifndef VBXSIM_SESSION_H
#define VBXSIM_SESSION_H

#include <string>

#include "board.h"
#include "description.h"
#include "environment.h"

namespace vbxsim {

// The board of this process: the one already attached, else the state file
// named by VBXSIM_STATE, else a private copy of the default board. Null
// (after one message on standard error) when none can be had.
Board *ensure_board();

// Give the process a private board built from `description` (C API).
bool load_board(const Description &description, std::string &error);
// The description last loaded through load_board, or the default board.
const Description &last_description();

}  // namespace vbxsim

#endif
