// `vbxdecode diff`: what differs between two documents, one line for each
// field, by page, register and label:
//
//   PAGE REGISTER LABEL: OLD -> NEW
//
// A register whose fields all agree but whose value does not, or that has
// no fields, shows as "PAGE REGISTER value: OLD -> NEW"; a field that one
// document does not show has "(not shown)" on that side, and a register or
// page that only one has a line of its own.
#ifndef VBXDECODE_DIFF_H
#define VBXDECODE_DIFF_H

#include <string>
#include <vector>

#include "document.h"

namespace vbxdecode {

// The lines, in the order of `a` and then of what only `b` has; none when
// the two show the same board. The names say which file has what.
std::vector<std::string> differences(const Document &a, const Document &b,
                                     const std::string &a_name, const std::string &b_name);

}  // namespace vbxdecode

#endif
