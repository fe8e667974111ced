// Building blocks of the register decoders: bit fields, tables of texts
// indexed by a field's value, and the rules that frame the pages.
#ifndef PAGES_DECODE_H
#define PAGES_DECODE_H

#include <cstddef>
#include <cstdint>

#include "bit_field.h"

// Texts indexed by the value of a field; a table covers every value the
// field can take.
struct TextTable {
    const char *const *texts;
    size_t count;
    const char *operator[](uint32_t value) const
    {
        return value < count ? texts[value] : "undefined";
    }
};

template <size_t N>
constexpr TextTable texts(const char *const (&list)[N])
{
    return TextTable{list, N};
}

// Not constexpr and never defined: a Field whose table misses a value of
// its bits calls it, so such a Field does not compile (and a Field made at
// run time with one does not link). Make every Field a constant: one made
// at run time keeps the call in an unoptimised build and does not link
// there even when its table is complete.
void field_table_does_not_cover_every_value_of_its_bits();
// The same for a mask that is not one run of bits.
void field_mask_is_not_one_run_of_bits();

// How a label ends on the text page: with a colon, or (for the few that
// have none) as it stands.
enum class LabelEnd : uint8_t { kColon, kAsIs };

// A decoded field: its label (bare: the text page adds the colon and the
// padding), its bits as the mask the register's bit definitions name, and
// the texts of its values, one for each value the bits can hold (where a
// format prints "undefined" for a value, the table says so).
struct Field {
    const char *label;
    uint32_t mask;
    TextTable values;
    LabelEnd label_end;

    constexpr Field(const char *label, uint32_t mask, TextTable values,
                    LabelEnd label_end = LabelEnd::kColon)
        : label(label), mask(mask), values(values), label_end(label_end)
    {
        if (mask == 0 || field_mask(field_high_bit(mask), field_low_bit(mask)) != mask)
            field_mask_is_not_one_run_of_bits();
        else if (values.count != uint64_t{1} << (field_high_bit(mask) - field_low_bit(mask) + 1))
            field_table_does_not_cover_every_value_of_its_bits();
    }
};

// The text of a field of `value` from its table.
const char *field_text(uint32_t value, const Field &field);

// Length of a text, usable in constant expressions.
constexpr size_t text_length(const char *text)
{
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return n;
}

// Length of the longest text of a table, so that a decoder can check at
// compile time that its texts fit the column they are printed in.
constexpr size_t widest(const TextTable &table)
{
    size_t most = 0;
    for (size_t i = 0; i < table.count; ++i)
        if (text_length(table.texts[i]) > most)
            most = text_length(table.texts[i]);
    return most;
}

// A column of a wide table: its heading and its width in characters, the
// separator "|" not counted. Headings and cells are right-aligned in it.
struct Column {
    const char *heading;
    int width;
};

struct Columns {
    const Column *list;
    size_t count;
};

template <size_t N>
constexpr Columns columns(const Column (&list)[N])
{
    return Columns{list, N};
}

// The heading line of a table and its column rule of "=" characters.
void print_table_head(Columns columns);

// One row of a table, printed cell by cell from the first column on: each
// cell right-aligned in its column's width and followed by "|", the last
// one by the line end. Built from the same widths as the heading line, a
// row is as wide as it (as long as no text is wider than its column).
class TableRow {
public:
    explicit TableRow(Columns columns) : columns_(columns) {}
    void cell(const char *text);

private:
    Columns columns_;
    size_t next_ = 0;
};

// Texts of a single flag bit.
inline constexpr const char *kNoYes[] = {"No", "Yes"};
inline constexpr const char *kDisabledEnabled[] = {"Disabled", "Enabled"};

// A line of `count` copies of `c`.
void rule(char c, int count);

// Widths of the rules that frame the pages: most pages, the board's own
// register page and the register editor, the window tables.
constexpr int kPageRuleWidth = 73;
constexpr int kShortRuleWidth = 58;
constexpr int kTableRuleWidth = 87;

#endif
