// Board descriptions with bytes that the TOML parser and printer stumble
// on: the refusal stays one line, text outside ASCII is refused where TOML
// does not allow it (before the parser meets it) but kept in comments and
// strings, and any cpu text that a description holds shows as a string
// that reads back.
#include <gtest/gtest.h>

#include <string>

#include "board.h"
#include "description.h"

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

TEST(DescriptionBytes, NonAsciiOutsideStringsAndCommentsIsRefusedWithItsLine)
{
    const struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"[ports]\n0x210 = 1\xc2\xb5\n", "t.toml:2: "},             // after a value
        {"[cpu]\nmhz\xc6\xbf = \"1\"\n", "t.toml:2: "},            // in a bare key
        {"\n\n[s\xd0\x96]\n", "t.toml:3: "},                       // in a section name
        {"[vme]\ninterrupts = [1,\n \xe3\x80\x81 2]\n", "t.toml:3: "},  // between array items
        {"[cpu]\ntext = \"\"\"a\"\"\"\"\xc2\xb5\n", "t.toml:2: "},  // after a closing run of four quotes
    };
    for (const auto &c : cases) {
        std::string error;
        ASSERT_TRUE(refused(c.text, error)) << c.text;
        EXPECT_EQ(error, std::string(c.message) + "a character outside ASCII stands outside a string or comment")
            << c.text;
    }
}

TEST(DescriptionBytes, NonAsciiInCommentsAndStringsIsKept)
{
    Description d;
    std::string error;
    ASSERT_TRUE(parse_description("# time-out 16 \xc2\xb5s, \"quoted # not a string\n"
                                  "[cpu] # \xc2\xb0\x43\n"
                                  "text = \"caf\\\"\xc3\xa9\"\n",
                                  "t.toml", d, error))
        << error;
    EXPECT_EQ(d.cpu_text, "caf\"\xc3\xa9");
    ASSERT_TRUE(parse_description("[cpu]\ntext = '''\n\xce\xbc\nx'''\n", "t.toml", d, error)) << error;
    EXPECT_EQ(d.cpu_text, "\xce\xbc\nx");
}

TEST(DescriptionBytes, AnyCpuTextShowsAsAStringThatReadsBack)
{
    const std::string texts[] = {
        "a''''b\nc",                         // three single quotes and a line end
        "''' \"\"\" \\ \t\x01\x7f\r\n",      // quotes, backslash and control bytes
        "caf\xc3\xa9\n",
    };
    for (const std::string &text : texts) {
        Description d;
        d.cpu_mode = kCpuText;
        d.cpu_text = text;
        std::string error;
        ASSERT_TRUE(create_board(d, "", error)) << error;
        const std::string shown = show_board(*board());
        detach_board();
        Description again;
        ASSERT_TRUE(parse_description(shown, "shown.toml", again, error)) << error << "\n" << shown;
        EXPECT_EQ(again.cpu_mode, static_cast<uint32_t>(kCpuText));
        EXPECT_EQ(again.cpu_text, text) << shown;
    }
}
