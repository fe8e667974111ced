// The simulator inside one process: which board it runs on and its trace.
#ifndef VBXSIM_SESSION_H
#define VBXSIM_SESSION_H

#include <string>

#include "board.h"
#include "description.h"

namespace vbxsim {

// Environment through which vbxsim hands the run's settings to the library.
constexpr const char kStateVariable[] = "VBXSIM_STATE";
constexpr const char kTraceVariable[] = "VBXSIM_TRACE";
constexpr const char kTraceRegistersVariable[] = "VBXSIM_TRACE_REGISTERS";  // "1": on

// The board of this process: the one already attached, else the state file
// named by VBXSIM_STATE, else a private copy of the default board. Null
// (after one message on standard error) when none can be had.
Board *ensure_board();

// Give the process a private board built from `description` (C API).
bool load_board(const Description &description, std::string &error);
// The description last loaded through load_board, or the default board.
const Description &last_description();

// Trace lines written by this process since the last trace_clear, which
// also starts keeping them (the C API's trace).
const std::string &trace_text();
void trace_clear();

}  // namespace vbxsim

#endif
