// SPDX-License-Identifier: GPL-2.0
/*
 * io_vbx: the hardware access node of the board's tool set.
 *
 * /dev/io_vbx gives its (privileged) user I/O port access, PCI devices by
 * handle with their configuration space, and mappings of physical memory
 * whose file offset is the physical address. Handles belong to the open
 * file and are released with it.
 */
#include <linux/build_bug.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/security.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "io_vbx_driver.h"

/*
 * The records are made of 32-bit fields alone, so a 32-bit process lays
 * them out as a 64-bit one does and compat_ioctl hands its requests on as
 * they are.
 */
static_assert(sizeof(IO_PortRecord) == 3 * sizeof(u32));
static_assert(sizeof(IO_PCILinkRecord) == 4 * sizeof(u32));
static_assert(sizeof(IO_PCIConfigRecord) == 5 * sizeof(u32));
static_assert(sizeof(IO_PCIInfoRecord) == 19 * sizeof(u32));

/* Devices one open file can hold linked at a time. */
#define IO_VBX_MAX_LINKS 16
/* A request failing with one of the package codes of io_vbx_driver.h. */
#define IO_VBX_FAIL(code) (-(int)(code))
/* Ports 0 to 0xffff. */
#define IO_VBX_PORT_COUNT 0x10000u

static umode_t node_mode = 0600;
module_param(node_mode, ushort, 0444);
MODULE_PARM_DESC(node_mode, "Permissions of /dev/io_vbx (default 0600)");

/* Device references held for all open files, shown in sysfs as "links". */
static atomic_t io_vbx_links = ATOMIC_INIT(0);

struct io_vbx_file {
	struct mutex lock;			/* guards links */
	struct pci_dev *links[IO_VBX_MAX_LINKS];	/* handle n is links[n - 1] */
};

static bool io_vbx_valid_width(u32 size)
{
	return size == 1 || size == 2 || size == 4;
}

static int io_vbx_check_port(const IO_PortRecord *r)
{
	if (!io_vbx_valid_width(r->size))
		return -EINVAL;
	if ((u64)r->address + r->size > IO_VBX_PORT_COUNT)
		return -EINVAL;
	return 0;
}

static int io_vbx_peek(IO_PortRecord *r)
{
	int error = io_vbx_check_port(r);

	if (error)
		return error;
	switch (r->size) {
	case 1:
		r->data = inb(r->address);
		break;
	case 2:
		r->data = inw(r->address);
		break;
	default:
		r->data = inl(r->address);
		break;
	}
	return 0;
}

static int io_vbx_poke(const IO_PortRecord *r)
{
	int error = io_vbx_check_port(r);

	if (error)
		return error;
	switch (r->size) {
	case 1:
		outb(r->data, r->address);
		break;
	case 2:
		outw(r->data, r->address);
		break;
	default:
		outl(r->data, r->address);
		break;
	}
	return 0;
}

static void io_vbx_put(struct pci_dev *dev)
{
	pci_dev_put(dev);
	atomic_dec(&io_vbx_links);
}

/* The device linked under `handle`, or NULL. Called with the lock held. */
static struct pci_dev *io_vbx_linked(struct io_vbx_file *f, u32 handle)
{
	if (handle == 0 || handle > IO_VBX_MAX_LINKS)
		return NULL;
	return f->links[handle - 1];
}

/* The `occurrence`-th device (from 1) with these identifiers, with a
 * reference held, or NULL. Identifiers above 0xffff name no device (they
 * would otherwise read as the wildcard PCI_ANY_ID). */
static struct pci_dev *io_vbx_find(u32 vendor, u32 device, u32 occurrence)
{
	struct pci_dev *dev = NULL;

	if (vendor > 0xffff || device > 0xffff || occurrence == 0)
		return NULL;
	/* pci_get_device drops the reference of the device it is given. */
	while ((dev = pci_get_device(vendor, device, dev)))
		if (--occurrence == 0)
			return dev;
	return NULL;
}

static int io_vbx_link(struct io_vbx_file *f, IO_PCILinkRecord *r)
{
	struct pci_dev *dev;
	int slot;

	dev = io_vbx_find(r->vendor_id, r->device_id, r->occurrence);
	if (!dev)
		return IO_VBX_FAIL(IO_VBX_ERR_NO_DEVICE);
	mutex_lock(&f->lock);
	for (slot = 0; slot < IO_VBX_MAX_LINKS && f->links[slot]; slot++)
		;
	if (slot < IO_VBX_MAX_LINKS) {
		f->links[slot] = dev;
		atomic_inc(&io_vbx_links);
	}
	mutex_unlock(&f->lock);
	if (slot == IO_VBX_MAX_LINKS) {
		pci_dev_put(dev);
		return IO_VBX_FAIL(IO_VBX_ERR_TABLE_FULL);
	}
	r->handle = slot + 1;
	return 0;
}

