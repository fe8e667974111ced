#include "decode.h"

#include <cassert>
#include <cstdio>

const char *field_text(uint32_t value, const Field &field)
{
    return field.values[field_value(value, field.mask)];
}

// `count` copies of `c`, without a line break: a whole rule, or one
// column's part of a table's column rule.
static void repeat(char c, int count)
{
    for (int i = 0; i < count; ++i)
        putchar(c);
}

void rule(char c, int count)
{
    repeat(c, count);
    putchar('\n');
}

void print_table_head(Columns columns)
{
    TableRow heading(columns);
    for (size_t i = 0; i < columns.count; ++i)
        heading.cell(columns.list[i].heading);
    for (size_t i = 0; i < columns.count; ++i) {
        repeat('=', columns.list[i].width);
        putchar(i + 1 < columns.count ? '|' : '\n');
    }
}

void TableRow::cell(const char *text)
{
    assert(next_ < columns_.count);
    const bool last = next_ + 1 == columns_.count;
    printf("%*s%c", columns_.list[next_].width, text, last ? '\n' : '|');
    ++next_;
}
