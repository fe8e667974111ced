/* Contiguous-buffer library: physically contiguous buffers that a process
 * can read and write and hand to a bus master by their physical address.
 *
 * Every call returns an unsigned 32-bit code, 0 for success; the codes are
 * package 4 of libvbx_error and print with vbx_error_print. Out-parameters
 * are written only on success. A buffer is named by the handle that its
 * allocation returns; buffers still held at the last PBUF_Close are
 * released with it. */
#ifndef PBUF_VBX_H
#define PBUF_VBX_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Longest buffer name accepted, in characters (without the NUL). */
#define PBUF_NAME_MAX 63
/* Most buffers one process holds at a time. */
#define PBUF_MAX_SEGMENTS 64

/* Codes of package 4. */
#define PBUF_ERR_NOT_OPEN 0x401u     /* library not opened */
#define PBUF_ERR_OPEN_FAILED 0x402u  /* the device node cannot be opened */
#define PBUF_ERR_CLOSE_FAILED 0x403u /* closing the device node failed */
#define PBUF_ERR_NULL_POINTER 0x404u
#define PBUF_ERR_NAME_TOO_LONG 0x405u /* more than PBUF_NAME_MAX characters */
#define PBUF_ERR_NO_MEMORY 0x406u     /* no contiguous room of that size left */
#define PBUF_ERR_NO_HANDLE 0x407u     /* PBUF_MAX_SEGMENTS buffers held already */
#define PBUF_ERR_BAD_HANDLE 0x408u    /* no buffer of this process has the handle */
#define PBUF_ERR_MMAP_FAILED 0x409u   /* the buffer cannot be mapped into the process */
#define PBUF_ERR_MUNMAP_FAILED 0x40Au
#define PBUF_ERR_ALLOC_FAILED 0x40Bu /* the driver refused the allocation */
#define PBUF_ERR_FREE_FAILED 0x40Cu  /* the driver refused to release the buffer */
#define PBUF_ERR_UNKNOWN_CODE 0x40Du /* the text function does not know a code */

unsigned int PBUF_Open(void);
unsigned int PBUF_Close(void);
/* A buffer of at least `size` bytes (whole pages; a size of 0 gets one
 * page), physically contiguous and page-aligned, cleared to zero. */
unsigned int PBUF_GFPBPASegmentAllocate(unsigned long long size, const char *name, int *handle);
unsigned int PBUF_GFPBPASegmentFree(int handle);
unsigned int PBUF_SegmentVirtualAddress(int handle, unsigned long long *address);
unsigned int PBUF_SegmentPhysicalAddress(int handle, unsigned long long *address);
unsigned int PBUF_SegmentSize(int handle, unsigned long long *size);
/* Prints the buffers held on standard output: the line
 * "PBUF buffers: %d\n" with their number and, if there are any, a heading
 * "%6s  %-*s  %-18s  %s\n" ("handle", "name", "physical address", "size")
 * and one line per buffer in handle order, "%6d  %-*s  0x%016llx  0x%llx\n"
 * with its handle, name, physical address and size. The name column is as
 * wide as the longest of "name" and the names held. */
unsigned int PBUF_Dump(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
