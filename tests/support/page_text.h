// Taking a printed page apart into lines, for checks of single blocks.
#ifndef VBX_TEST_PAGE_TEXT_H
#define VBX_TEST_PAGE_TEXT_H

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

// The lines of `text`, without their line breaks.
inline std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The `count` lines that follow the first line starting with `heading`;
// fewer when the text ends first, none when no line starts so.
inline std::vector<std::string> lines_after(const std::string &text, const std::string &heading,
                                            size_t count)
{
    const std::vector<std::string> all = lines_of(text);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].rfind(heading, 0) == 0) {
            const size_t end = std::min(all.size(), i + 1 + count);
            return {all.begin() + i + 1, all.begin() + end};
        }
    }
    return {};
}

// How many lines of `text` start with `prefix`.
inline size_t count_lines_starting(const std::string &text, const std::string &prefix)
{
    size_t n = 0;
    for (const std::string &line : lines_of(text))
        n += line.rfind(prefix, 0) == 0;
    return n;
}

// A rule of 73 "=" and its line break.
inline std::string rule73()
{
    return std::string(73, '=') + "\n";
}

#endif
