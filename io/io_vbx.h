/* Hardware access through the kernel driver behind /dev/io_vbx: physical
 * memory, I/O ports, PCI devices and configuration space, host
 * information. Every function returns a package-8 error code, 0 for
 * success; out-parameters are written only on success. */
#ifndef IO_VBX_H
#define IO_VBX_H

#include "io_vbx_driver.h" /* IO_PCIInfoRecord */

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by IO_GetHostInfo from the CMOS bytes 0x35 and 0x36. */
typedef struct {
    unsigned int manufacturer; /* 1: the one manufacturer recognised */
    unsigned int board_type;   /* 0 (unknown) to 4, from the board type code */
    unsigned int word_2;       /* always 1 */
    unsigned int word_3;       /* always 1 */
} IO_HostInfoRecord;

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

/* PCI devices through driver handles: link once, then read the device's
 * description and its configuration space, unlink when done. */
unsigned int IO_PCIDeviceLink(unsigned int vendor_id, unsigned int device_id,
                              unsigned int occurrence, unsigned int *handle);
unsigned int IO_PCIDeviceInfo(unsigned int handle, IO_PCIInfoRecord *record);
unsigned int IO_PCIDeviceUnlink(unsigned int handle);
unsigned int IO_PCIConfigReadUInt(unsigned int handle, unsigned int offset, unsigned int *value);
unsigned int IO_PCIConfigReadUShort(unsigned int handle, unsigned int offset,
                                    unsigned short *value);
unsigned int IO_PCIConfigReadUChar(unsigned int handle, unsigned int offset, unsigned char *value);
unsigned int IO_PCIConfigWriteUInt(unsigned int handle, unsigned int offset, unsigned int value);
unsigned int IO_PCIConfigWriteUShort(unsigned int handle, unsigned int offset,
                                     unsigned short value);
unsigned int IO_PCIConfigWriteUChar(unsigned int handle, unsigned int offset, unsigned char value);

unsigned int IO_GetHostInfo(IO_HostInfoRecord *record);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
