// The functions of libio_vbx that are built on others call them through
// their exported symbols: this program defines those symbols itself, so
// that every call the library makes to them lands here first, is noted,
// and is passed on to the library's own function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_definition.h"
#include "sim_fixture.h"

namespace {

std::vector<std::string> calls;

}  // namespace

extern "C" {

unsigned int IO_PCIMemMap(unsigned long long physical, unsigned int size,
                          unsigned long long *virtual_address)
{
    calls.push_back("IO_PCIMemMap " + std::to_string(size));
    static auto real = library_definition<decltype(&IO_PCIMemMap)>("IO_PCIMemMap");
    return real(physical, size, virtual_address);
}

unsigned int IO_PCIMemUnmap(unsigned long long virtual_address, unsigned int size)
{
    calls.push_back("IO_PCIMemUnmap " + std::to_string(size));
    static auto real = library_definition<decltype(&IO_PCIMemUnmap)>("IO_PCIMemUnmap");
    return real(virtual_address, size);
}

unsigned int IO_IOPokeUInt(unsigned int port, unsigned int value)
{
    calls.push_back("IO_IOPokeUInt " + std::to_string(port));
    static auto real = library_definition<decltype(&IO_IOPokeUInt)>("IO_IOPokeUInt");
    return real(port, value);
}

unsigned int IO_IOPeekUInt(unsigned int port, unsigned int *value)
{
    calls.push_back("IO_IOPeekUInt " + std::to_string(port));
    static auto real = library_definition<decltype(&IO_IOPeekUInt)>("IO_IOPeekUInt");
    return real(port, value);
}

unsigned int IO_IOPokeUChar(unsigned int port, unsigned char value)
{
    calls.push_back("IO_IOPokeUChar " + std::to_string(port));
    static auto real = library_definition<decltype(&IO_IOPokeUChar)>("IO_IOPokeUChar");
    return real(port, value);
}

unsigned int IO_IOPeekUChar(unsigned int port, unsigned char *value)
{
    calls.push_back("IO_IOPeekUChar " + std::to_string(port));
    static auto real = library_definition<decltype(&IO_IOPeekUChar)>("IO_IOPeekUChar");
    return real(port, value);
}

}  // extern "C"

namespace {

using Calls = std::vector<std::string>;

TEST_F(IoSimTest, CompositeFunctionsCallTheExportedOnes)
{
    open_library();
    unsigned int word = 0;
    IO_HostInfoRecord host{};
    struct Case {
        const char *name;
        unsigned int (*call)(unsigned int &, IO_HostInfoRecord &);
        Calls expected;
    };
    const Case cases[] = {
        {"IO_PCIIoMemReadUInt",
         [](unsigned int &w, IO_HostInfoRecord &) { return IO_PCIIoMemReadUInt(0xE0010, &w); },
         {"IO_PCIMemMap 16", "IO_PCIMemUnmap 16"}},
        {"IO_PCIIoMemWriteUInt",
         [](unsigned int &, IO_HostInfoRecord &) { return IO_PCIIoMemWriteUInt(0x10000000, 1); },
         {"IO_PCIMemMap 16", "IO_PCIMemUnmap 16"}},
        // Port numbers in decimal: 0xCF8 = 3320, 0xCFC = 3324.
        {"IO_Mark",
         [](unsigned int &, IO_HostInfoRecord &) { return IO_Mark(3); },
         {"IO_IOPokeUInt 3320", "IO_IOPeekUInt 3324"}},
        // CMOS index port 0x70 = 112, data port 0x71 = 113.
        {"IO_GetHostInfo",
         [](unsigned int &, IO_HostInfoRecord &h) { return IO_GetHostInfo(&h); },
         {"IO_IOPokeUChar 112", "IO_IOPeekUChar 113", "IO_IOPokeUChar 112", "IO_IOPeekUChar 113"}},
    };
    for (const Case &c : cases) {
        calls.clear();
        EXPECT_EQ(c.call(word, host), 0u) << c.name;
        EXPECT_EQ(calls, c.expected) << c.name;
    }
    EXPECT_EQ(word, 0x44332211u);  // the firmware bytes at 0xE0010
    EXPECT_EQ(host.board_type, 2u);
}

}  // namespace
