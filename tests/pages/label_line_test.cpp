// Field and value lines: the page holds bare labels, the text renderer adds
// the colon, pads up to the value column and aligns the value.
#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"
#include "decoded_page.h"

namespace {

// Indexed by the field's value, so bit 0 clear reads "Off" and bit 0 set reads "On".
constexpr const char *kOffOn[] = {"Off", "On"};
constexpr Field kMode = {"Mode", 1u << 0, texts(kOffOn)};
// Differs from kMode in nothing but the label ending, so the "no colon" case isolates who adds the
// colon.
constexpr Field kModeAsIs = {"Mode", 1u << 0, texts(kOffOn), LabelEnd::kAsIs};

TEST(LabelLine, ColonPaddingAndAlignmentComeFromTheRenderer)
{
    struct Case {
        const char *name;
        const Field &field;
        int column, value_width;
        const char *line;
    };
    // Columns count from 1. For column 10, "Mode:" and four blanks fill nine places and "On"
    // starts in the tenth. In the last case the value field covers columns 8 to 10, so the two
    // letters of "On" land in 9 and 10.
    const Case cases[] = {
        {"value in column 10", kMode, 10, 0, "Mode:    On\n"},
        {"no colon", kModeAsIs, 10, 0, "Mode     On\n"},
        {"right after the label", kMode, DecodedPage::kAfterLabel, 0, "Mode: On\n"},
        {"column inside the label keeps a blank", kMode, 4, 0, "Mode: On\n"},
        {"right-aligned in three", kMode, 8, 3, "Mode:   On\n"},
    };
    for (const Case &c : cases) {
        DecodedPage page("test", "test");
        const size_t reg = page.add_register("reg", 0x100, false, 1);
        page.value_column(c.column, c.value_width);
        page.field(reg, c.field);
        EXPECT_EQ(output_of([&] { print_page(page); }), c.line) << c.name;
        // Checked after printing: the stored label must still be bare, as the colon belongs to the
        // printed line alone.
        EXPECT_STREQ(page.registers[reg].fields[0].label, "Mode") << c.name;
        EXPECT_EQ(page.registers[reg].fields[0].text, "On") << c.name;
    }
}

TEST(LabelLine, EachLineKeepsTheColumnSetBeforeIt)
{
    DecodedPage page("test", "test");
    const size_t upper = page.add_register("hi", 0x100, false, 0x1);
    const size_t lower = page.add_register("lo", 0x104, false, 0x2);
    // Applies to the lines added after it. "Address:" takes eight places, so three blanks lead to
    // column 12.
    page.value_column(12);
    page.address(upper, lower, "Address");
    page.value_column(DecodedPage::kAfterLabel);
    page.number(lower, "Low", 0xFu);
    // Column 6 lies directly behind "Word:", yet one blank is kept. The value is wider than four
    // and is printed whole.
    page.value_column(6, 4);
    page.hex(upper, "Word", ~0u);
    EXPECT_EQ(output_of([&] { print_page(page); }), "Address:   0x0000000100000002\n"
                                                    "Low: 2\n"
                                                    "Word: 0x00000001\n");
    EXPECT_STREQ(page.values[0].label, "Address");
}

}  // namespace
