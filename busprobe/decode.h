// Building blocks of the register decoders: bit fields, tables of texts
// indexed by a field's value, and the rules that frame the pages.
#ifndef BUSPROBE_DECODE_H
#define BUSPROBE_DECODE_H

#include <cstddef>
#include <cstdint>

// Bits hi..lo of a register value, shifted down to bit 0.
constexpr uint32_t bits(uint32_t value, unsigned hi, unsigned lo)
{
    return (value >> lo) & (0xffffffffu >> (31 - (hi - lo)));
}

constexpr bool bit(uint32_t value, unsigned n) { return (value >> n) & 1u; }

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

// A decoded field: its label (padding included), its bit range, and the
// texts of its values. Printed as label, text, newline.
struct Field {
    const char *label;
    unsigned hi;
    unsigned lo;
    TextTable values;
};

void print_field(uint32_t value, const Field &field);

template <size_t N>
void print_fields(uint32_t value, const Field (&fields)[N])
{
    for (const Field &field : fields)
        print_field(value, field);
}

// Texts of a single flag bit.
inline constexpr const char *kNoYes[] = {"No", "Yes"};

// A line of `count` copies of `c`.
void rule(char c, int count);

#endif
