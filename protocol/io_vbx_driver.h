/* Requests of the kernel driver behind /dev/io_vbx and their records.
 * All records are in native (little-endian) byte order. */
#ifndef IO_VBX_DRIVER_H
#define IO_VBX_DRIVER_H

/* The kernel modules build from this header too. */
#ifdef __KERNEL__
#include <linux/types.h>
#else
#include <stdint.h>
#endif
#include <linux/ioctl.h>

#define IO_VBX_DEVICE "/dev/io_vbx"
/* Every request number carries this type character. */
#define IO_VBX_MAGIC 'x'

/* IO_REQ_PEEK, IO_REQ_POKE: one I/O port access. */
typedef struct {
    uint32_t address; /* I/O port number */
    uint32_t data;    /* written value (zero-extended), or the value read */
    uint32_t size;    /* access width in bytes: 4, 2 or 1 */
} IO_PortRecord;

/* IO_REQ_PCI_LINK: find a device and obtain a handle for it. */
typedef struct {
    uint32_t vendor_id;
    uint32_t device_id;
    uint32_t occurrence; /* which of the matching devices, counting from 1 */
    uint32_t handle;     /* returned by the driver */
} IO_PCILinkRecord;

/* IO_REQ_PCI_CONFIG_READ, IO_REQ_PCI_CONFIG_WRITE. */
typedef struct {
    uint32_t handle;
    uint32_t offset;   /* byte offset in the configuration space */
    uint32_t reserved; /* not filled by the library */
    uint32_t data;     /* write: value, zero-extended; read: value returned */
    uint32_t size;     /* access width in bytes: 4, 2 or 1 */
} IO_PCIConfigRecord;

/* IO_REQ_PCI_INFO: the library fills `handle`; the driver describes the
 * device in the 72 bytes that follow, and the library hands them on as
 * they are. Layout of those bytes (offsets in the record):
 *   0x04 vendor_id, 0x08 device_id   identifiers of the linked device
 *   0x0c bus, 0x10 device, 0x14 function   its position on the PCI bus
 *   0x18 class_revision   configuration word 0x08 (class code, revision)
 *   0x1c bar[0..5]        configuration words 0x10-0x24 as configured
 *   0x34 bar_size[0..5]   bytes each BAR decodes; 0 for an unused BAR or
 *                         one whose size the driver does not know */
typedef struct {
    uint32_t handle;
    uint32_t vendor_id;
    uint32_t device_id;
    uint32_t bus;            /* PCI bus number */
    uint32_t device;         /* device number on the bus */
    uint32_t function;       /* function number */
    uint32_t class_revision; /* configuration word 0x08: class code and revision */
    uint32_t bar[6];         /* base address registers as configured */
    uint32_t bar_size[6];    /* size in bytes of each region, 0 if unused */
} IO_PCIInfoRecord;

/* The driver's own failures: a failed request leaves one of these package-8
 * codes of the error scheme in errno, where other failures leave an errno
 * value. */
#define IO_VBX_ERR_TABLE_FULL 0x808u /* no free handle for one more linked device */
#define IO_VBX_ERR_NO_DEVICE 0x809u  /* no such device, or not that many of it */
#define IO_VBX_ERR_BAD_HANDLE 0x80Au /* the handle names no device linked by this file */
#define IO_VBX_ERR_CONFIG 0x80Cu     /* the configuration access itself failed */

#define IO_REQ_PEEK _IOR(IO_VBX_MAGIC, 37, IO_PortRecord)
#define IO_REQ_POKE _IOW(IO_VBX_MAGIC, 38, IO_PortRecord)
#define IO_REQ_PCI_LINK _IOW(IO_VBX_MAGIC, 39, IO_PCILinkRecord)
#define IO_REQ_PCI_UNLINK _IOW(IO_VBX_MAGIC, 40, uint32_t)
#define IO_REQ_PCI_CONFIG_READ _IOR(IO_VBX_MAGIC, 41, IO_PCIConfigRecord)
#define IO_REQ_PCI_CONFIG_WRITE _IOW(IO_VBX_MAGIC, 42, IO_PCIConfigRecord)
#define IO_REQ_PCI_INFO _IOR(IO_VBX_MAGIC, 43, IO_PCIInfoRecord)

#ifdef __cplusplus
/* The request numbers are a binary interface with the kernel driver. */
static_assert(sizeof(IO_PortRecord) == 12, "IO_PortRecord");
static_assert(sizeof(IO_PCILinkRecord) == 16, "IO_PCILinkRecord");
static_assert(sizeof(IO_PCIConfigRecord) == 20, "IO_PCIConfigRecord");
static_assert(sizeof(IO_PCIInfoRecord) == 76, "IO_PCIInfoRecord");
static_assert(IO_REQ_PEEK == 0x800C7825u, "IO_REQ_PEEK");
static_assert(IO_REQ_POKE == 0x400C7826u, "IO_REQ_POKE");
static_assert(IO_REQ_PCI_LINK == 0x40107827u, "IO_REQ_PCI_LINK");
static_assert(IO_REQ_PCI_UNLINK == 0x40047828u, "IO_REQ_PCI_UNLINK");
static_assert(IO_REQ_PCI_CONFIG_READ == 0x80147829u, "IO_REQ_PCI_CONFIG_READ");
static_assert(IO_REQ_PCI_CONFIG_WRITE == 0x4014782Au, "IO_REQ_PCI_CONFIG_WRITE");
static_assert(IO_REQ_PCI_INFO == 0x804C782Bu, "IO_REQ_PCI_INFO");
#endif

#endif
