// The menus of the inspector: their lines made from their options, and
// their rounds.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "busprobe.h"
#include "kbdquery.h"

namespace {

// "   1 Help" and the blanks after it, so that the second option of a line
// starts in column 34.
constexpr int kFirstColumnWidth = 28;

std::string option_text(const MenuItem &item)
{
    return std::to_string(item.choice) + " " + item.text;
}

void run_item(const MenuItem &item)
{
    if (item.page)
        print_page(decode_page(*item.page, PageMode::kMenu));
    else
        item.run();
}

}  // namespace

std::vector<MenuItem> menu_items(PageMenu menu, std::vector<MenuItem> own)
{
    for (const PageEntry &page : registered_pages())
        if (page.menu == menu)
            own.push_back({page.choice, page.menu_text, nullptr, &page});
    std::stable_sort(own.begin(), own.end(),
                     [](const MenuItem &a, const MenuItem &b) { return a.choice < b.choice; });
    return own;
}

std::vector<std::string> menu_lines(const std::vector<MenuItem> &items, const char *leave)
{
    std::vector<std::string> lines = {"Select an option:"};
    for (size_t i = 0; i < items.size(); i += 2) {
        std::string line = "   " + option_text(items[i]);
        if (i + 1 < items.size()) {
            // A longer first option keeps one blank before the second.
            const size_t column = 5 + kFirstColumnWidth;
            line += std::string(line.size() < column ? column - line.size() : 1, ' ');
            line += option_text(items[i + 1]);
        }
        lines.push_back(line);
    }
    lines.push_back(std::string("   0 ") + leave);
    return lines;
}

int menu_choice(const std::vector<std::string> &lines, int last)
{
    for (;;) {
        putchar('\n');
        for (const std::string &line : lines)
            puts(line.c_str());
        printf("Your choice: ");
        fflush(stdout);  // the prompt has no line end
        const long long answer = getdecd(last);
        // A number beyond 32 bits is no choice: its low 32 bits could name
        // one (4294967301 would toggle SYSRESET). The round starts again,
        // after a word why, as for any other refused answer.
        if (answer >= INT32_MIN && answer <= INT32_MAX)
            return static_cast<int>(answer);
        puts("That number is out of range, please try again.");
    }
}

void run_menu(const std::vector<MenuItem> &items, const char *leave, int &last)
{
    const std::vector<std::string> lines = menu_lines(items, leave);
    for (;;) {
        last = menu_choice(lines, last);
        if (last == 0)
            return;
        for (const MenuItem &item : items)
            if (item.choice == last)
                run_item(item);
    }
}
