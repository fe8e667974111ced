// `vbxdecode watch`: the chosen pages read again and again, each field or
// value that changed since the last reading printed as one line (text) or
// one JSON object (JSON Lines), and with --release-captures each held
// VMEbus exception capture logged once and released.
#ifndef VBXDECODE_WATCH_H
#define VBXDECODE_WATCH_H

#include <cstdint>
#include <string>
#include <vector>

#include "decoded_page.h"
#include "json_output.h"

namespace vbxdecode {

// Opens the board as vbxdecode does, fills in `id` and says on standard
// error why when it cannot.
using BoardOpener = bool (*)(Identification &id);

// The whole subcommand: argv[1] is "watch". Returns the exit status.
int watch(int argc, char **argv, BoardOpener open_board);

extern const char kWatchUsage[];

// One field or value that differs between two readings of a page. A side
// on which it is not shown has `shown` false.
struct Change {
    struct Side {
        bool shown = false;
        uint64_t value = 0;
        std::string text;
    };
    std::string page, reg;  // reg: the register, or the registers of a value
    std::string label;      // the field's or value's label; "value" for the
                            // register's value as a whole
    std::string bits;       // "31", "14:12"; empty for a value or a whole register
    bool whole_register = false;
    bool port = false;
    Side old_side, new_side;
};

// What changed from `before` to `after`, two readings of the same page, in
// the order of `after` and then of what only `before` showed.
std::vector<Change> page_changes(const DecodedPage &before, const DecodedPage &after);

}  // namespace vbxdecode

#endif
