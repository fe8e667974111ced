// libvbx_error: lookup results, registration, and the printed lines, both
// through a stream and through vbx_error_string.
#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <ostream>
#include <string>

#include "vbx_error.h"

namespace {

// Stands in for the hardware-access library's text function (package 8):
// knows 0x805, answers anything else with "Unknown error" and its own 0x80f.
unsigned int io_texts(unsigned int code, char *package_text, char *error_text)
{
    strcpy(package_text, "IO VBX library");
    if (code == 0x805) {
        strcpy(error_text, "Error from call to munmap function");
        return 0;
    }
    strcpy(error_text, "Unknown error");
    return 0x80f;
}

// A text function that would claim package 1 if the registry let it.
unsigned int impostor_texts(unsigned int, char *package_text, char *error_text)
{
    strcpy(package_text, "Impostor");
    strcpy(error_text, "not the library's own text");
    return 0x777;
}

// Everything vbx_error_print writes for a code, read back from a file.
struct Printed {
    std::string text;
    unsigned int result;
};

Printed print_to_file(unsigned int code)
{
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f)
        return {"", 0xdeadbeef};
    const unsigned int result = vbx_error_print(f, code);
    rewind(f);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return {text, result};
}

class ErrorCodes : public ::testing::Test {
protected:
    // Package 8 starts unregistered in every test.
    void SetUp() override { vbx_error_init(8, nullptr); }
    void TearDown() override { vbx_error_init(8, nullptr); }
};

struct PrintCase {
    const char *name;
    bool io_open;  // package 8's text function registered
    unsigned int code;
    const char *lines;
    unsigned int result;
};

const char kSecondNotCalled[] =
    "<vbx_error_init not called Maybe you have called a function of another library "
    "without opening it.>";

const PrintCase kPrintCases[] = {
    {"success", false, 0, "error: 0x0        => All OK\n", 0},
    {"known io code", true, 0x805,
     "error: 0x805      => major: Error   5 in package   8 => IO VBX library: Error from call "
     "to munmap function\n",
     0},
    {"io never opened", false, 0x805,
     "error: 0x805      => major: Error   5 in package   8 => <vbx_error_init not called Maybe "
     "you have called a function of another library without opening it.>\n",
     0x102},
    {"unknown io code", true, 0x8ff,
     "error: 0x8ff      => major: Error 255 in package   8 => IO VBX library: Unknown error\n",
     0x080f0104},
    {"two-level code", true, 0x080f0104,
     "error: 0x80f0104  => minor: Error   4 in package   1 => VBX Error: no such error code\n"
     "                  => major: Error  15 in package   8 => IO VBX library: Unknown error\n",
     0x080f0104},
    {"equal halves", false, 0x01040104,
     "error: 0x1040104  => major: Error   4 in package   1 => VBX Error: no such error code\n", 0},
    {"error number 0", false, 0x100,
     "error: 0x100      => major: Error   0 in package   1 => All OK\n", 0x01040104},
    {"own code", false, 0x103,
     "error: 0x103      => major: Error   3 in package   1 => VBX Error: stream not writeable\n",
     0},
    // Major package not registered, minor package is: the minor line keeps
    // its real text, the major line the first not-called text.
    {"major unregistered", false, 0x08050101,
     "error: 0x8050101  => minor: Error   1 in package   1 => VBX Error: no open performed\n"
     "                  => major: Error   5 in package   8 => <vbx_error_init not called. Maybe "
     "you have called a function of another library without opening it.>\n",
     0x102},
    // Minor package not registered: the major text is dropped for the
    // second not-called text's result.
    {"minor unregistered", false, 0x01010805,
     "error: 0x1010805  => minor: Error   5 in package   8 => <vbx_error_init not called Maybe "
     "you have called a function of another library without opening it.>\n"
     "                  => major: Error   1 in package   1 => VBX Error: no open performed\n",
     0x102},
    // Unknown minor code below a known major one: the minor's result wins.
    {"unknown minor", true, 0x01010899,
     "error: 0x1010899  => minor: Error 153 in package   8 => IO VBX library: Unknown error\n"
     "                  => major: Error   1 in package   1 => VBX Error: no open performed\n",
     0x080f0104},
    // A two-level code whose minor error number is 0 looks up only the major.
    {"minor number 0", true, 0x08050100,
     "error: 0x8050100  => minor: Error   0 in package   1 => All OK\n"
     "                  => major: Error   5 in package   8 => IO VBX library: Error from call "
     "to munmap function\n",
     0},
};

