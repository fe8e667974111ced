// The command-line words that vbxdecode and vbxdecode watch share: an
// option's value, a page named by --page, the output format of --format.
// A word that is wrong goes to the caller's `usage_error`, which prints the
// caller's own usage and ends the program.
#ifndef VBXDECODE_COMMAND_LINE_H
#define VBXDECODE_COMMAND_LINE_H

#include <string>
#include <vector>

#include "page_registry.h"

namespace vbxdecode {

enum class Format { kText, kJson };

using UsageError = void (*)(const std::string &what);  // does not return

// The value of an option given as "--name VALUE" or "--name=VALUE" at
// argv[i] (i then steps past a separate value); nullptr when argv[i] is not
// that option.
const char *option_value(int argc, char **argv, int &i, const char *name, UsageError usage_error);

// Adds the page that --page names to `pages`, once however often it is named.
void add_named_page(std::vector<const PageEntry *> &pages, const char *name,
                    UsageError usage_error);

// "text" or "json".
Format format_named(const char *name, UsageError usage_error);

}  // namespace vbxdecode

#endif
