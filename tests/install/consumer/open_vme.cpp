// Opens the VME access library, which is the board's own on a board and the
// stand-in under vbxsim, and prints the outcome through libvbx_error.
#include <vbx_error.h>
#include <vme_vbx.h>

#include <cstdio>

int main()
{
    const unsigned int code = VME_Open();
    if (code != 0) {
        vbx_error_print(stdout, code);
        return 1;
    }
    std::printf("VME_Open: done\n");
    VME_Close();
    return 0;
}
