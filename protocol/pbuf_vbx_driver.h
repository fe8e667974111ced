/* Requests of the driver behind /dev/pbuf_vbx and their records, shared by
 * the contiguous-buffer library and the simulated driver. All records are
 * in the processor's byte order.
 *
 * Buffers belong to the open file that allocated them and are released
 * when it is closed. A buffer is mapped into the process by an mmap of the
 * node whose offset is the buffer's physical address (or a page inside it)
 * and whose length stays inside the buffer. A failed request returns -1
 * with one of these error numbers:
 *   EINVAL  a name without its NUL, or an mmap outside the file's buffers
 *   ENOMEM  no contiguous room of that size left
 *   ENOSPC  no free handle
 *   ENOENT  no buffer of this file has the handle
 *   EIO     the driver failed otherwise */
#ifndef PBUF_VBX_DRIVER_H
#define PBUF_VBX_DRIVER_H

/* The kernel modules build from this header too. */
#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif
#include <linux/ioctl.h>

#define PBUF_VBX_DEVICE "/dev/pbuf_vbx"
/* Every request number carries this type character. */
#define PBUF_VBX_MAGIC 'P'
/* Buffers are whole pages of this size, aligned to it. */
#define PBUF_VBX_PAGE_SIZE 4096u
/* The buffers one open file may hold at a time, and the longest name of
 * one; the library's own limits (pbuf_vbx.h) are these. */
#define PBUF_VBX_MAX_BUFFERS 64
#define PBUF_VBX_NAME_MAX 63

/* PBUF_REQ_ALLOC: a buffer of at least `size` bytes named `name`; the
 * driver returns its handle, physical address and actual size. */
typedef struct {
    uint64_t size;
    uint64_t physical;    /* returned */
    uint64_t actual_size; /* returned: whole pages */
    int32_t handle;       /* returned: 0 to PBUF_VBX_MAX_BUFFERS - 1 */
    uint32_t reserved;
    char name[PBUF_VBX_NAME_MAX + 1]; /* NUL-terminated */
} PBUF_AllocRecord;

#define PBUF_REQ_ALLOC _IOWR(PBUF_VBX_MAGIC, 1, PBUF_AllocRecord)
#define PBUF_REQ_FREE _IOW(PBUF_VBX_MAGIC, 2, int32_t)

#ifdef __cplusplus
/* The records are a binary interface between library and driver. */
static_assert(sizeof(PBUF_AllocRecord) == 32 + PBUF_VBX_NAME_MAX + 1, "PBUF_AllocRecord");
#endif

#endif
