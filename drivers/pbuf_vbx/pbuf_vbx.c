// SPDX-License-Identifier: GPL-2.0
/*
 * pbuf_vbx: physically contiguous buffers for the board's bus masters.
 *
 * A buffer is whole pages of contiguous RAM, cleared when it is handed
 * out. It belongs to the open file that allocated it and goes with that
 * file's close. A process maps it by an mmap of the node whose offset is
 * the buffer's physical address. Its pages stay allocated until the last
 * mapping of them is gone, even once the buffer has been freed.
 */
#include <linux/build_bug.h>
#include <linux/fs.h>
#include <linux/gfp.h>
#include <linux/io.h>
#include <linux/kref.h>
#include <linux/miscdevice.h>
#include <linux/mm.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "pbuf_vbx_driver.h"

/*
 * The record's 64-bit fields sit at multiples of 8 and its length is one:
 * a 32-bit x86 process, which aligns them to 4 only, lays it out as a
 * 64-bit one does, and compat_ioctl hands its requests on as they are.
 */
static_assert(offsetof(PBUF_AllocRecord, size) == 0);
static_assert(offsetof(PBUF_AllocRecord, physical) == 8);
static_assert(offsetof(PBUF_AllocRecord, actual_size) == 16);
static_assert(offsetof(PBUF_AllocRecord, handle) == 24);
static_assert(offsetof(PBUF_AllocRecord, reserved) == 28);
static_assert(offsetof(PBUF_AllocRecord, name) == 32);
static_assert(sizeof(PBUF_AllocRecord) % 8 == 0);

/* The largest block the page allocator hands out in one piece. */
#ifdef MAX_PAGE_ORDER
#define PBUF_VBX_MAX_ORDER MAX_PAGE_ORDER
#else
#define PBUF_VBX_MAX_ORDER (MAX_ORDER - 1)
#endif
#define PBUF_VBX_MAX_SIZE (PAGE_SIZE << PBUF_VBX_MAX_ORDER)

static_assert(PBUF_VBX_PAGE_SIZE == PAGE_SIZE);

static umode_t node_mode = 0600;
module_param(node_mode, ushort, 0444);
MODULE_PARM_DESC(node_mode, "Permissions of /dev/pbuf_vbx (default 0600)");

/* Buffers whose pages are allocated, shown in sysfs as "buffers". */
static atomic_t pbuf_vbx_buffers = ATOMIC_INIT(0);

struct pbuf_vbx_buffer {
	struct kref ref;	/* the file's table and each mapping hold one */
	void *pages;
	phys_addr_t physical;
	size_t size;		/* whole pages */
};

struct pbuf_vbx_file {
	struct mutex lock;	/* guards buffers */
	struct pbuf_vbx_buffer *buffers[PBUF_VBX_MAX_BUFFERS];	/* by handle */
};

static void pbuf_vbx_release_buffer(struct kref *ref)
{
	struct pbuf_vbx_buffer *b = container_of(ref, struct pbuf_vbx_buffer, ref);

	free_pages_exact(b->pages, b->size);
	kfree(b);
	atomic_dec(&pbuf_vbx_buffers);
}

static void pbuf_vbx_put(struct pbuf_vbx_buffer *b)
{
	kref_put(&b->ref, pbuf_vbx_release_buffer);
}

/* A request of 0 bytes still gets a page. */
static struct pbuf_vbx_buffer *pbuf_vbx_new_buffer(u64 size)
{
	struct pbuf_vbx_buffer *b;

	if (size > PBUF_VBX_MAX_SIZE)
		return NULL;
	b = kzalloc(sizeof(*b), GFP_KERNEL);
	if (!b)
		return NULL;
	b->size = size ? PAGE_ALIGN(size) : PAGE_SIZE;
	/* Cleared: what an earlier user left in these pages is not handed on. */
	b->pages = alloc_pages_exact(b->size, GFP_KERNEL | __GFP_ZERO | __GFP_NOWARN);
	if (!b->pages) {
		kfree(b);
		return NULL;
	}
	kref_init(&b->ref);
	atomic_inc(&pbuf_vbx_buffers);
	b->physical = virt_to_phys(b->pages);
	return b;
}

static int pbuf_vbx_alloc(struct pbuf_vbx_file *f, PBUF_AllocRecord *r)
{
	struct pbuf_vbx_buffer *b;
	int handle;

	if (!memchr(r->name, '\0', sizeof(r->name)))
		return -EINVAL;
	mutex_lock(&f->lock);
	for (handle = 0; handle < PBUF_VBX_MAX_BUFFERS && f->buffers[handle]; handle++)
		;
	if (handle == PBUF_VBX_MAX_BUFFERS) {
		mutex_unlock(&f->lock);
		return -ENOSPC;
	}
	b = pbuf_vbx_new_buffer(r->size);
	if (b)
		f->buffers[handle] = b;
	mutex_unlock(&f->lock);
	if (!b)
		return -ENOMEM;
	r->handle = handle;
	r->physical = b->physical;
	r->actual_size = b->size;
	return 0;
}

/* The buffer leaves the file's table at once; mappings keep its pages. */
static int pbuf_vbx_free(struct pbuf_vbx_file *f, s32 handle)
{
	struct pbuf_vbx_buffer *b = NULL;

	mutex_lock(&f->lock);
	if (handle >= 0 && handle < PBUF_VBX_MAX_BUFFERS) {
		b = f->buffers[handle];
		f->buffers[handle] = NULL;
	}
	mutex_unlock(&f->lock);
	if (!b)
		return -ENOENT;
	pbuf_vbx_put(b);
	return 0;
}

