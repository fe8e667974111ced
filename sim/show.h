// The board's present state as a board description in canonical form.
#ifndef VBXSIM_SHOW_H
#define VBXSIM_SHOW_H

#include <string>

#include "board.h"

namespace vbxsim {

// What `vbxsim show` prints: every section, keys in ascending order.
std::string show_board(const Board &b);

}  // namespace vbxsim

#endif
