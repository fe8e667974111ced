/*
 * Matches words of the command line for the callers that walk argv. Nothing is kept between calls,
 * and the returned option values point into argv itself.
 */
#include "command_line.h"

#include <cstring>

namespace vbxdecode {

const char *option_value(int argc, char **argv, int &i, const char *name, UsageError usage_error)
{
    // The '=' must follow the name directly, so "--pages=x" does not match "--page". "--page="
    // gives an empty string, not nullptr.
    const size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
        return argv[i] + length + 1;
    if (std::strcmp(argv[i], name) != 0)
        return nullptr;
    if (i + 1 >= argc) {
        usage_error(std::string(name) + " needs a value");
        return nullptr;
    }
    return argv[++i];
}

void add_named_page(std::vector<const PageEntry *> &pages, const char *name, UsageError usage_error)
{
    const PageEntry *page = page_named(name);
    if (!page) {
        usage_error(std::string("no page '") + name + "' (vbxdecode --page list names them)");
        return;
    }
    // Compares addresses, not names; the first mention fixes the page's place in the list.
    for (const PageEntry *p : pages)
        if (p == page)
            return;
    pages.push_back(page);
}

Format format_named(const char *name, UsageError usage_error)
{
    if (std::strcmp(name, "json") == 0)
        return Format::kJson;
    if (std::strcmp(name, "text") != 0)
        usage_error(std::string("no format '") + name + "' (text or json)");
    return Format::kText;
}

}  // namespace vbxdecode
