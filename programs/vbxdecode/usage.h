// What vbxdecode's two programs say alike: the program's name in messages,
// the usage, the exit statuses and a refused command line. The front
// program (main.cpp) answers --help, --version and diff; everything that
// reads the board is the board program's (board_main.cpp).
#ifndef VBXDECODE_USAGE_H
#define VBXDECODE_USAGE_H

#include <string>

namespace vbxdecode {

extern const char kProgram[];  // "vbxdecode", whichever program speaks
extern const char kUsage[];

constexpr int kDifferent = 1;  // diff found a difference
constexpr int kFailure = 2;

// "vbxdecode: WHAT" on standard error.
void complain(const std::string &what);

// `complain`, the usage and a hint on standard error, then status 2.
[[noreturn]] void usage_error(const std::string &what);

}  // namespace vbxdecode

#endif
