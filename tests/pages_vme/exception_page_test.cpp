/*
 * Checks the page decberr prints about a captured VMEbus exception. The tests set veat, veau and
 * veal through the fixture, print the page and compare either its whole text or a block of lines
 * cut out with lines_after. Printing has a side effect: when bit 31 of veat is set, decberr also
 * writes that register, so a test has to set veat again before each page that should show a
 * capture.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "busprobe.h"
#include "page_text.h"
#include "register_block_fixture.h"
#include "vme_pages.h"

namespace {

using namespace vme_pages;
using Lines = std::vector<std::string>;

constexpr uint32_t kVeau = 0x260, kVeal = 0x264, kVeat = 0x268;

class ExceptionPage : public RegisterBlockTest {
protected:
    std::string page() { return output_of(decberr); }
};

TEST_F(ExceptionPage, NothingCapturedNothingWritten)
{
    // Bit 31 clear: whatever else veat holds, only the status is shown.
    for (uint32_t veat : {0x00000000u, 0x7fffffffu}) {
        SCOPED_TRACE(veat);
        set(kVeat, veat);
        set(kVeau, 0x11111111);
        // Taken before the page is printed; comparing raw values afterwards shows that nothing was
        // written, whatever the byte order.
        const uint32_t stored = raw(kVeat);
        char hex[16];
        snprintf(hex, sizeof hex, "%08x", veat);
        EXPECT_EQ(page(), no_error_page(hex));
        EXPECT_EQ(raw(kVeat), stored);
    }
}

TEST_F(ExceptionPage, CaptureShownThenRearmed)
{
    set(kVeat, 0x80000000);
    set(kVeau, 0x00000001);
    set(kVeal, 0x00000010);
    // veau supplies the upper and veal the lower half of the address: 0x1 and 0x10 join to
    // 0x0000000100000010.
    const std::string expected = "\n" + rule73() + kBerrNote +
                                 "veat (0x80000000):\n"
                                 "Exception status:           Error seen\n"
                                 "Overflow:                   No\n"
                                 "2e odd termination:         No\n"
                                 "2e slave termination:       No\n"
                                 "BERR:                       No\n"
                                 "LWORD:                      Not asserted\n"
                                 "WRITE:                      Not asserted\n"
                                 "IACK:                       Not asserted\n"
                                 "DS1:                        Not asserted\n"
                                 "DS0:                        Not asserted\n"
                                 "AM code:                    0\n"
                                 "XAM code:                   0\n"
                                 "VMEbus address:             0x0000000100000010\n" +
                                 rule73();
    EXPECT_EQ(page(), expected);
    // Bit 29 alone, byte-reversed on its way to the register.
    EXPECT_EQ(raw(kVeat), 0x00000020u);
    // The address registers are only read.
    EXPECT_EQ(raw(kVeau), 0x01000000u);
    EXPECT_EQ(raw(kVeal), 0x10000000u);

    // The block now holds what was written: bit 31 clear, nothing to show.
    EXPECT_EQ(page(), no_error_page("20000000"));
    EXPECT_EQ(raw(kVeat), 0x00000020u);
}

TEST_F(ExceptionPage, EveryFlagAtItsBit)
{
    // Rows stand in the order the page prints them, as the table also serves to build the expected
    // text.
    struct Case {
        unsigned bit;
        const char *label;
        const char *set_text;
        const char *clear_text;
    } cases[] = {
        {30, "Overflow:                   ", "Yes", "No"},
        {21, "2e odd termination:         ", "Yes", "No"},
        {20, "2e slave termination:       ", "Yes", "No"},
        {19, "BERR:                       ", "Yes", "No"},
        {18, "LWORD:                      ", "Asserted", "Not asserted"},
        {17, "WRITE:                      ", "Asserted", "Not asserted"},
        {16, "IACK:                       ", "Asserted", "Not asserted"},
        {15, "DS1:                        ", "Asserted", "Not asserted"},
        {14, "DS0:                        ", "Asserted", "Not asserted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bit);
        set(kVeat, 0x80000000u | (1u << c.bit));
        Lines expected;
        // Both loops refer to the same array, so the addresses match for one row alone, the one
        // whose bit is set; a loop variable taken by value would match none.
        for (const Case &line : cases)
            expected.push_back(std::string(line.label) +
                               (&line == &c ? line.set_text : line.clear_text));
        expected.push_back("AM code:                    0");
        expected.push_back("XAM code:                   0");
        // Nine flag rows and the two code rows make 11 lines.
        EXPECT_EQ(lines_after(page(), "Exception status:           Error seen", 11), expected);
    }
}

TEST_F(ExceptionPage, AmAndXamCodes)
{
    // The AM code lies in bits 13:8 and the XAM code in bits 7:0: 0x80000d21 gives 0x0d = 13 and
    // 0x21 = 33. With all bits set the AM code stops at 63, so bits 14 and 15 stay out of it.
    struct Case {
        uint32_t veat;
        const char *am;
        const char *xam;
    } cases[] = {
        {0x80003f00, "AM code:                    63", "XAM code:                   0"},
        {0x800000ff, "AM code:                    0", "XAM code:                   255"},
        {0x80000d21, "AM code:                    13", "XAM code:                   33"},
        {0xffffffff, "AM code:                    63", "XAM code:                   255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.veat);
        set(kVeat, c.veat);
        // The heading matches as a prefix, so the DS0 row is found whether it reads Asserted, as
        // for 0xffffffff, or not.
        EXPECT_EQ(lines_after(page(), "DS0:", 3),
                  (Lines{c.am, c.xam, "VMEbus address:             0x0000000000000000"}));
    }
}

}  // namespace
