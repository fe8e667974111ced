/* Requests of the driver behind /dev/vme_vbx and their records, shared by
 * the VME access library and the simulated driver. All records are in the
 * processor's byte order.
 *
 * mmap of the node at offset 0, length 0x1000, maps the bridge's register
 * block as the hardware holds it. Every other operation is one ioctl
 * request. A failed request returns -1 with one of these error numbers:
 *   EINVAL     a window or interrupt list the driver does not accept
 *   ERANGE     a window beyond its address space, an offset beyond its window
 *   ENOSPC     no free master window or interrupt handle
 *   ENOENT     no such handle
 *   EBUSY      a vector already linked through another handle
 *   EIO        the VMEbus cycle ended with a bus error
 *   ETIMEDOUT  no interrupt arrived within the time-out */
#ifndef VME_VBX_DRIVER_H
#define VME_VBX_DRIVER_H

#include <stdint.h>
#include <linux/ioctl.h>

#include "vme_vbx.h"

#define VME_VBX_DEVICE "/dev/vme_vbx"
/* Every request number carries this type character. */
#define VME_VBX_MAGIC 'V'
/* Length of the register block mapping. */
#define VME_VBX_TSI148_SIZE 0x1000

/* VME_REQ_MASTER_MAP: open a window onto the VMEbus; the driver returns
 * its handle. */
typedef struct {
    uint32_t vmebus_address;
    uint32_t window_size;
    uint32_t address_modifier; /* VME_AM_A24 or VME_AM_A32 */
    uint32_t options;          /* 0 */
    int32_t handle;            /* returned */
} VME_MasterMapRecord;

/* VME_REQ_READ, VME_REQ_WRITE: one 32-bit cycle at `offset` of a window. */
typedef struct {
    int32_t handle;
    uint32_t offset;
    uint32_t data; /* write: the word; read: the word returned */
} VME_SafeRecord;

/* VME_REQ_INT_LINK: attach to the vectors of `list`; the driver returns
 * the handle. */
typedef struct {
    VME_InterruptList_t list;
    int32_t handle; /* returned */
} VME_IntLinkRecord;

/* VME_REQ_INT_WAIT: wait up to `timeout` seconds for one linked vector. */
typedef struct {
    int32_t handle;
    int32_t timeout;
    VME_InterruptInfo_t info; /* returned */
} VME_IntWaitRecord;

#define VME_REQ_MASTER_MAP _IOWR(VME_VBX_MAGIC, 1, VME_MasterMapRecord)
#define VME_REQ_MASTER_UNMAP _IOW(VME_VBX_MAGIC, 2, int32_t)
#define VME_REQ_READ _IOWR(VME_VBX_MAGIC, 3, VME_SafeRecord)
#define VME_REQ_WRITE _IOW(VME_VBX_MAGIC, 4, VME_SafeRecord)
#define VME_REQ_UPDATE _IOW(VME_VBX_MAGIC, 5, VME_Update_t)
#define VME_REQ_INT_LINK _IOWR(VME_VBX_MAGIC, 6, VME_IntLinkRecord)
#define VME_REQ_INT_WAIT _IOWR(VME_VBX_MAGIC, 7, VME_IntWaitRecord)
#define VME_REQ_INT_UNLINK _IOW(VME_VBX_MAGIC, 8, int32_t)

#ifdef __cplusplus
/* The records are a binary interface between library and driver. */
static_assert(sizeof(VME_MasterMapRecord) == 20, "VME_MasterMapRecord");
static_assert(sizeof(VME_SafeRecord) == 12, "VME_SafeRecord");
static_assert(sizeof(VME_Update_t) == 36, "VME_Update_t");
static_assert(sizeof(VME_IntLinkRecord) == 4 + 12 * VME_MAXINTERRUPT + 4, "VME_IntLinkRecord");
static_assert(sizeof(VME_IntWaitRecord) == 24, "VME_IntWaitRecord");
#endif

#endif
