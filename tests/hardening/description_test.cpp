// Board descriptions with bytes that the TOML parser and printer stumble
// on: the refusal stays one line naming the line at fault, bytes outside
// printable ASCII and keys or nesting deep enough to exhaust the parser's
// stack are refused before it meets them, and any cpu text that a
// description holds shows as an ASCII string that reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "board.h"
#include "description.h"
#include "show.h"
#include "state_file.h"

using namespace vbxsim;

namespace {

bool refused(const std::string &text, std::string &error)
{
    Description d;
    return !parse_description(text, "t.toml", d, error);
}

}  // namespace

TEST(DescriptionBytes, ParserMessageQuotingALineEndStaysOneLine)
{
    std::string error;
    ASSERT_TRUE(refused("[faults]\nvme_open = t\n", error));
    EXPECT_EQ(error.rfind("t.toml:2: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("\\x0a"), std::string::npos) << error;
}

TEST(DescriptionBytes, BytesOutsidePrintableAsciiAreRefusedWithTheirLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"[ports]\n0x210 = 1\xc2\xb5\n", "t.toml:2: byte 0xc2"},  // after a value
        {"[cpu]\nmhz\xc6\xbf = \"1\"\n", "t.toml:2: byte 0xc6"},  // in a bare key
        {"[vme]\ninterrupts = [1,\n \xe3\x80\x81 2]\n",
         "t.toml:3: byte 0xe3"},                                     // between array items
        {"# time-out 16 \xc2\xb5s\n", "t.toml:1: byte 0xc2"},        // in a comment
        {"[cpu]\ntext = \"caf\xc3\xa9\"\n", "t.toml:2: byte 0xc3"},  // in a string
        // After a line-ending backslash of a multi-line string, where the
        // parser reached undefined behaviour.
        {"[cpu]\ntext = \"\"\"a\\\n\xc3\xa9\"\"\"\n", "t.toml:3: byte 0xc3"},
        {"[cpu]\ntext = \"a\x01\"\n", "t.toml:2: byte 0x1"},  // a control byte
        {"[cpu]\n\n\ntext = \"a\x7f\"\n", "t.toml:4: byte 0x7f"},
    };
    for (const auto &c : cases) {
        std::string error;
        ASSERT_TRUE(refused(c.text, error)) << c.text;
        EXPECT_EQ(error, std::string(c.message) +
                             " is not printable ASCII: a board description is ASCII text")
            << c.text;
    }
    std::string error;  // a NUL byte, which ends no text here
    ASSERT_TRUE(refused(std::string("[ports]\n0x210 = 1\0\n", 18), error));
    EXPECT_EQ(error,
              "t.toml:2: byte 0x0 is not printable ASCII: a board description is ASCII text");
    ASSERT_TRUE(refused("\xef\xbb\xbf[ports]\n0x210 = 1\n", error));
    EXPECT_EQ(
        error,
        "t.toml:1: the text starts with a UTF-8 byte-order mark: a board description is ASCII text "
        "without one");
}

TEST(DescriptionBytes, TabsLineEndsAndEscapesAreKept)
{
    Description d;
    std::string error;
    ASSERT_TRUE(parse_description("# time-out 16 us\r\n[cpu]\t# \"quoted # not a string\r\n"
                                  "text = \"caf\\u00e9 \\\"\\U0001F600\"\n",
                                  "t.toml", d, error))
        << error;
    EXPECT_EQ(d.cpu_text, "caf\xc3\xa9 \"\xf0\x9f\x98\x80");
}

// Keys of many dotted parts and deep nesting overflowed the parser's stack.
TEST(DescriptionDepth, DeepKeysAndNestingAreRefused)
{
    auto parts = [](int n, const char *separator) {
        std::string key = "a";
        for (int i = 1; i < n; ++i)
            key += separator + std::string("a");
        return key;
    };
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"[cpu]\n" + parts(150000, ".") + " = 1\n", "t.toml:2: a key of more than 16 dotted parts"},
        {"\n" + parts(17, " . ") + " = 1\n", "t.toml:2: a key of more than 16 dotted parts"},
        {"[" + parts(17, ".") + "]\n", "t.toml:1: a key of more than 16 dotted parts"},
        {"[vme]\ninterrupts = \n" + std::string(17, '[') + "1" + std::string(17, ']') + "\n",
         "t.toml:3: arrays and tables nested more than 16 deep"},
        {"x = " + std::string(200000, '{') + "\n",
         "t.toml:1: arrays and tables nested more than 16 deep"},
    };
    for (const auto &c : cases) {
        std::string error;
        ASSERT_TRUE(refused(c.text, error)) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.message) << c.text.substr(0, 80);
    }
    // Dots and brackets in strings and comments are text; values hold a few.
    Description d;
    std::string error;
    const std::string text = "# " + parts(40, ".") + " [[[[[[[[[[[[[[[[[[[[\n[cpu]\ntext = \"" +
                             parts(40, ".") + std::string(20, '{') + "\" # " +
                             std::string(20, '.') + "\n";
    ASSERT_TRUE(parse_description(text, "t.toml", d, error)) << error;
    EXPECT_EQ(d.cpu_text, parts(40, ".") + std::string(20, '{'));
    ASSERT_TRUE(refused("[cpu]\n" + parts(16, ".") + " = 1.5\n", error));
    EXPECT_EQ(error, "t.toml:2: unknown key 'a' in [cpu]");
}

