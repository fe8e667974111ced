// The round that every menu of the inspector runs before it acts on a
// choice.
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
        // one (4294967301 would toggle SYSRESET). The round starts again.
        if (answer >= INT32_MIN && answer <= INT32_MAX)
            return static_cast<int>(answer);
    }
}
