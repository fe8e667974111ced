/*
 * Prints one field's label and looked-up text, or a rule, to standard output.
 */
#include "decode.h"

#include <cstdio>

void print_field(uint32_t value, const Field &field)
{
    printf("%s%s\n", field.label, field.values[bits(value, field.hi, field.lo)]);
}

void rule(char c, int count)
{
    for (int i = 0; i < count; ++i)
        putchar(c);
    putchar('\n');
}
