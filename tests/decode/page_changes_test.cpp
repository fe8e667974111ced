// What vbxdecode watch reports between two readings of a page, on pages
// built by hand: a changed field, bits that no field shows, a register or
// field that only one reading shows, and a value of several registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_changes.h"

namespace {

using vbxdecode::Change;

// A page with vmctrl (two fields over 14:12 and 1:0) and, when `held`, the
// registers and the address value that only a held capture shows.
DecodedPage reading(uint32_t vmctrl, bool held, uint64_t address = 0)
{
    DecodedPage page("misc", "Miscellaneous");
    const size_t reg = page.add_register("vmctrl", 0x234, false, vmctrl);
    // The text is worked out from the same bits that the mask covers: 0x120f has 1 in bits 14:12,
    // so "1 us", and 3 in bits 1:0. Its bits 2, 3 and 9 are set too but lie under neither field.
    page.cell_field(reg, "VMEbus time off", 0x7u << 12, std::to_string((vmctrl >> 12) & 7) + " us");
    page.cell_field(reg, "VMEbus request level", 0x3u, std::to_string(vmctrl & 3));
    if (held) {
        const size_t veat = page.add_register("veat", 0x268, false, 0x80000000u);
        // The register holds 0x80000000, so bit 30 is clear and the text "No" agrees with it. The
        // set bit 31 belongs to no field of this page.
        page.cell_field(veat, "Overflow", 1u << 30, "No");
        // Added without fields, so a difference here can only be reported for the register as a
        // whole.
        page.add_register("veal", 0x264, false, static_cast<uint32_t>(address));
        page.value("veau:veal", "VMEbus address", address,
                   format_text("0x%016llx", static_cast<unsigned long long>(address)));
    }
    return page;
}

// One line per change, so that a case can compare plain strings. The brackets stay empty for a
// change without a bit range, and " whole" marks one that stands for the entire register.
std::string describe(const Change &c)
{
    // A side that its reading does not show becomes "-", which keeps it apart from a shown value
    // of 0, as in "- => 0 No".
    auto side = [](const Change::Side &s) {
        return s.shown
                   ? format_text("%llu", static_cast<unsigned long long>(s.value)) + " " + s.text
                   : std::string("-");
    };
    return c.page + " " + c.reg + " " + c.label + " [" + c.bits + "]" +
           (c.whole_register ? " whole" : "") + ": " + side(c.old_side) + " => " + side(c.new_side);
}

std::vector<std::string> changes(const DecodedPage &before, const DecodedPage &after)
{
    std::vector<std::string> out;
    for (const Change &c : vbxdecode::page_changes(before, after))
        out.push_back(describe(c));
    return out;
}

TEST(PageChanges, FieldsRegistersAndValuesByWhatChanged)
{
    // From 0x120f to 0x320c the differing bits are 0x2003, all inside the two fields, so no
    // whole-register line is expected. From 0x120f to 0x121f only bit 4 differs, outside both, so
    // the register is reported whole. When veat appears, its field alone is listed, although bit
    // 31 is set as well.
    const struct {
        const char *what;
        DecodedPage before, after;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing", reading(0x120f, false), reading(0x120f, false), {}},
        {"two fields",
         reading(0x120f, false),
         reading(0x320c, false),
         {"misc vmctrl VMEbus time off [14:12]: 1 1 us => 3 3 us",
          "misc vmctrl VMEbus request level [1:0]: 3 3 => 0 0"}},
        {"bits no field shows",
         reading(0x120f, false),
         reading(0x121f, false),
         {"misc vmctrl value [] whole: 4623 0x0000120f => 4639 0x0000121f"}},
        {"a capture appears: its field, its register without fields, its value",
         reading(0x120f, false),
         reading(0x120f, true, 0x300024),
         {"misc veat Overflow [30]: - => 0 No", "misc veal value [] whole: - => 3145764 0x00300024",
          "misc veau:veal VMEbus address []: - => 3145764 0x0000000000300024"}},
        {"a capture goes",
         reading(0x120f, true, 0x300024),
         reading(0x120f, false),
         {"misc veat Overflow [30]: 0 No => -", "misc veal value [] whole: 3145764 0x00300024 => -",
          "misc veau:veal VMEbus address []: 3145764 0x0000000000300024 => -"}},
        {"a value changes",
         reading(0x120f, true, 0x300024),
         reading(0x120f, true, 0x300028),
         {"misc veal value [] whole: 3145764 0x00300024 => 3145768 0x00300028",
          "misc veau:veal VMEbus address []: 3145764 0x0000000000300024 => 3145768 "
          "0x0000000000300028"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing vectors also fixes the order and the number of the changes, so an extra or
        // repeated report fails the case.
        EXPECT_EQ(changes(c.before, c.after), c.expected);
    }
}

}  // namespace
