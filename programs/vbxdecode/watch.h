// `vbxdecode watch`: the chosen pages read again and again, each field or
// value that changed since the last reading printed as one line (text) or
// one JSON object (JSON Lines), and with --release-captures each held
// VMEbus exception capture logged once and released.
#ifndef VBXDECODE_WATCH_H
#define VBXDECODE_WATCH_H

#include "json_output.h"

namespace vbxdecode {

// Opens the board as vbxdecode does, fills in `id` and says on standard
// error why when it cannot.
using BoardOpener = bool (*)(Identification &id);

// The whole subcommand: argv[1] is "watch". Returns the exit status.
int watch(int argc, char **argv, BoardOpener open_board);

extern const char kWatchUsage[];

}  // namespace vbxdecode

#endif
