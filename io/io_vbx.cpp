// Placeholder until the hardware-access library lands.
#include "io_vbx.h"
unsigned int IO_Open(void) { return 0x802; }
unsigned int IO_Close(void) { return 0x803; }
unsigned int IO_PCIMemMap(unsigned long long, unsigned int, unsigned long long *) { return 0x803; }
unsigned int IO_PCIMemUnmap(unsigned long long, unsigned int) { return 0x803; }
unsigned int IO_PCIIoMemReadUInt(unsigned int, unsigned int *) { return 0x803; }
unsigned int IO_PCIIoMemWriteUInt(unsigned int, unsigned int) { return 0x803; }
unsigned int IO_IOPeekUInt(unsigned int, unsigned int *) { return 0x803; }
unsigned int IO_IOPeekUShort(unsigned int, unsigned short *) { return 0x803; }
unsigned int IO_IOPeekUChar(unsigned int, unsigned char *) { return 0x803; }
unsigned int IO_IOPokeUInt(unsigned int, unsigned int) { return 0x803; }
unsigned int IO_IOPokeUShort(unsigned int, unsigned short) { return 0x803; }
unsigned int IO_IOPokeUChar(unsigned int, unsigned char) { return 0x803; }
unsigned int IO_Mark(unsigned int) { return 0x803; }
unsigned int IO_VBX_err_get(unsigned int, char *, char *) { return 0x80f; }
