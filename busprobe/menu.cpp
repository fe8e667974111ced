// The round that every menu of the inspector runs before it acts on a
// choice.
#include <cstdint>
#include <cstdio>

#include "busprobe.h"
#include "kbdquery.h"

int menu_choice(const char *const *lines, size_t count, int last)
{
    putchar('\n');
    for (size_t i = 0; i < count; ++i)
        puts(lines[i]);
    printf("Your choice: ");
    fflush(stdout);  // the prompt has no line end
    return static_cast<int>(static_cast<uint32_t>(getdecd(last)));
}
