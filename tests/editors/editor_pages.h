// Fixed texts of the menus around the editors, and helpers to cut a page
// out of a run and to compare it line by line.
#ifndef VBX_TEST_EDITOR_PAGES_H
#define VBX_TEST_EDITOR_PAGES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_text.h"
#include "startup_texts.h"

namespace editor_pages {

const std::string kRule58(58, '=');
const std::string kRule87(87, '=');

// The menus around the editors, as busprobe's start-up tests know them.
inline const std::string &kMainMenu = startup::kMenu;
inline const std::string &kVmeMenu = startup::kVmeMenu;

// Expected lines; a line that ends in "..." stands for any line that
// begins with the text before it (the texts of the VME library's codes are
// that library's own, only the code in front of them is fixed).
inline void expect_lines(const std::string &text, const std::vector<std::string> &expected)
{
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), expected.size()) << "printed:\n" << text;
    const std::string any = "...";
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &want = expected[i];
        if (want.size() >= any.size() &&
            want.compare(want.size() - any.size(), any.size(), any) == 0)
            EXPECT_EQ(lines[i].substr(0, want.size() - any.size()),
                      want.substr(0, want.size() - any.size()))
                << "line " << i;
        else
            EXPECT_EQ(lines[i], want) << "line " << i;
    }
}

// The first line of an error code as VME_ErrorPrint shows it.
inline std::string error_line(unsigned int code)
{
    char head[64];
    snprintf(head, sizeof head, "error: 0x%-8x => major: ...", code);
    return head;
}

// The VMEbus requests of a trace, without the start-up ones that every run
// of busprobe makes (open and the register block mapping).
inline std::vector<std::string> vme_requests(const std::string &trace)
{
    std::vector<std::string> requests;
    for (const std::string &line : lines_of(trace))
        if (line.rfind("vme ", 0) == 0 && line.rfind("vme open ", 0) != 0 &&
            line.rfind("vme tsi148_map ", 0) != 0)
            requests.push_back(line);
    return requests;
}

}  // namespace editor_pages

#endif
