// Prints 32-bit words of physical memory, mapped through libio_vbx, one per
// line as 0x%08x, to run under vbxsim in the tests:
//   physical_words ADDRESS BYTES
// Ends with 1 (and the error on standard error) when a call fails.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "io_vbx.h"
#include "vbx_error.h"

namespace {

int failed(const char *what, unsigned int code)
{
    fprintf(stderr, "physical_words: %s\n", what);
    vbx_error_print(stderr, code);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: physical_words ADDRESS BYTES\n");
        return 1;
    }
    const unsigned long long address = strtoull(argv[1], nullptr, 0);
    const unsigned int bytes = static_cast<unsigned int>(strtoul(argv[2], nullptr, 0));
    unsigned int code = IO_Open();
    if (code != 0)
        return failed("IO_Open", code);
    unsigned long long mapped = 0;
    code = IO_PCIMemMap(address, bytes, &mapped);
    if (code != 0)
        return failed("IO_PCIMemMap", code);
    const volatile uint32_t *words =
        reinterpret_cast<const volatile uint32_t *>(static_cast<uintptr_t>(mapped));
    for (unsigned int i = 0; i < bytes / 4; ++i)
        printf("0x%08x\n", words[i]);
    IO_PCIMemUnmap(mapped, bytes);
    IO_Close();
    return 0;
}
