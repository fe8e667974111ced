// Test helper: one single-word cycle through the VME access library, by
// default an A32 read at 0x30000000:
//
//   vme_bus_error [a32|a24 ADDRESS [write]]
//
// Run on a board where nothing answers there, the cycle ends in a bus error
// that the bridge captures. Exit status 0 when the cycle failed as intended.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vme_vbx.h"

namespace {

constexpr unsigned int kWindowSize = 0x1000;

}  // namespace

int main(int argc, char **argv)
{
    const bool given = argc >= 3;
    if (argc == 2 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "write") != 0)) {
        std::fprintf(stderr, "usage: vme_bus_error [a32|a24 ADDRESS [write]]\n");
        return 2;
    }
    const unsigned int am = given && std::strcmp(argv[1], "a24") == 0 ? VME_AM_A24 : VME_AM_A32;
    const unsigned int address =
        given ? static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 0)) : 0x30000000;
    const bool write = argc == 4;

    unsigned int code = VME_Open();
    if (code) {
        VME_ErrorPrint(code);
        return 2;
    }
    VME_MasterMap_t map = {address & ~(kWindowSize - 1), kWindowSize, am, 0};
    int handle = -1;
    code = VME_MasterMap(&map, &handle);
    if (code) {
        VME_ErrorPrint(code);
        return 2;
    }
    const unsigned int offset = address & (kWindowSize - 1);
    unsigned int value = 0;
    code = write ? VME_WriteSafeUInt(handle, offset, 0x5a5a5a5a)
                 : VME_ReadSafeUInt(handle, offset, &value);
    std::printf("%s: 0x%x\n", write ? "write" : "read", code);
    return code ? 0 : 1;
}
