// Number parsing and line reading of the console-input library.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "console_line.h"

namespace {

using kbd::Parsed;

// The value counts only when parsed is Value; the 0 in other rows is a filler that the test does
// not compare.
struct DecimalCase {
    const char *text;
    Parsed parsed;
    long long value;
};

// The limits are tried on both sides: LLONG_MAX and LLONG_MIN parse, one step further is TooLarge.
// 18446744073709551616 is 2^64, which would wrap to 0 in unchecked 64-bit arithmetic. The row
// ending in x shows that a bad character outranks overflow, so the parser has to look at the rest
// of the text after the number has grown too large.
const DecimalCase kDecimal[] = {
    {"", Parsed::Empty, 0},
    {"   \t ", Parsed::Empty, 0},
    {"42", Parsed::Value, 42},
    {"  42  ", Parsed::Value, 42},
    {"\t3\r", Parsed::Value, 3},
    {"+5", Parsed::Value, 5},
    {"-1", Parsed::Value, -1},
    {"-0", Parsed::Value, 0},
    {"007", Parsed::Value, 7},
    {"9223372036854775807", Parsed::Value, LLONG_MAX},
    {"-9223372036854775808", Parsed::Value, LLONG_MIN},
    {"9223372036854775808", Parsed::TooLarge, 0},
    {"-9223372036854775809", Parsed::TooLarge, 0},
    {"18446744073709551616", Parsed::TooLarge, 0},
    {"99999999999999999999x", Parsed::NotNumber, 0},
    {"abc", Parsed::NotNumber, 0},
    {"12abc", Parsed::NotNumber, 0},
    {"5 6", Parsed::NotNumber, 0},
    {"- 5", Parsed::NotNumber, 0},
    {"--5", Parsed::NotNumber, 0},
    {"+", Parsed::NotNumber, 0},
    {"-", Parsed::NotNumber, 0},
    {"0x10", Parsed::NotNumber, 0},
    {"1.5", Parsed::NotNumber, 0},
};

TEST(ParseDecimal, TableOfInputs)
{
    for (const DecimalCase &c : kDecimal) {
        // No row expects 12345, so finding it afterwards proves that the parser did not store
        // anything.
        long long value = 12345;
        EXPECT_EQ(kbd::parse_decimal(c.text, value), c.parsed) << '"' << c.text << '"';
        EXPECT_EQ(value, c.parsed == Parsed::Value ? c.value : 12345)
            << '"' << c.text << "\": no number must leave the result alone";
    }
}

struct HexCase {
    const char *text;
    Parsed parsed;
    unsigned long long value;
};

// Size is judged by value and not by digit count: a long run of leading zeros before 1 is
// accepted, while 17 significant digits are TooLarge. Signs are refused here, unlike in decimal,
// and a bare "0x" is no number.
const HexCase kHex[] = {
    {"", Parsed::Empty, 0},
    {"  ", Parsed::Empty, 0},
    {"ff", Parsed::Value, 0xff},
    {"FF", Parsed::Value, 0xff},
    {"0x1000", Parsed::Value, 0x1000},
    {"0XdeadBEEF", Parsed::Value, 0xdeadbeef},
    {"  0x10  ", Parsed::Value, 0x10},
    {"0", Parsed::Value, 0},
    {"ffffffffffffffff", Parsed::Value, ULLONG_MAX},
    {"0x00000000000000000000001", Parsed::Value, 1},
    {"10000000000000000", Parsed::TooLarge, 0},
    {"0x123456789abcdef01", Parsed::TooLarge, 0},
    {"0x", Parsed::NotNumber, 0},
    {"x10", Parsed::NotNumber, 0},
    {"0x 10", Parsed::NotNumber, 0},
    {"g", Parsed::NotNumber, 0},
    {"-1", Parsed::NotNumber, 0},
    {"+1", Parsed::NotNumber, 0},
    {"12 34", Parsed::NotNumber, 0},
};

TEST(ParseHex, TableOfInputs)
{
    for (const HexCase &c : kHex) {
        unsigned long long value = 12345;
        EXPECT_EQ(kbd::parse_hex(c.text, value), c.parsed) << '"' << c.text << '"';
        EXPECT_EQ(value, c.parsed == Parsed::Value ? c.value : 12345u) << '"' << c.text << '"';
    }
}

// Lines from a pipe: each read takes exactly one line, an over-long line is
// taken whole and nothing of it is left for the next read.
TEST(ReadLine, LinesFromAPipe)
{
    // Eight characters is exactly the limit passed to read_line below; the line of nine c's is the
    // shortest that must be refused.
    const std::string longest(8, 'b');
    const std::string input = "one\ntwo\r\n\n" + std::string(300, 'a') + "\n" + longest + "\n" +
                              std::string(9, 'c') + "\nlast";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // With the write end closed, the reader meets the end of input after "last". Left open, the
    // next read would wait for ever.
    close(fds[1]);

    struct Expected {
        kbd::LineRead read;
        std::string line;
    };
    // A refused line comes back empty and the line after it arrives intact. The second End shows
    // that asking again after the end gives the same answer.
    const Expected expected[] = {
        {kbd::LineRead::Line, "one"},  {kbd::LineRead::Line, "two"},   {kbd::LineRead::Line, ""},
        {kbd::LineRead::TooLong, ""},  {kbd::LineRead::Line, longest}, {kbd::LineRead::TooLong, ""},
        {kbd::LineRead::Line, "last"}, {kbd::LineRead::End, ""},       {kbd::LineRead::End, ""},
    };
    for (const Expected &e : expected) {
        // The old content must be gone after each call, also when the result is TooLong or End.
        std::string line = "stale";
        EXPECT_EQ(kbd::read_line(fds[0], line, 8), e.read) << e.line;
        EXPECT_EQ(line, e.line);
    }
    close(fds[0]);
}

// A non-blocking descriptor with nothing to read yet is no end of input.
TEST(ReadLine, NonBlockingDescriptorWaitsForInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // The delay lets read_line find the pipe empty first, where a non-blocking read fails with
    // EAGAIN instead of waiting.
    std::thread typist([&] {
        usleep(50000);
        (void)!write(fds[1], "7\n", 2);
    });
    std::string line;
    // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
    // terminates the program.
    EXPECT_EQ(kbd::read_line(fds[0], line, 8), kbd::LineRead::Line);
    EXPECT_EQ(line, "7");
    // The join comes before the closes, so the thread cannot write to a descriptor that is already
    // closed.
    typist.join();
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