TEST(DescriptionMessages, NameTheRealFaultAndItsLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"[ports]\n\"0x210\" = 1\n  \"0x210\" = 2\n",
         "t.toml:3: a key or table is given twice (each may be given once): \"0x210\" = 2"},
        {"[ports]\n0x210 = 1\n[ports]\n",
         "t.toml:3: a key or table is given twice (each may be given once): [ports]"},
        // The bridge's block inside the default buffer region: the line of its BAR.
        {"[firmware]\n\n[tsi148]\n0x010 = 0x40000000\n",
         "t.toml:4: the bridge's register block at 0x40000000 (mbaru:mbarl) lies in the pbuf "
         "region "
         "0x40000000-0x40ffffff, the default one: give [pbuf] a base elsewhere"},
        {"[tsi148]\n0x010 = 0x20000000\n[pbuf]\nbase = 0x20000000\n",
         "t.toml:3: the bridge's register block at 0x20000000 (mbaru:mbarl) lies in the pbuf "
         "region "
         "0x20000000-0x20ffffff"},
        // An unterminated string is named where it starts, before what
        // follows it could be taken for a fault of its own.
        {"[cpu]\ntext = \"2400 MHz [[[\n"
         "[[[[[[[[[[[[[[[[[[[[\n",
         "t.toml:2: the string \"2400 MHz [[[ has no closing quote"},
        {"[cpu]\ntext = 'a\r\n", "t.toml:2: the string 'a has no closing quote"},
        {"[cpu]\ntext = \"a \\\nb\"\n", "t.toml:2: the string \"a \\ has no closing quote"},
        {"\n\n[cpu]\ntext = \"\"\"one\ntwo\n",
         "t.toml:4: the string \"\"\"one has no closing quote"},
        {"[cpu]\ntext = \"0123456789012345678901234567890\n",
         "t.toml:2: the string \"01234567890123456789012... has no closing quote"},
        // Keys and values made by TOML's escapes are echoed on one line.
        {"[ports]\n\"a\\nb\" = 1\n", "t.toml:2: key 'a\\x0ab' is not a port (write it as 0x...)"},
        {"[faults]\nio_open = \"E\\r\\nX\"\n", nullptr},
        // An area below the 48-bit physical limit that ends above it.
        {"[pbuf]\nbase = 0xfffffff00000\nsize = 0x200000\n",
         "t.toml:1: the pbuf region at 0xfffffff00000 ends at 0x1000000100000, above the 48-bit "
         "physical address limit 0x1000000000000"},
        {"[memory]\nregions = [{ base = 0xffffffff0000, size = 0x20000 }]\n",
         "t.toml:2: a region at 0xffffffff0000 ends at 0x1000000010000, above the 48-bit "
         "physical address limit 0x1000000000000"},
    };
    for (const auto &c : cases) {
        std::string error;
        ASSERT_TRUE(refused(c.text, error)) << c.text;
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.text;
        }
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    }
    // The end of the address space itself is inside the limit.
    Description d;
    std::string error;
    EXPECT_TRUE(
        parse_description("[pbuf]\nbase = 0xffffff000000\nsize = 0x1000000\n", "t.toml", d, error))
        << error;
}

TEST(DescriptionBytes, AnyCpuTextShowsAsAStringThatReadsBack)
{
    const std::string texts[] = {
        "a''''b\nc",                      // three single quotes and a line end
        "''' \"\"\" \\ \t\x01\x7f\r\n",   // quotes, backslash and control bytes
        "caf\xc3\xa9\n\xf0\x9f\x98\x80",  // UTF-8, which shows as escapes
    };
    for (const std::string &text : texts) {
        Description d;
        d.cpu_mode = kCpuText;
        d.cpu_text = text;
        std::string error;
        ASSERT_TRUE(create_board(d, "", error)) << error;
        const std::string shown = show_board(*board());
        detach_board();
        const bool ascii = std::all_of(shown.begin(), shown.end(), [](unsigned char c) {
            return c == '\n' || (c >= 0x20 && c < 0x7f);
        });
        EXPECT_TRUE(ascii) << shown;
        Description again;
        ASSERT_TRUE(parse_description(shown, "shown.toml", again, error)) << error << "\n" << shown;
        EXPECT_EQ(again.cpu_mode, static_cast<uint32_t>(kCpuText));
        EXPECT_EQ(again.cpu_text, text) << shown;
    }
}
