/*
 * Checks the DMA page by writing register words into the fixture's block, running decdma and
 * comparing the captured text. Two kinds of lookup are used: lines_after() takes the lines that
 * follow a heading, so it also fixes their order, while count_lines_starting() counts a prefix
 * over the whole page, so 1 rules out a repeated line and 0 proves a line absent. Registers keep
 * their values from one case of a loop to the next, so a case must rewrite each register it
 * depends on.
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

class DmaPage : public RegisterBlockTest {
protected:
    // Runs decdma anew on each call, so call it after the registers are set. Tests that check
    // several lines keep the result in a string.
    std::string page() { return output_of(decdma); }
};

// Offsets into the register block. In each address pair the upper word (name ending in "au0")
// comes first and the lower word follows four bytes later.
constexpr uint32_t kDctl0 = 0x500, kDsta0 = 0x504, kDcsau0 = 0x508, kDcsal0 = 0x50C,
                   kDcdau0 = 0x510, kDcdal0 = 0x514, kDclau0 = 0x518, kDclal0 = 0x51C,
                   kDsau0 = 0x520, kDsal0 = 0x524, kDdau0 = 0x528, kDdal0 = 0x52C, kDsat0 = 0x530,
                   kDdat0 = 0x534, kDnlau0 = 0x538, kDnlal0 = 0x53C, kDcnt0 = 0x540, kDdbs0 = 0x544;

TEST_F(DmaPage, AllRegistersZero)
{
    // The one test here that compares the whole page. It sets no register, so it relies on the
    // fixture starting with zeros.
    EXPECT_EQ(page(), vme_pages::kZeroDmaPage);
}

TEST_F(DmaPage, ControlFieldsAtTheirBits)
{
    // Direct mode, both flush flags, and a different code in each of the
    // four three-bit fields: 14:12 = 7, 10:8 = 5, 6:4 = 2, 2:0 = 3.
    set(kDctl0, 0x00837523);
    // The other set bits are 23 for direct mode and 17 and 16 for the flush flags. Both block
    // sizes follow 32 << code: 7 gives 4096 and 2 gives 128. The back off times here follow 1 <<
    // (code - 1): 5 gives 16 us and 3 gives 4 us.
    EXPECT_EQ(lines_after(page(), "dctl0 (0x00837523):", 7),
              (Lines{"DMA mode:                              Direct",
                     "Deliver buffered data on VMEbus error: Yes",
                     "Deliver buffered data on PCI error:    Yes",
                     "VMEbus (read) block size:              4096 bytes",
                     "VMEbus back off time:                  16 us",
                     "PCI (read) block size:                 128 bytes",
                     "PCI back off time:                     4 us"}));
}

TEST_F(DmaPage, StatusFlagsAtTheirBits)
{
    // One bit at a time, so a line that reads its neighbour's bit shows "No" and is not counted.
    // Bit 28, the error flag, has its own tests below.
    struct Case {
        unsigned bit;
        const char *line;
    } cases[] = {
        {27, "DMA aborted:               Yes"},
        {26, "DMA paused:                Yes"},
        {25, "DMA done wihtout error:    Yes"},
        {24, "DMA controller still busy: Yes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        set(kDsta0, 1u << c.bit);
        std::string out = page();
        EXPECT_EQ(count_lines_starting(out, c.line), 1u);
        EXPECT_EQ(count_lines_starting(out, "PCI/X or VME error:        No"), 1u);
        // None of these four bits is an error, so the source line must stay away.
        EXPECT_EQ(count_lines_starting(out, "Source of error:"), 0u);
    }
}

TEST_F(DmaPage, ErrorSourceAndTypeTable)
{
    // Bit 28 is set in each row to report an error. Bit 20 then picks the source, and bits 17:16
    // pick the type: 0x10020000 is VME type 2, 0x10120000 is PCI type 2. On the PCI side only type
    // 0 has a text of its own.
    struct Case {
        uint32_t dsta0;
        const char *source;
        const char *type;
    } cases[] = {
        {0x10000000, "VME", "Bus error (SCT, BLT, MBLT, 2eVME even data, 2eSST)"},
        {0x10010000, "VME", "Bus error (2eVME odd data)"},
        {0x10020000, "VME", "Slave termination (2eVME even data, 2eSST read)"},
        {0x10030000, "VME", "Slave termination (2eVME odd data, 2eSST read last word invalid)"},
        {0x10100000, "PCI", "PXI/X error"},
        {0x10110000, "PCI", "undefined"},
        {0x10120000, "PCI", "undefined"},
        {0x10130000, "PCI", "undefined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dsta0);
        set(kDsta0, c.dsta0);
        std::string out = page();
        // Fixes the place as well as the text: source and type come directly after the busy line,
        // in this order.
        EXPECT_EQ(lines_after(out, "DMA controller still busy:", 2),
                  (Lines{std::string("Source of error:           ") + c.source,
                         std::string("Type details:              ") + c.type}));
        EXPECT_EQ(count_lines_starting(out, "Type details:"), 1u);
        EXPECT_EQ(count_lines_starting(out, "PCI/X or VME error:        Yes"), 1u);
    }
}

TEST_F(DmaPage, NoSourceOrTypeLineWithoutError)
{
    // Source and type bits are set while bit 28 is clear, so they must be ignored. The last value
    // also sets the four status bits 27:24, which must not bring the lines back.
    for (uint32_t dsta0 : {0x00030000u, 0x00130000u, 0x0f130000u}) {
        SCOPED_TRACE(dsta0);
        set(kDsta0, dsta0);
        std::string out = page();
        EXPECT_EQ(count_lines_starting(out, "Source of error:"), 0u);
        EXPECT_EQ(count_lines_starting(out, "Type details:"), 0u);
        // The block ends with an empty line right after the busy line, so nothing was printed in
        // place of the two missing lines.
        EXPECT_EQ(lines_after(out, "DMA controller still busy:", 1), (Lines{""}));
    }
}

// The words differ between registers, so a swapped pair or a mix of current and initial addresses
// changes the text.
TEST_F(DmaPage, AddressesUpperWordFirst)
{
    set(kDsau0, 0x00000001);
    set(kDsal0, 0x00000010);
    set(kDcsau0, 0x12345678);
    set(kDcsal0, 0x9abcdef0);
    set(kDdau0, 0xfedcba98);
    set(kDdal0, 0x76543210);
    set(kDcdau0, 0x0000abcd);
    set(kDcdal0, 0xffffffff);
    set(kDclau0, 0x00000002);
    set(kDclal0, 0x00000007);
    set(kDcnt0, 0xdeadbeef);
    std::string out = page();
    EXPECT_EQ(count_lines_starting(out, "Initial source address:   0x0000000100000010"), 1u);
    EXPECT_EQ(count_lines_starting(out, "(Current) source address: 0x123456789abcdef0"), 1u);
    EXPECT_EQ(count_lines_starting(out, "Initial destination address:   0xfedcba9876543210"), 1u);
    EXPECT_EQ(count_lines_starting(out, "(Current) destination address: 0x0000abcdffffffff"), 1u);
    // The current list address keeps its low bits, here 7. The initial list address, tested next,
    // has them cleared.
    EXPECT_EQ(count_lines_starting(out, "(Current) linked list PCI address: 0x0000000200000007"),
              1u);
    EXPECT_EQ(count_lines_starting(out, "DMA count:                         0xdeadbeef"), 1u);
}

TEST_F(DmaPage, LinkedListAddressAndLastElement)
{
    // The low word carries two things: bit 0 marks the last element, and the low three bits are
    // dropped from the address. 0x12345679 gives 0x12345678 and "Yes"; 0x12345676 gives 0x12345670
    // and "No", because bits 1 and 2 do not count as the mark.
    struct Case {
        uint32_t dnlal0;
        const char *address;
        const char *last;
    } cases[] = {
        {0x00000007, "Initial linked list PCI address:   0x0000000300000000", "Yes"},
        {0x12345679, "Initial linked list PCI address:   0x0000000312345678", "Yes"},
        {0x12345676, "Initial linked list PCI address:   0x0000000312345670", "No"},
    };
    set(kDnlau0, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dnlal0);
        set(kDnlal0, c.dnlal0);
        std::string out = page();
        // The address is the eighth line after the ddat0 heading, so a line added or lost between
        // them fails here too.
        EXPECT_EQ(lines_after(out, "ddat0", 8).back(), c.address);
        EXPECT_EQ(lines_after(out, "Initial linked list PCI address:", 1),
                  Lines{std::string("Last element in list: ") + c.last});
    }
}

TEST_F(DmaPage, BroadcastSelectKeepsTwentyOneBits)
{
    set(kDdbs0, 0xffffffff);
    // All 32 bits are set, and 0x001fffff is what remains of bits 20:0.
    EXPECT_EQ(count_lines_starting(page(), "2eSST broadcast select:            0x001fffff"), 1u);
}

// The source and destination attribute blocks, from the same bits of
// dsat0 and ddat0 except the bus (29:28 against 28) and transfer mode 5.
TEST_F(DmaPage, AttributeTables)
{
    // Below the bus bits the fields are speed in 12:11, mode in 10:8, width in 7:6, type in 5:4
    // and space in 3:0. For example 0x12a2 splits into 2, 2, 2, 2, 2. The source reads bus values
    // 2 and 3 alike as a data pattern, while the destination looks at bit 28 alone and gets PCI
    // for 2 and VMEbus for 3.
    struct Case {
        uint32_t value;
        Lines source;
        Lines destination;
    } cases[] = {
        // bus 1, speed 1, mode 1, width 1, type 1, space 1
        {0x10000951,
         {"Data source bus:     VMEbus", "2eSST speed:         267 MB/s",
          "Transfer mode:       BLT", "VMEbus data width:   32 bit",
          "VMEbus AM-code type: User / Program", "VMEbus base AM-code: A24"},
         {"Data source bus:     VMEbus", "2eSST speed:         267 MB/s",
          "Transfer mode:       BLT", "VMEbus data width:   32 bit",
          "VMEbus AM-code type: User / Program", "VMEbus base AM-code: A24"}},
        // bus 2 (destination bit 28 clear), speed 2, mode 2, width 2, type 2, space 2
        {0x200012a2,
         {"Data source bus:     Data pattern", "2eSST speed:         320 MB/s",
          "Transfer mode:       MBLT", "VMEbus data width:   undefined",
          "VMEbus AM-code type: Supervisor / Data", "VMEbus base AM-code: A32"},
         {"Data source bus:     PCI", "2eSST speed:         320 MB/s", "Transfer mode:       MBLT",
          "VMEbus data width:   undefined", "VMEbus AM-code type: Supervisor / Data",
          "VMEbus base AM-code: A32"}},
        // bus 3, speed 3, mode 5, width 3, type 3, space 4
        {0x30001df4,
         {"Data source bus:     Data pattern", "2eSST speed:         undefined",
          "Transfer mode:       2eSST broadcast", "VMEbus data width:   undefined",
          "VMEbus AM-code type: Supervisor / Program", "VMEbus base AM-code: CR-CSR"},
         {"Data source bus:     VMEbus", "2eSST speed:         undefined",
          "Transfer mode:       undefined", "VMEbus data width:   undefined",
          "VMEbus AM-code type: Supervisor / Program", "VMEbus base AM-code: CR-CSR"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        set(kDsat0, c.value);
        set(kDdat0, c.value);
        std::string out = page();
        EXPECT_EQ(lines_after(out, "dsat0 (", 6), c.source);
        EXPECT_EQ(lines_after(out, "ddat0 (", 6), c.destination);
    }
}

TEST_F(DmaPage, TransferModeAndBaseAmCodeOfEveryValue)
{
    // Indexed by the mode code. The null entry is mode 5, the one code where source and
    // destination differ; the loop fills in a text for each side.
    const char *mode[] = {"Single cycle", "BLT",   "MBLT",      "2eVME",
                          "2eSST",        nullptr, "undefined", "undefined"};
    for (uint32_t m = 0; m < 8; ++m) {
        SCOPED_TRACE(m);
        set(kDsat0, m << 8);
        set(kDdat0, m << 8);
        std::string out = page();
        std::string source = mode[m] ? mode[m] : "2eSST broadcast";
        std::string destination = mode[m] ? mode[m] : "undefined";
        // The mode is the third line under the heading. Only the last of the three is compared, as
        // the two before it belong to other fields.
        EXPECT_EQ(lines_after(out, "dsat0 (", 3).back(), "Transfer mode:       " + source);
        EXPECT_EQ(lines_after(out, "ddat0 (", 3).back(), "Transfer mode:       " + destination);
    }
    // Indexed by the low four bits. The user codes start at 8, so 5 to 7 and 12 to 15 are the gaps
    // that must read "undefined".
    const char *space[] = {"A16",       "A24",       "A32",       "A64",      "CR-CSR", "undefined",
                           "undefined", "undefined", "User1",     "User2",    "User3",  "User4",
                           "undefined", "undefined", "undefined", "undefined"};
    for (uint32_t s = 0; s < 16; ++s) {
        SCOPED_TRACE(s);
        set(kDsat0, s);
        set(kDdat0, s);
        std::string out = page();
        // The base AM-code is the sixth and last line of an attribute block, which is why six
        // lines are taken.
        EXPECT_EQ(lines_after(out, "dsat0 (", 6).back(),
                  std::string("VMEbus base AM-code: ") + space[s]);
        EXPECT_EQ(lines_after(out, "ddat0 (", 6).back(),
                  std::string("VMEbus base AM-code: ") + space[s]);
    }
}

}  // namespace
