/*
 * Cuts printed text into lines and finds lines by how they begin; both lines_after and
 * count_lines_starting work on the result of lines_of.
 */
#include "page_text.h"

#include <algorithm>
#include <sstream>

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line break adds no empty line, but an empty line in between is kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> lines_after(const std::string &text, const std::string &heading,
                                     size_t count)
{
    std::vector<std::string> all = lines_of(text);
    for (size_t i = 0; i < all.size(); ++i) {
        // rfind with position 0 matches at the start of the line only and does not search further.
        if (all[i].rfind(heading, 0) == 0) {
            size_t end = std::min(all.size(), i + 1 + count);
            return {all.begin() + i + 1, all.begin() + end};
        }
    }
    return {};
}

size_t count_lines_starting(const std::string &text, const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &line : lines_of(text))
        n += line.rfind(prefix, 0) == 0;
    return n;
}

std::string rule73() { return std::string(73, '=') + "\n"; }
