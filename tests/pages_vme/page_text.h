// Taking a printed page apart into lines, for checks of single blocks.
#ifndef VBX_TEST_PAGE_TEXT_H
#define VBX_TEST_PAGE_TEXT_H

#include <string>
#include <vector>

// The lines of `text`, without their line breaks.
std::vector<std::string> lines_of(const std::string &text);

// The `count` lines that follow the first line starting with `heading`;
// fewer when the text ends first, none when no line starts so.
std::vector<std::string> lines_after(const std::string &text, const std::string &heading,
                                     size_t count);

// How many lines of `text` start with `prefix`.
size_t count_lines_starting(const std::string &text, const std::string &prefix);

// A rule of 73 "=" and its line break.
std::string rule73();

#endif