static int io_vbx_unlink(struct io_vbx_file *f, u32 handle)
{
	struct pci_dev *dev;

	mutex_lock(&f->lock);
	dev = io_vbx_linked(f, handle);
	if (dev)
		f->links[handle - 1] = NULL;
	mutex_unlock(&f->lock);
	if (!dev)
		return IO_VBX_FAIL(IO_VBX_ERR_BAD_HANDLE);
	io_vbx_put(dev);
	return 0;
}

/* Accesses of 1, 2 or 4 bytes, aligned to their width, inside the space. */
static bool io_vbx_valid_config(const struct pci_dev *dev, u32 offset, u32 size)
{
	if (!io_vbx_valid_width(size) || offset % size)
		return false;
	return (u64)offset + size <= dev->cfg_size;
}

static int io_vbx_config_read(struct pci_dev *dev, IO_PCIConfigRecord *r)
{
	int status;
	u8 byte;
	u16 word;

	if (!io_vbx_valid_config(dev, r->offset, r->size))
		return -EINVAL;
	switch (r->size) {
	case 1:
		status = pci_read_config_byte(dev, r->offset, &byte);
		r->data = byte;
		break;
	case 2:
		status = pci_read_config_word(dev, r->offset, &word);
		r->data = word;
		break;
	default:
		status = pci_read_config_dword(dev, r->offset, &r->data);
		break;
	}
	return status ? IO_VBX_FAIL(IO_VBX_ERR_CONFIG) : 0;
}

static int io_vbx_config_write(struct pci_dev *dev, const IO_PCIConfigRecord *r)
{
	int status;

	if (!io_vbx_valid_config(dev, r->offset, r->size))
		return -EINVAL;
	switch (r->size) {
	case 1:
		status = pci_write_config_byte(dev, r->offset, r->data);
		break;
	case 2:
		status = pci_write_config_word(dev, r->offset, r->data);
		break;
	default:
		status = pci_write_config_dword(dev, r->offset, r->data);
		break;
	}
	return status ? IO_VBX_FAIL(IO_VBX_ERR_CONFIG) : 0;
}

/* Bytes a BAR decodes, from the kernel's resources: 0 for an unused BAR,
 * the upper half of a 64-bit BAR, or a size that 32 bits cannot hold. */
static u32 io_vbx_bar_size(struct pci_dev *dev, int bar)
{
	resource_size_t length = pci_resource_len(dev, bar);

	return length <= U32_MAX ? length : 0;
}

/* Every byte after the handle is written: the record starts cleared. */
static int io_vbx_info(struct pci_dev *dev, IO_PCIInfoRecord *r)
{
	u32 handle = r->handle;
	int status;
	int i;

	memset(r, 0, sizeof(*r));
	r->handle = handle;
	r->vendor_id = dev->vendor;
	r->device_id = dev->device;
	r->bus = dev->bus->number;
	r->device = PCI_SLOT(dev->devfn);
	r->function = PCI_FUNC(dev->devfn);
	status = pci_read_config_dword(dev, PCI_CLASS_REVISION, &r->class_revision);
	for (i = 0; i < ARRAY_SIZE(r->bar) && !status; i++) {
		status = pci_read_config_dword(dev, PCI_BASE_ADDRESS_0 + 4 * i, &r->bar[i]);
		r->bar_size[i] = io_vbx_bar_size(dev, i);
	}
	return status ? IO_VBX_FAIL(IO_VBX_ERR_CONFIG) : 0;
}

/* A request on a linked device, the file's lock held across it so that an
 * unlink of the same handle waits for it. */
union io_vbx_record {
	IO_PortRecord port;
	IO_PCILinkRecord link;
	u32 handle;
	IO_PCIConfigRecord config;
	IO_PCIInfoRecord info;
};

static int io_vbx_on_device(struct io_vbx_file *f, unsigned int cmd, union io_vbx_record *r)
{
	struct pci_dev *dev;
	int error;

	mutex_lock(&f->lock);
	/* The records of these requests all start with the handle. */
	dev = io_vbx_linked(f, r->handle);
	if (!dev)
		error = IO_VBX_FAIL(IO_VBX_ERR_BAD_HANDLE);
	else if (cmd == IO_REQ_PCI_CONFIG_READ)
		error = io_vbx_config_read(dev, &r->config);
	else if (cmd == IO_REQ_PCI_CONFIG_WRITE)
		error = io_vbx_config_write(dev, &r->config);
	else
		error = io_vbx_info(dev, &r->info);
	mutex_unlock(&f->lock);
	return error;
}

/* Requests that hand a result back in their record: the reads, and the
 * link with its handle (a write request by its number). */
static bool io_vbx_returns_record(unsigned int cmd)
{
	return (_IOC_DIR(cmd) & _IOC_READ) || cmd == IO_REQ_PCI_LINK;
}

