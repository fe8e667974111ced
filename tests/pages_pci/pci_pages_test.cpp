// The PCI pages, decoded from an in-memory register block.
#include <cstring>
#include <string>
#include <vector>

#include "busprobe.h"
#include "page_text.h"
#include "register_block_fixture.h"

namespace {

// The pages show a register with its lowest-addressed byte as the top byte. set() takes the value
// as the page shows it, while set_bytes() and set_raw() fix what lies in memory, which lets a test
// check the reversal itself.
class PciPages : public RegisterBlockTest {
protected:
    // Store four bytes at increasing addresses, as the hardware holds them.
    void set_bytes(uint32_t offset, const unsigned char (&bytes)[4])
    {
        uint32_t word;
        // Copying the bytes keeps their order in memory whatever the byte order of the host.
        // Building the word with shifts would tie the test to one host order.
        memcpy(&word, bytes, sizeof word);
        set_raw(offset, word);
    }
};

// Compares the whole page, so headings, blank lines, padding and the order of the blocks are held
// fixed here. The later tests look only at the lines they are about.
TEST_F(PciPages, DecodePage)
{
    set(0x004, 0x30100006);  // bits 29, 28, 20, 2, 1
    set(0x00c, 0x00004008);  // latency timer 0x40
    set(0x010, 0xfedcb00c);  // flag bits 3 and 2 below the address
    set(0x014, 0x00000000);
    set(0x03c, 0x0000010b);  // interrupt pin A, line 11
    set(0x044, 0x20040000);  // bits 29 and 18
    // Stored as bytes to check the order: 0x03 at the lowest address must show as 0x03000000,
    // whose setting code 3 reads "128 us".
    set_bytes(0x240, {0x03, 0x00, 0x00, 0x00});

    // The numbers come from parts of their registers: 0x00004008 has 0x40 = 64 in bits 15:8,
    // 0xfedcb00c loses its low flag bits to give 0xfedcb000, and 0x0000010b keeps only its low
    // byte, 11. "Split response time out" appears twice on purpose, first as the setting and then
    // as the status flag.
    const std::string expected = "\n" + rule73() + "PCI configuration registers\n" +
                                 std::string(27, '-') +
                                 "\n"
                                 "stat_cmmd (0x30100006):\n"
                                 "Parity error:           No\n"
                                 "System error:           No\n"
                                 "Master abort received:  Yes\n"
                                 "Target abort received:  Yes\n"
                                 "Target abort signalled: No\n"
                                 "Data parity error:      No\n"
                                 "Bus master enebled:     Yes\n"
                                 "Memory space enabled:   Yes\n"
                                 "\n"
                                 "head_mlat_clsz (0x00004008):\n"
                                 "Master latency timer: 64\n"
                                 "\n"
                                 "mbarl/u (0xfedcb00c / 0x00000000):\n"
                                 "PCI MEM base address of the registers: 0x00000000fedcb000\n"
                                 "\n"
                                 "mxla_mngn_intp_intl (0x0000010b):\n"
                                 "Interrupt line: 11\n"
                                 "\n"
                                 "pcixstat (0x20040000):\n"
                                 "Received split completion error: Yes\n"
                                 "Unexpected split completion:     No\n"
                                 "Split completion discarded:      Yes\n"
                                 "\n"
                                 "Other PCI registers\n" +
                                 std::string(19, '-') +
                                 "\n"
                                 "pcsr (0x03000000):\n"
                                 "Split response time out:      128 us\n"
                                 "Maximum retry count:          Disabled\n"
                                 "Split response time out:      Not seen\n"
                                 "Delayed transaction time out: Not seen\n"
                                 "Maximum retry count error:    Not seen\n"
                                 "PCI bus width:                64 bit\n" +
                                 rule73() + "\n";
    EXPECT_EQ(output_of(pcidecode), expected);
}

// The stat_cmmd value is the exact complement of the one in DecodePage, so its eight lines must
// all flip. A line with a fixed answer, or one that reads another flag's bit of the opposite
// state, fails one of the two tests.
TEST_F(PciPages, FlagsOppositeToTheFirstPage)
{
    set(0x004, 0xcfeffff9);  // every bit but 29, 28, 20, 2, 1
    set(0x010, 0x12345fff);
    set(0x014, 0x0000abcd);
    set(0x03c, 0xffffffff);
    set(0x044, 0xdff3ffff);  // every bit but 29, 19, 18
    set(0x00c, 0xffff00ff);  // latency timer 0
    const std::string page = output_of(pcidecode);

    EXPECT_EQ(
        lines_after(page, "stat_cmmd (", 8),
        (std::vector<std::string>{"Parity error:           Yes", "System error:           Yes",
                                  "Master abort received:  No", "Target abort received:  No",
                                  "Target abort signalled: Yes", "Data parity error:      Yes",
                                  "Bus master enebled:     No", "Memory space enabled:   No"}));
    // Bits 15:8 are the only clear ones, so a shift or mask that is off by even one bit gives
    // something other than 0.
    EXPECT_EQ(lines_after(page, "head_mlat_clsz (0xffff00ff)", 1),
              std::vector<std::string>{"Master latency timer: 0"});
    // The low twelve bits are all set and must all vanish: 0x12345fff becomes 0x12345000. The
    // upper word goes in front unchanged.
    EXPECT_EQ(
        lines_after(page, "mbarl/u (0x12345fff / 0x0000abcd):", 1),
        std::vector<std::string>{"PCI MEM base address of the registers: 0x0000abcd12345000"});
    // With every bit set, 255 shows that only the low eight bits are used.
    EXPECT_EQ(lines_after(page, "mxla_mngn_intp_intl (0xffffffff):", 1),
              std::vector<std::string>{"Interrupt line: 255"});
    // Three clear bits among set ones: reading any other bit would turn a "No" into "Yes".
    EXPECT_EQ(lines_after(page, "pcixstat (0xdff3ffff):", 3),
              (std::vector<std::string>{"Received split completion error: No",
                                        "Unexpected split completion:     No",
                                        "Split completion discarded:      No"}));
}

// A register value and the six lines expected under its heading, in page order.
struct PcsrCase {
    uint32_t pcsr;
    std::vector<std::string> lines;
};

TEST_F(PciPages, ControlAndStatusLines)
{
    // The five lines below the setting when no bit outside the setting is set. Note that a clear
    // width bit means 64 bit, not 32.
    const std::vector<std::string> quiet = {
        "Maximum retry count:          Disabled", "Split response time out:      Not seen",
        "Delayed transaction time out: Not seen", "Maximum retry count error:    Not seen",
        "PCI bus width:                64 bit"};
    // Indexed by the three-bit code. Codes 0 to 6 double from 16 us, so code 5 is 16 << 5 = 512
    // us, while code 7 breaks the series and means disabled.
    const char *const settings[] = {"16 us",  "32 us",  "64 us",   "128 us",
                                    "256 us", "512 us", "1024 us", "disabled"};
    std::vector<PcsrCase> cases;
    // The setting sits in bits 26:24, so t = 5 is stored as 0x05000000 and nothing else is set.
    for (uint32_t t = 0; t < 8; ++t) {
        std::vector<std::string> lines = {std::string("Split response time out:      ") +
                                          settings[t]};
        // The setting line has to stay first, because the comparison below is by position.
        lines.insert(lines.end(), quiet.begin(), quiet.end());
        cases.push_back({t << 24, lines});
    }
    // Every bit set but those of the setting.
    cases.push_back(
        {0xf8ffffff,
         {"Split response time out:      16 us", "Maximum retry count:          Enabled",
          "Split response time out:      Seen", "Delayed transaction time out: Seen",
          "Maximum retry count error:    Seen", "PCI bus width:                32 bit"}});
    // Bit 6 alone changes the bus width and must leave the other lines quiet.
    cases.push_back(
        {0x00000040,
         {"Split response time out:      16 us", "Maximum retry count:          Disabled",
          "Split response time out:      Not seen", "Delayed transaction time out: Not seen",
          "Maximum retry count error:    Not seen", "PCI bus width:                32 bit"}});

    for (const PcsrCase &c : cases) {
        set(0x240, c.pcsr);
        // The heading takes 18 characters and the terminator, so 32 is enough. Since it contains
        // the value, finding it also proves that the register was shown as set.
        char heading[32];
        snprintf(heading, sizeof heading, "pcsr (0x%08x):", c.pcsr);
        EXPECT_EQ(lines_after(output_of(pcidecode), heading, 6), c.lines)
            << "pcsr 0x" << std::hex << c.pcsr;
    }
}

TEST_F(PciPages, NoErrorCaptured)
{
    // Capture registers hold old values, but bit 31 of edpat is clear.
    set(0x270, 0x11111111);
    set(0x274, 0x22222222);
    // The page must be just this message between the rules. None of the old capture values set
    // above may appear.
    const std::string page = "\n" + rule73() + "No PCI error detected\n" + rule73() + "\n";
    set(0x280, 0x7fffffff);
    // Every bit but 31 is set, so a test for a nonzero register instead of bit 31 would fail here.
    EXPECT_EQ(output_of(pcierror), page);
    set_raw(0x280, 0x80000000);  // bit 31 only before the byte reversal
    // On a little-endian host the bytes in memory are 00 00 00 80, which the page reads as
    // 0x00000080, with bit 31 clear.
    EXPECT_EQ(output_of(pcierror), page);
}

// Bit 31 of edpat is set, so the page lists the five capture registers. They hold different
// values, so a swapped pair would show.
TEST_F(PciPages, ErrorCapturedIsShownAndKept)
{
    set(0x270, 0x00000001);
    set(0x274, 0xfedcba98);
    set(0x278, 0x00c01234);
    set(0x27c, 0x0000f00d);
    set_bytes(0x280, {0x80, 0x00, 0x10, 0x05});  // edpat 0x80001005 after the reversal
    // Taken before the page runs, and raw, so that the later comparison is of the stored words
    // themselves and involves no byte reversal.
    const uint32_t stored[] = {raw(0x270), raw(0x274), raw(0x278), raw(0x27c), raw(0x280)};

    EXPECT_EQ(output_of(pcierror), "\n" + rule73() +
                                       "register edpau = 0x00000001\n"
                                       "register edpal = 0xfedcba98\n"
                                       "register edpxa = 0x00c01234\n"
                                       "register edpxs = 0x0000f00d\n"
                                       "register edpat = 0x80001005\n" +
                                       rule73() + "\n");
    // Showing the capture neither clears nor re-arms it.
    const uint32_t after[] = {raw(0x270), raw(0x274), raw(0x278), raw(0x27c), raw(0x280)};
    // Covers all five words, edpat with its bit 31 included, so a page that wrote to any of them
    // and changed it would fail.
    EXPECT_EQ(memcmp(stored, after, sizeof stored), 0);
}

}  // namespace
