// The rounds of every menu of the inspector.
#include <cstdint>
#include <cstdio>

#include "busprobe.h"
#include "kbdquery.h"

int menu_choice(const char *const *lines, size_t count, int last)
{
    for (;;) {
        putchar('\n');
        for (size_t i = 0; i < count; ++i)
            puts(lines[i]);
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

void run_menu(const char *const *lines, size_t line_count, const MenuAction *actions,
              size_t action_count, int &last)
{
    for (;;) {
        last = menu_choice(lines, line_count, last);
        if (last == 0)
            return;
        for (size_t i = 0; i < action_count; ++i)
            if (actions[i].choice == last)
                actions[i].run();
    }
}
