// libio_vbx before IO_Open: every function but IO_Open and IO_VBX_err_get
// refuses with 0x803 and leaves its out-parameters alone; and the texts of
// package 8.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "io_vbx.h"

namespace {

// Calls the library's functions while it is closed and checks their refusals, then checks how
// error codes are worded. The first test runs a table of deferred calls that share a few local
// variables, and afterwards compares those variables with the marks they were given. The second
// passes a table of codes through IO_VBX_err_get and compares both texts and the return value.
// Neither test opens the library, and the first one holds only while nothing else in the process
// has left it open.
constexpr unsigned int kNotOpen = 0x803;

TEST(IoClosed, EveryFunctionRefusesAndLeavesOutParametersAlone)
{
    unsigned long long virtual_address = 0x1122334455667788ull;
    unsigned int word = 0xdeadbeef;
    unsigned short half = 0xbeef;
    unsigned char byte = 0xef;
    unsigned int handle = 0xcafe;
    // The record is filled byte by byte, padding included, so that it can later be compared as raw
    // memory.
    IO_PCIInfoRecord info;
    std::memset(&info, 0x5a, sizeof info);
    IO_HostInfoRecord host = {7, 7, 7, 7};

    // The lambdas put off each call until the loop below and capture the variables by reference,
    // so a stray write would land in them. The misaligned entries, such as port 0x212 for a 32-bit
    // peek, must give 0x803 as well: the check for an open library comes before the one for
    // alignment.
    const std::pair<const char *, std::function<unsigned int()>> calls[] = {
        {"IO_Close", [] { return IO_Close(); }},
        {"IO_PCIMemMap", [&] { return IO_PCIMemMap(0xE0000, 0x20000, &virtual_address); }},
        {"IO_PCIMemUnmap", [] { return IO_PCIMemUnmap(0x10000, 16); }},
        {"IO_PCIIoMemReadUInt", [&] { return IO_PCIIoMemReadUInt(0xE0000, &word); }},
        {"IO_PCIIoMemReadUInt misaligned", [&] { return IO_PCIIoMemReadUInt(0xE0001, &word); }},
        {"IO_PCIIoMemWriteUInt", [] { return IO_PCIIoMemWriteUInt(0xE0000, 1); }},
        {"IO_IOPeekUInt", [&] { return IO_IOPeekUInt(0x210, &word); }},
        {"IO_IOPeekUInt misaligned", [&] { return IO_IOPeekUInt(0x212, &word); }},
        {"IO_IOPeekUShort", [&] { return IO_IOPeekUShort(0x210, &half); }},
        {"IO_IOPeekUChar", [&] { return IO_IOPeekUChar(0x211, &byte); }},
        {"IO_IOPokeUInt", [] { return IO_IOPokeUInt(0x210, 1); }},
        {"IO_IOPokeUShort", [] { return IO_IOPokeUShort(0x211, 1); }},
        {"IO_IOPokeUChar", [] { return IO_IOPokeUChar(0x211, 1); }},
        {"IO_Mark", [] { return IO_Mark(3); }},
        {"IO_Mark all", [] { return IO_Mark(0xFFFFFFFF); }},
        {"IO_PCIDeviceLink", [&] { return IO_PCIDeviceLink(0x10E3, 0x148, 1, &handle); }},
        {"IO_PCIDeviceLink occurrence 0",
         [&] { return IO_PCIDeviceLink(0x10E3, 0x148, 0, &handle); }},
        {"IO_PCIDeviceInfo", [&] { return IO_PCIDeviceInfo(1, &info); }},
        {"IO_PCIDeviceUnlink", [] { return IO_PCIDeviceUnlink(1); }},
        {"IO_PCIConfigReadUInt", [&] { return IO_PCIConfigReadUInt(1, 0, &word); }},
        {"IO_PCIConfigReadUInt misaligned", [&] { return IO_PCIConfigReadUInt(1, 0x3E, &word); }},
        {"IO_PCIConfigReadUShort", [&] { return IO_PCIConfigReadUShort(1, 0x3E, &half); }},
        {"IO_PCIConfigReadUChar", [&] { return IO_PCIConfigReadUChar(1, 0x3F, &byte); }},
        {"IO_PCIConfigWriteUInt", [] { return IO_PCIConfigWriteUInt(1, 4, 1); }},
        {"IO_PCIConfigWriteUShort", [] { return IO_PCIConfigWriteUShort(1, 4, 1); }},
        {"IO_PCIConfigWriteUChar", [] { return IO_PCIConfigWriteUChar(1, 4, 1); }},
        {"IO_GetHostInfo", [&] { return IO_GetHostInfo(&host); }},
    };
    for (const auto &[name, call] : calls)
        EXPECT_EQ(call(), kNotOpen) << name;

    // Several calls share one variable, so these checks come after the whole table: a write by any
    // of them would still show here.
    EXPECT_EQ(virtual_address, 0x1122334455667788ull);
    EXPECT_EQ(word, 0xdeadbeefu);
    EXPECT_EQ(half, 0xbeef);
    EXPECT_EQ(byte, 0xef);
    EXPECT_EQ(handle, 0xcafeu);
    IO_PCIInfoRecord untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    EXPECT_EQ(host.manufacturer, 7u);
    EXPECT_EQ(host.board_type, 7u);
    EXPECT_EQ(host.word_2, 7u);
    EXPECT_EQ(host.word_3, 7u);
}

// The result is what IO_VBX_err_get itself returns: 0 when the code has a text of its own, 0x80F
// when it falls back to "Unknown error".
struct Text {
    unsigned int code;
    const char *text;
    unsigned int result;
};

// Only the low 16 bits of a code choose its text.
TEST(IoErrorTexts, EveryCodeOfThePackage)
{
    // 0x12340805 is cut to 0x0805 and gets the munmap text, while 0x08090000 is cut to 0 and means
    // no error, although its upper half looks like a code of this package. 0x002 and 0x012 lack
    // the 8 of the package and stay unknown, so the low digits alone do not find a text.
    const Text cases[] = {
        {0x000, "No error", 0},
        {0x801, "Unknown error", 0x80F},
        {0x802, "Failed to open /dev/io_vbx", 0},
        {0x803, "Library has not yet been opened", 0},
        {0x804, "Error from call to mmap function", 0},
        {0x805, "Error from call to munmap function", 0},
        {0x806, "Unable to determine board manufacturer", 0},
        {0x807, "Error from IO_IOPeek or IO_IOPoke", 0},
        {0x808, "Internal device table is full", 0},
        {0x809, "PCI Device not found", 0},
        {0x80A, "Illegal handle", 0},
        {0x80B, "Board type can not be determined", 0},
        {0x80C, "Error from pci_(read/write)_config_dword system call", 0},
        {0x80D, "Error from remap_page_range system call", 0},
        {0x80E, "Illegal offset (alignment)", 0},
        {0x80F, "Unknown error", 0x80F},
        {0x8FF, "Unknown error", 0x80F},
        {0x002, "Unknown error", 0x80F},
        {0x012, "Unknown error", 0x80F},
        {0x12340805, "Error from call to munmap function", 0},
        {0x08090000, "No error", 0},
        {0x080E0801, "Unknown error", 0x80F},
    };
    for (const Text &c : cases) {
        // Filled with 'x' and no terminator, the buffers can match only if the function writes the
        // whole string with its closing null. The package text is expected for unknown codes too.
        char package_text[256];
        char error_text[256];
        std::memset(package_text, 'x', sizeof package_text);
        std::memset(error_text, 'x', sizeof error_text);
        EXPECT_EQ(IO_VBX_err_get(c.code, package_text, error_text), c.result) << std::hex << c.code;
        EXPECT_STREQ(package_text, "IO VBX library") << std::hex << c.code;
        EXPECT_STREQ(error_text, c.text) << std::hex << c.code;
    }
}

}  // namespace