void PrintTo(const PrintCase &c, std::ostream *os)
{
    *os << c.name;
}

class PrintedLines : public ErrorCodes, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PrintedLines, StreamAndStringGiveTheSpecifiedCharacters)
{
    const PrintCase &c = GetParam();
    if (c.io_open)
        vbx_error_init(8, io_texts);

    const Printed printed = print_to_file(c.code);
    EXPECT_EQ(printed.text, c.lines);
    EXPECT_EQ(printed.result, c.result);

    char buffer[VBX_ERROR_STRING_SIZE];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vbx_error_string(buffer, c.code), c.result);
    EXPECT_STREQ(buffer, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Codes, PrintedLines, ::testing::ValuesIn(kPrintCases),
                         [](const ::testing::TestParamInfo<PrintCase> &info) {
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST_F(ErrorCodes, GetFillsAllFourBuffers)
{
    vbx_error_init(8, io_texts);
    char mp[256], mt[256], np[256], nt[256];

    // Code 0: empty packages, "All OK" everywhere.
    strcpy(mp, "junk");
    strcpy(np, "junk");
    EXPECT_EQ(vbx_error_get(0, mp, mt, np, nt), 0u);
    EXPECT_STREQ(mp, "");
    EXPECT_STREQ(mt, "All OK");
    EXPECT_STREQ(np, "");
    EXPECT_STREQ(nt, "All OK");

    // Single-level code: the same slot is consulted twice.
    EXPECT_EQ(vbx_error_get(0x805, mp, mt, np, nt), 0u);
    EXPECT_STREQ(mp, "IO VBX library");
    EXPECT_STREQ(mt, "Error from call to munmap function");
    EXPECT_STREQ(np, "IO VBX library");
    EXPECT_STREQ(nt, "Error from call to munmap function");

    // Two-level code: major and minor from their own packages.
    EXPECT_EQ(vbx_error_get(0x08050102, mp, mt, np, nt), 0u);
    EXPECT_STREQ(mp, "IO VBX library");
    EXPECT_STREQ(mt, "Error from call to munmap function");
    EXPECT_STREQ(np, "VBX Error");
    EXPECT_STREQ(nt, "packX_err_get is NULL pointer");
}

TEST_F(ErrorCodes, NullSlotWithErrorNumberZeroGives0x102)
{
    char mp[256], mt[256], np[256], nt[256];
    EXPECT_EQ(vbx_error_get(0x800, mp, mt, np, nt), 0x102u);
    EXPECT_STREQ(mp, "");
    EXPECT_STREQ(mt, "<vbx_error_init not called. Maybe you have called a function of another "
                     "library without opening it.>");
    EXPECT_STREQ(nt, "All OK");
    // Major slot empty, minor slot empty too.
    EXPECT_EQ(vbx_error_get(0x09000805, mp, mt, np, nt), 0x102u);
    EXPECT_STREQ(nt, kSecondNotCalled);
}

TEST_F(ErrorCodes, ComposeKeepsAnExistingMajorHalf)
{
    EXPECT_EQ(vbx_error_compose(0x80f, 0x104), 0x080f0104u);
    EXPECT_EQ(vbx_error_compose(0x080f0104, 0x501), 0x080f0501u);
    EXPECT_EQ(vbx_error_compose(0, 0x501), 0x501u);
}

TEST_F(ErrorCodes, RegistrationUsesTheLowEightBitsOfThePackage)
{
    EXPECT_EQ(vbx_error_init(0x108, io_texts), 0u);
    EXPECT_EQ(print_to_file(0x805).result, 0u);
    // Clearing with a null function brings the not-called text back.
    EXPECT_EQ(vbx_error_init(0x208, nullptr), 0u);
    EXPECT_EQ(print_to_file(0x805).result, 0x102u);
    // The second entry point behaves the same.
    EXPECT_EQ(iom_error_init(0x308, io_texts), 0u);
    EXPECT_EQ(print_to_file(0x805).result, 0u);
}

TEST_F(ErrorCodes, RegisteringAgainReplacesTheFunction)
{
    vbx_error_init(8, impostor_texts);
    vbx_error_init(8, io_texts);
    EXPECT_EQ(print_to_file(0x805).text,
              "error: 0x805      => major: Error   5 in package   8 => IO VBX library: Error "
              "from call to munmap function\n");
}

TEST_F(ErrorCodes, PackageOneIsAlwaysTheLibraryItself)
{
    EXPECT_EQ(vbx_error_init(1, impostor_texts), 0u);
    EXPECT_EQ(iom_error_init(0x101, impostor_texts), 0u);
    const Printed printed = print_to_file(0x101);
    EXPECT_EQ(printed.text,
              "error: 0x101      => major: Error   1 in package   1 => VBX Error: no open "
              "performed\n");
    EXPECT_EQ(printed.result, 0u);
    vbx_error_init(1, nullptr);
    EXPECT_EQ(print_to_file(0x102).result, 0u);
}

TEST(ErrorOpenCount, CloseNeedsAMatchingOpen)
{
    // No other test of this program opens the library.
    EXPECT_EQ(vbx_error_close(), 0x101u);
    EXPECT_EQ(vbx_error_open(), 0u);
    EXPECT_EQ(vbx_error_open(), 0u);
    EXPECT_EQ(vbx_error_close(), 0u);
    EXPECT_EQ(vbx_error_close(), 0u);
    EXPECT_EQ(vbx_error_close(), 0x101u);
    // Lookups work whether or not the library is open.
    EXPECT_EQ(print_to_file(0x104).result, 0u);
}

TEST(ErrorStream, ReadOnlyStreamGives0x103)
{
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    fputs("unchanged\n", f);
    fflush(f);
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(f));
    FILE *ro = fopen(path, "r");
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(vbx_error_print(ro, 0), 0x103u);
    EXPECT_EQ(vbx_error_print(ro, 0x805), 0x103u);
    EXPECT_EQ(vbx_error_print(ro, 0x080f0104), 0x103u);
    fclose(ro);

    rewind(f);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "unchanged\n");
    EXPECT_EQ(fgets(line, sizeof line, f), nullptr);
    fclose(f);
}

