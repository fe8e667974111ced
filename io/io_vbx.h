/* Hardware access through the kernel driver behind /dev/io_vbx: physical
 * memory, I/O ports, PCI devices and configuration space, host
 * information. Every function returns a package-8 error code, 0 for
 * success; out-parameters are written only on success. */
#ifndef IO_VBX_H
#define IO_VBX_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

unsigned int IO_Open(void);
unsigned int IO_Close(void);
unsigned int IO_PCIMemMap(unsigned long long physical, unsigned int size,
                          unsigned long long *virtual_address);
unsigned int IO_PCIMemUnmap(unsigned long long virtual_address, unsigned int size);
unsigned int IO_PCIIoMemReadUInt(unsigned int address, unsigned int *value);
unsigned int IO_PCIIoMemWriteUInt(unsigned int address, unsigned int value);
unsigned int IO_IOPeekUInt(unsigned int port, unsigned int *value);
unsigned int IO_IOPeekUShort(unsigned int port, unsigned short *value);
unsigned int IO_IOPeekUChar(unsigned int port, unsigned char *value);
unsigned int IO_IOPokeUInt(unsigned int port, unsigned int value);
unsigned int IO_IOPokeUShort(unsigned int port, unsigned short value);
unsigned int IO_IOPokeUChar(unsigned int port, unsigned char value);
unsigned int IO_Mark(unsigned int marker);
unsigned int IO_VBX_err_get(unsigned int code, char *package_text, char *error_text);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
