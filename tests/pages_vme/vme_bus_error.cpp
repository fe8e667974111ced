// Test helper: one A32 read at 0x30000000 through the VME access library.
// Run on a board where nothing answers there, the cycle ends in a bus error
// that the bridge captures. Exit status 0 when the read failed as intended.
#include <cstdio>

#include "vme_vbx.h"

int main()
{
    unsigned int code = VME_Open();
    if (code) {
        VME_ErrorPrint(code);
        return 2;
    }
    VME_MasterMap_t map = {0x30000000, 0x1000, VME_AM_A32, 0};
    int handle = -1;
    code = VME_MasterMap(&map, &handle);
    if (code) {
        VME_ErrorPrint(code);
        return 2;
    }
    unsigned int value = 0;
    code = VME_ReadSafeUInt(handle, 0, &value);
    printf("read: 0x%x\n", code);
    return code ? 0 : 1;
}