/* The record is copied in whole and, when a request that returns it
 * succeeds, copied back whole; the caller's copy is left alone on failure,
 * and a write request needs no writable record. */
static long io_vbx_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct io_vbx_file *f = file->private_data;
	void __user *user = (void __user *)arg;
	union io_vbx_record r;
	size_t size = _IOC_SIZE(cmd);
	int error;

	switch (cmd) {
	case IO_REQ_PEEK:
	case IO_REQ_POKE:
	case IO_REQ_PCI_LINK:
	case IO_REQ_PCI_UNLINK:
	case IO_REQ_PCI_CONFIG_READ:
	case IO_REQ_PCI_CONFIG_WRITE:
	case IO_REQ_PCI_INFO:
		break;
	default:
		return -ENOTTY;
	}
	if (copy_from_user(&r, user, size))
		return -EFAULT;

	switch (cmd) {
	case IO_REQ_PEEK:
		error = io_vbx_peek(&r.port);
		break;
	case IO_REQ_POKE:
		error = io_vbx_poke(&r.port);
		break;
	case IO_REQ_PCI_LINK:
		error = io_vbx_link(f, &r.link);
		break;
	case IO_REQ_PCI_UNLINK:
		error = io_vbx_unlink(f, r.handle);
		break;
	default:
		error = io_vbx_on_device(f, cmd, &r);
		break;
	}
	if (error || !io_vbx_returns_record(cmd))
		return error;
	if (copy_to_user(user, &r, size)) {
		/* A handle the caller cannot learn is not kept. */
		if (cmd == IO_REQ_PCI_LINK)
			io_vbx_unlink(f, r.link.handle);
		return -EFAULT;
	}
	return 0;
}

/* Physical addresses the processor can form. */
static u64 io_vbx_physical_limit(void)
{
	return 1ULL << boot_cpu_data.x86_phys_bits;
}

/* The file offset is a page-aligned physical address. System RAM keeps
 * its usual caching; anything else (firmware, device registers) is mapped
 * uncached, so that every access reaches the device. */
static int io_vbx_mmap(struct file *file, struct vm_area_struct *vma)
{
	u64 start = (u64)vma->vm_pgoff << PAGE_SHIFT;
	u64 size = vma->vm_end - vma->vm_start;

	if (size == 0 || start >> PAGE_SHIFT != vma->vm_pgoff)
		return -EINVAL;
	if (start + size < start || start + size > io_vbx_physical_limit())
		return -EINVAL;
	if (region_intersects(start, size, IORESOURCE_SYSTEM_RAM, IORES_DESC_NONE) !=
	    REGION_INTERSECTS)
		vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	return io_remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, size,
				  vma->vm_page_prot);
}

static int io_vbx_open(struct inode *inode, struct file *file)
{
	/* Who may open the node is its owner and mode (node_mode, udev). */
	struct io_vbx_file *f;
	int error;

	/* A kernel locked down refuses raw memory and ports, as for /dev/mem. */
	error = security_locked_down(LOCKDOWN_DEV_MEM);
	if (!error)
		error = security_locked_down(LOCKDOWN_IOPORT);
	if (error)
		return error;
	f = kzalloc(sizeof(*f), GFP_KERNEL);
	if (!f)
		return -ENOMEM;
	mutex_init(&f->lock);
	file->private_data = f;
	return 0;
}

/* Runs at the last close, also when the process dies. */
static int io_vbx_release(struct inode *inode, struct file *file)
{
	struct io_vbx_file *f = file->private_data;
	int i;

	for (i = 0; i < IO_VBX_MAX_LINKS; i++)
		if (f->links[i])
			io_vbx_put(f->links[i]);
	mutex_destroy(&f->lock);
	kfree(f);
	return 0;
}

static const struct file_operations io_vbx_fops = {
	.owner = THIS_MODULE,
	.open = io_vbx_open,
	.release = io_vbx_release,
	.unlocked_ioctl = io_vbx_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.mmap = io_vbx_mmap,
	.llseek = noop_llseek,
};

static ssize_t links_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", atomic_read(&io_vbx_links));
}
static DEVICE_ATTR_RO(links);

static struct attribute *io_vbx_attrs[] = {
	&dev_attr_links.attr,
	NULL,
};
ATTRIBUTE_GROUPS(io_vbx);

static struct miscdevice io_vbx_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "io_vbx",
	.fops = &io_vbx_fops,
	.groups = io_vbx_groups,
};

static int __init io_vbx_init(void)
{
	io_vbx_device.mode = node_mode;
	return misc_register(&io_vbx_device);
}

static void __exit io_vbx_exit(void)
{
	misc_deregister(&io_vbx_device);
}

module_init(io_vbx_init);
module_exit(io_vbx_exit);

MODULE_DESCRIPTION("I/O ports, PCI configuration space and physical memory for the board's tool set");
MODULE_LICENSE("GPL");
