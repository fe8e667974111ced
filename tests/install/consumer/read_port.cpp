// Reads the board's control register at port 0x211 through libio_vbx and
// prints a failure through libvbx_error, as a program of a lab would.
#include <io_vbx.h>
#include <vbx_error.h>

#include <cstdio>

int main()
{
    unsigned int code = IO_Open();
    if (code == 0) {
        unsigned char value = 0;
        code = IO_IOPeekUChar(0x211, &value);
        if (code == 0)
            std::printf("port 0x211 = 0x%02x\n", value);
        IO_Close();
    }
    if (code != 0) {
        vbx_error_print(stdout, code);
        return 1;
    }
    return 0;
}
