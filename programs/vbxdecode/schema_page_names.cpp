// Writes vbxdecode's JSON Schema from its template, the page names filled
// in from the page registry, so that the schema names every page and no
// other:
//   vbxdecode_schema TEMPLATE OUTPUT
// The template holds the quoted placeholder "@PAGE_NAMES@" once, inside
// the list of page names.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "page_registry.h"

namespace {

constexpr const char kPlaceholder[] = "\"@PAGE_NAMES@\"";

std::string page_names()
{
    std::string names;
    for (const PageEntry &page : registered_pages())
        names += (names.empty() ? "\"" : ", \"") + std::string(page.key) + "\"";
    return names;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vbxdecode_schema TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    std::string schema = text.str();
    const size_t at = schema.find(kPlaceholder);
    if (!in || at == std::string::npos || schema.find(kPlaceholder, at + 1) != std::string::npos) {
        std::fprintf(stderr, "vbxdecode_schema: %s: no single %s\n", argv[1], kPlaceholder);
        return 1;
    }
    schema.replace(at, sizeof kPlaceholder - 1, page_names());
    std::ofstream out(argv[2], std::ios::trunc);
    out << schema;
    out.close();
    if (!out) {
        std::fprintf(stderr, "vbxdecode_schema: %s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