TEST(ErrorStream, NoTargetGives0x103)
{
    EXPECT_EQ(vbx_error_print(nullptr, 0x805), 0x103u);
    EXPECT_EQ(vbx_error_string(nullptr, 0x805), 0x103u);
}

// An unbuffered stream that accepts only the first `room` bytes.
struct LimitedSink {
    size_t room;
    std::string written;
};

ssize_t limited_write(void *cookie, const char *data, size_t size)
{
    LimitedSink *sink = static_cast<LimitedSink *>(cookie);
    if (size > sink->room)
        return -1;
    sink->room -= size;
    sink->written.append(data, size);
    return static_cast<ssize_t>(size);
}

TEST(ErrorStream, OnlyTheLabelsDecide0x103)
{
    const std::string first_label = "error: 0x80f0104  => minor: ";
    const std::string minor_line = "Error   4 in package   1 => VBX Error: no such error code\n";
    const std::string second_label = "                  => major: ";
    struct Case {
        size_t room;
        unsigned int result;
    } cases[] = {
        {first_label.size() - 1, 0x103},  // first label fails
        {first_label.size() + minor_line.size() + second_label.size() - 1, 0x103},  // second
        {first_label.size() + 3, 0x103},  // minor line fails, so does the second label
        {first_label.size() + minor_line.size() + second_label.size(), 0x080f0104},  // last line
    };
    vbx_error_init(8, io_texts);
    for (const Case &c : cases) {
        LimitedSink sink{c.room, {}};
        cookie_io_functions_t io = {nullptr, limited_write, nullptr, nullptr};
        FILE *f = fopencookie(&sink, "w", io);
        ASSERT_NE(f, nullptr);
        setvbuf(f, nullptr, _IONBF, 0);
        EXPECT_EQ(vbx_error_print(f, 0x080f0104), c.result) << "room " << c.room;
        fclose(f);
    }
    vbx_error_init(8, nullptr);
}

// A text function that ignores the limits: the printed texts stay inside
// theirs, and nothing runs past the buffers.
unsigned int sprawling_texts(unsigned int, char *package_text, char *error_text)
{
    memset(package_text, 'P', 256);
    memset(error_text, 'E', 256);
    return 0;
}

TEST(ErrorStream, OverlongTextsAreCutAtTheirLimits)
{
    vbx_error_init(9, sprawling_texts);
    char buffer[VBX_ERROR_STRING_SIZE];
    EXPECT_EQ(vbx_error_string(buffer, 0x901), 0u);
    const std::string expected = "error: 0x901      => major: Error   1 in package   9 => " +
                                 std::string(253, 'P') + ": " + std::string(255, 'E') + "\n";
    EXPECT_EQ(std::string(buffer), expected);
    vbx_error_init(9, nullptr);
}

}  // namespace
