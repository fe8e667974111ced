/*
 * Checks the page decmisc prints about the bridge's control, status and base address registers.
 * The tests load registers through the fixture, print the page and mostly pick out the lines below
 * a register's heading with lines_after. One test fills the fields of many registers at once;
 * others run fields through their codes or set flags which that test leaves clear. Headings
 * contain the register value, so a search for the full heading also checks the value, while one
 * such as "vstat (" leaves it open.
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

constexpr uint32_t kVmctrl = 0x234, kVctrl = 0x238, kVstat = 0x23C, kVmefl = 0x250, kGbau = 0x400,
                   kGbal = 0x404, kGcsrat = 0x408, kCrat = 0x420, kDeviVeni2 = 0x600,
                   kGctrl = 0x604, kCsrbcr = 0xFF4, kCsrbsr = 0xFF8, kCbar = 0xFFC;

class MiscPage : public RegisterBlockTest {
protected:
    std::string page() { return output_of(decmisc); }
};

TEST_F(MiscPage, AllRegistersZero)
{
    EXPECT_EQ(page(), vme_pages::kZeroMiscPage);
}

// One value per register with a distinct code in every field, so that a
// field read from the wrong bits shows.
TEST_F(MiscPage, FieldsAtTheirBits)
{
    set(kVmctrl, 0x00005617);  // off 5, on 6, release 2, fair, level 3
    set(kVctrl, 0x001017c3);   // early release, ID 23, arbiter timeout, round robin, 64 us
    set(kVstat, 0x0000153a);   // power up reset, system fail, slot 1, parity 1, address 26
    set(kVmefl, 0x02000a11);   // fast, grant and clear, acknowledge, strobe
    set(kGbau, 0x00000001);
    set(kGbal, 0x00fe0000);
    set(kGcsrat, 0x0000009a);  // enabled, A24, supervisor and program
    set(kCrat, 0x00000080);
    set(kDeviVeni2, 0x014810e3);
    set(kGctrl, 0xa0002b01);  // reset, board fail, parity 1, slot 11, revision 1
    set(kCsrbcr, 0x12345678);
    set(kCsrbsr, 0x9abcdef0);
    set(kCbar, 0x00000050);  // slot 10
    std::string out = page();
    // 0x5617 splits into 5 in bits 14:12, 6 in bits 10:8, 2 in bits 4:3, the fair flag in bit 2
    // and level 3 in bits 1:0.
    EXPECT_EQ(lines_after(out, "vmctrl (0x00005617):", 5),
              (Lines{"VMEbus time off:      16 us", "VMEbus time on:       256 us / 2048 bytes",
                     "VMEbus release mode:  (TIME ON and BCLR) or DONE",
                     "Fair arbitration:     Enabled", "VMEbus request level: 3"}));
    // 0x17 = 23 sits in bits 12:8, and 3 in bits 3:0 stands for 64 us. The texts must match what
    // decmisc prints letter for letter, spelling included.
    EXPECT_EQ(lines_after(out, "vctrl (0x001017c3):", 5),
              (Lines{"No early release of bus: Enabled", "2eSST broadcast ID:      23",
                     "16 us arbiter tiomeout   Enabled", "Arbitratinon mode        Round Robin",
                     "VMEbus time out:         64 us"}));
    // 0x153a has bits 12, 10, 8 and 5 set for the four flags and 0x1a = 26 in bits 4:0.
    EXPECT_EQ(lines_after(out, "vstat (0x0000153a):", 7),
              (Lines{"Power up reset:       Set", "Board fail:           Not set",
                     "System fail:          Set", "AC fail:              Not set",
                     "Slot 1 functions:     Enabled", "GA parity:            1",
                     "Geographical address: 26"}));
    // The delay is the code in bits 25:24, here 2; the filters are single bits, of which 11, 9, 4
    // and 0 are set.
    EXPECT_EQ(lines_after(out, "vmefl (0x02000a11):", 7),
              (Lines{"Acknowledge delay:  Fast", "Bus grant filter:   Enabled",
                     "Bus request filter: Disabled", "Bus clear filter:   Enabled",
                     "Bus busy filter:    Disabled", "Acknowledge filter: Enabled",
                     "Strobe filter:      Enabled"}));
    EXPECT_EQ(lines_after(out, "gbau (0x00000001) - gbal (0x00fe0000):", 1),
              Lines{"VMEbus base address of the registers of the Tsi148: 0x0000000100fe0000"});
    // 0x9a has bit 7 for the mapping, 1 in bits 6:4 for A24, and bits 3 and 1 for supervisor and
    // program.
    EXPECT_EQ(lines_after(out, "gcsrat (0x0000009a):", 6),
              (Lines{"Mapping of TIS148 registers to VMEbus: Enabled",
                     "Address space for Tis148 registers:    A24",
                     "Response to SUPERVISOR AM codes:      Yes",
                     "Response to USER AM codes:             No",
                     "Response to PROGRAM AM codes:         Yes",
                     "Response to DATA AM codes:             No"}));
    EXPECT_EQ(lines_after(out, "crat (0x00000080):", 1), Lines{"The CR/CSR space is: Enabled"});
    // The heading is followed by an empty line: this register is shown as its value alone.
    EXPECT_EQ(lines_after(out, "devi_veni_2 (0x014810e3):", 1), Lines{""});
    // Bits 31 and 29 are reset and board fail. 0x2b in bits 15:8 joins the parity in bit 13 with
    // slot 11 below it, so the slot number has to be masked.
    EXPECT_EQ(
        lines_after(out, "gctrl (0xa0002b01):", 7),
        (Lines{"Local reset:         In progress", "SYSFAIL enabled:     No",
               "Board fail:          Asserted", "Slot1 functionality: Not active",
               "GA Parity:           1", "GA slot number:      11", "Tsi148 revision:     1"}));
    EXPECT_EQ(lines_after(out, "csrbcr (0x12345678):", 2), (Lines{"", "csrbsr (0x9abcdef0):"}));
    EXPECT_EQ(lines_after(out, "cbar (0x00000050):", 1),
              Lines{"CR/CSR VMEbus base address: 0x00500000"});
}

TEST_F(MiscPage, OtherValuesOfTheFlags)
{
    set(kVstat, 0x00000e00);  // board, system and AC fail
    set(kVmefl, 0x01000500);  // medium, request and busy
    set(kGctrl, 0x50000000);  // SYSFAIL enabled, slot 1
    // These values set flags that the test above leaves clear: bits 11 and 9 of vstat, 10 and 8 of
    // vmefl, 30 and 28 of gctrl.
    std::string out = page();
    EXPECT_EQ(lines_after(out, "vstat (", 5),
              (Lines{"Power up reset:       Not set", "Board fail:           Set",
                     "System fail:          Set", "AC fail:              Set",
                     "Slot 1 functions:     Disabled"}));
    EXPECT_EQ(lines_after(out, "vmefl (", 5),
              (Lines{"Acknowledge delay:  Medium", "Bus grant filter:   Disabled",
                     "Bus request filter: Enabled", "Bus clear filter:   Disabled",
                     "Bus busy filter:    Enabled"}));
    EXPECT_EQ(lines_after(out, "gctrl (", 4),
              (Lines{"Local reset:         Not active", "SYSFAIL enabled:     Yes",
                     "Board fail:          No", "Slot1 functionality: Active"}));
}

TEST_F(MiscPage, MasterControlTables)
{
    const char *off[] = {"0 us", "1 us", "2 us", "4 us", "8 us", "16 us", "32 us", "64 us"};
    const char *on[] = {"4 us / 128 bytes",    "8 us / 128 bytes",   "16 us / 128 bytes",
                        "32 us / 256 bytes",   "64 us / 512 bytes",  "128 us / 1024 bytes",
                        "256 us / 2048 bytes", "512 us / 4096 bytes"};
    const char *release[] = {"TIME ON or DONE", "(TIME ON and REQ) or DONE",
                             "(TIME ON and BCLR) or DONE", "(TIME ON or DONE) and REQ"};
    // One pass checks three tables: 5 makes 0x5508, which is 16 us off, 128 us on and release code
    // 1. The release field has two bits, so its four texts come round twice.
    for (uint32_t v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        set(kVmctrl, (v << 12) | (v << 8) | ((v & 3) << 3));
        EXPECT_EQ(lines_after(page(), "vmctrl (", 3),
                  (Lines{std::string("VMEbus time off:      ") + off[v],
                         std::string("VMEbus time on:       ") + on[v],
                         std::string("VMEbus release mode:  ") + release[v & 3]}));
    }
}

TEST_F(MiscPage, BusTimeOutTable)
{
    const char *texts[] = {"8 us",         "16 us",        "32 us",        "64 us",
                           "128 us",       "256 us",       "512 us",       "1024 us",
                           "2048 us",      "Out of range", "Out of range", "Out of range",
                           "Out of range", "Out of range", "Out of range", "Out of range"};
    // The bits above the field are all set, so a text taken from more than bits 3:0 would be
    // wrong. Codes 0 to 8 double from 8 us, code 3 giving 64 us; 9 to 15 have no time.
    for (uint32_t v = 0; v < 16; ++v) {
        SCOPED_TRACE(v);
        set(kVctrl, 0xfffffff0 | v);
        EXPECT_EQ(lines_after(page(), "vctrl (", 5).back(),
                  std::string("VMEbus time out:         ") + texts[v]);
    }
}

TEST_F(MiscPage, AcknowledgeDelayOutOfRange)
{
    set(kVmefl, 0x03000000);
    EXPECT_EQ(lines_after(page(), "vmefl (0x03000000):", 1),
              Lines{"Acknowledge delay:  Out of range"});
}

TEST_F(MiscPage, RegisterImageAddressSpaceInBits6To4)
{
    const char *space[] = {"A16",       "A24",       "A32",       "A64",
                           "Undefined", "Undefined", "Undefined", "Undefined"};
    // Code 3 writes 0xb5 and expects A64. The low digit 5 sets bits 2 and 0, user and data, the
    // opposite of the 0xa used in FieldsAtTheirBits; codes 4 to 7 show that bit 6 belongs to the
    // field.
    for (uint32_t code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        set(kGcsrat, 0x80 | (code << 4) | 0x5);
        EXPECT_EQ(lines_after(page(), "gcsrat (", 6),
                  (Lines{"Mapping of TIS148 registers to VMEbus: Enabled",
                         std::string("Address space for Tis148 registers:    ") + space[code],
                         "Response to SUPERVISOR AM codes:       No",
                         "Response to USER AM codes:            Yes",
                         "Response to PROGRAM AM codes:          No",
                         "Response to DATA AM codes:            Yes"}));
    }
}

TEST_F(MiscPage, CrCsrBaseAddressFromBits7To3)
{
    // Bits 7:3 hold the slot number and each step is 0x80000: 0x08 is slot 1 at 0x00080000, 0xf8
    // slot 31 at 0x00f80000. The cases with other bits set show that these do not reach the
    // address.
    struct Case {
        uint32_t cbar;
        const char *line;
    } cases[] = {
        {0x000000f8, "CR/CSR VMEbus base address: 0x00f80000"},
        {0xffffffff, "CR/CSR VMEbus base address: 0x00f80000"},
        {0xffffff07, "CR/CSR VMEbus base address: 0x00000000"},
        {0x00000008, "CR/CSR VMEbus base address: 0x00080000"},
        {0x00000080, "CR/CSR VMEbus base address: 0x00800000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cbar);
        set(kCbar, c.cbar);
        EXPECT_EQ(lines_after(page(), "cbar (", 1), Lines{c.line});
    }
}

}  // namespace