static long pbuf_vbx_ioctl(struct file *file, unsigned int cmd, unsigned long arg)
{
	struct pbuf_vbx_file *f = file->private_data;
	void __user *user = (void __user *)arg;
	PBUF_AllocRecord record;
	s32 handle;
	int error;

	switch (cmd) {
	case PBUF_REQ_ALLOC:
		if (copy_from_user(&record, user, sizeof(record)))
			return -EFAULT;
		error = pbuf_vbx_alloc(f, &record);
		if (error)
			return error;
		if (copy_to_user(user, &record, sizeof(record))) {
			/* A buffer the caller cannot learn of is not kept. */
			pbuf_vbx_free(f, record.handle);
			return -EFAULT;
		}
		return 0;
	case PBUF_REQ_FREE:
		if (copy_from_user(&handle, user, sizeof(handle)))
			return -EFAULT;
		return pbuf_vbx_free(f, handle);
	default:
		return -ENOTTY;
	}
}

/* Each mapping, and each copy of it made by fork, holds the buffer. */
static void pbuf_vbx_vm_open(struct vm_area_struct *vma)
{
	struct pbuf_vbx_buffer *b = vma->vm_private_data;

	kref_get(&b->ref);
}

static void pbuf_vbx_vm_close(struct vm_area_struct *vma)
{
	pbuf_vbx_put(vma->vm_private_data);
}

static const struct vm_operations_struct pbuf_vbx_vm_ops = {
	.open = pbuf_vbx_vm_open,
	.close = pbuf_vbx_vm_close,
};

/* A buffer of the file that holds [start, start + size), or NULL. */
static struct pbuf_vbx_buffer *pbuf_vbx_holding(struct pbuf_vbx_file *f, u64 start, u64 size)
{
	int i;

	for (i = 0; i < PBUF_VBX_MAX_BUFFERS; i++) {
		struct pbuf_vbx_buffer *b = f->buffers[i];

		if (b && start >= b->physical && size <= b->size &&
		    start - b->physical <= b->size - size)
			return b;
	}
	return NULL;
}

/* The offset is a physical address inside one of the file's buffers, and
 * the mapping stays inside that buffer. Mapping pieces of a buffer, split
 * later by munmap, each hold the buffer through vm_open. */
static int pbuf_vbx_mmap(struct file *file, struct vm_area_struct *vma)
{
	struct pbuf_vbx_file *f = file->private_data;
	u64 start = (u64)vma->vm_pgoff << PAGE_SHIFT;
	u64 size = vma->vm_end - vma->vm_start;
	struct pbuf_vbx_buffer *b;
	int error;

	if (size == 0 || start >> PAGE_SHIFT != vma->vm_pgoff)
		return -EINVAL;
	mutex_lock(&f->lock);
	b = pbuf_vbx_holding(f, start, size);
	if (b)
		kref_get(&b->ref);
	mutex_unlock(&f->lock);
	if (!b)
		return -EINVAL;
	error = remap_pfn_range(vma, vma->vm_start, vma->vm_pgoff, size, vma->vm_page_prot);
	if (error) {
		pbuf_vbx_put(b);
		return error;
	}
	vma->vm_private_data = b;
	vma->vm_ops = &pbuf_vbx_vm_ops;
	return 0;
}

static int pbuf_vbx_open(struct inode *inode, struct file *file)
{
	struct pbuf_vbx_file *f = kzalloc(sizeof(*f), GFP_KERNEL);

	if (!f)
		return -ENOMEM;
	mutex_init(&f->lock);
	file->private_data = f;
	return 0;
}

/* Runs at the last close, also when the process dies. A mapping holds
 * the file open, so no mapping of its buffers is left by then. */
static int pbuf_vbx_release(struct inode *inode, struct file *file)
{
	struct pbuf_vbx_file *f = file->private_data;
	int i;

	for (i = 0; i < PBUF_VBX_MAX_BUFFERS; i++)
		if (f->buffers[i])
			pbuf_vbx_put(f->buffers[i]);
	mutex_destroy(&f->lock);
	kfree(f);
	return 0;
}

static const struct file_operations pbuf_vbx_fops = {
	.owner = THIS_MODULE,
	.open = pbuf_vbx_open,
	.release = pbuf_vbx_release,
	.unlocked_ioctl = pbuf_vbx_ioctl,
	.compat_ioctl = compat_ptr_ioctl,
	.mmap = pbuf_vbx_mmap,
	.llseek = noop_llseek,
};

static ssize_t buffers_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	return sysfs_emit(buf, "%d\n", atomic_read(&pbuf_vbx_buffers));
}
static DEVICE_ATTR_RO(buffers);

static struct attribute *pbuf_vbx_attrs[] = {
	&dev_attr_buffers.attr,
	NULL,
};
ATTRIBUTE_GROUPS(pbuf_vbx);

static struct miscdevice pbuf_vbx_device = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "pbuf_vbx",
	.fops = &pbuf_vbx_fops,
	.groups = pbuf_vbx_groups,
};

static int __init pbuf_vbx_init(void)
{
	pbuf_vbx_device.mode = node_mode;
	return misc_register(&pbuf_vbx_device);
}

static void __exit pbuf_vbx_exit(void)
{
	misc_deregister(&pbuf_vbx_device);
}

module_init(pbuf_vbx_init);
module_exit(pbuf_vbx_exit);

MODULE_DESCRIPTION("Physically contiguous buffers for the board's tool set");
MODULE_LICENSE("GPL");
