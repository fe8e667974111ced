// Contiguous-buffer library over the driver behind /dev/pbuf_vbx: the
// driver hands out the buffers, an mmap of the node at a buffer's physical
// address maps it into the process. Package 4 of the error scheme.
#include "pbuf_vbx.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>

#include "device_node.h"
#include "pbuf_vbx_driver.h"
#include "vbx_error.h"

namespace {

constexpr unsigned int kPackage = 4;
// kOk is what a call returns on success; kNoError is the package's own
// code for it, which its text table names. The other codes are the
// library header's.
constexpr unsigned int kOk = 0;
constexpr unsigned int kNoError = 0x400;

constexpr CodeText kTexts[] = {
    {kNoError, "No error"},
    {PBUF_ERR_NOT_OPEN, "Library has not yet been opened"},
    {PBUF_ERR_OPEN_FAILED, "Failed to open " PBUF_VBX_DEVICE},
    {PBUF_ERR_CLOSE_FAILED, "Failed to close " PBUF_VBX_DEVICE},
    {PBUF_ERR_NULL_POINTER, "Null pointer passed as an argument"},
    {PBUF_ERR_NAME_TOO_LONG, "Buffer name longer than 63 characters"},
    {PBUF_ERR_NO_MEMORY, "Not enough contiguous memory left for the buffer"},
    {PBUF_ERR_NO_HANDLE, "No free buffer handle left"},
    {PBUF_ERR_BAD_HANDLE, "Illegal handle"},
    {PBUF_ERR_MMAP_FAILED, "Failed to map the buffer into the process"},
    {PBUF_ERR_MUNMAP_FAILED, "Failed to unmap the buffer"},
    {PBUF_ERR_ALLOC_FAILED, "Failed to allocate the buffer"},
    {PBUF_ERR_FREE_FAILED, "Failed to free the buffer"},
};

static_assert(PBUF_NAME_MAX == 63, "the text of PBUF_ERR_NAME_TOO_LONG names the limit");
static_assert(PBUF_NAME_MAX == PBUF_VBX_NAME_MAX && PBUF_MAX_SEGMENTS == PBUF_VBX_MAX_BUFFERS,
              "the library's limits are the driver's");

// How the driver's error numbers read for one kind of request; any error
// number not listed gives the request's own failure code.
constexpr ErrnoCode kAllocErrors[] = {{ENOMEM, PBUF_ERR_NO_MEMORY}, {ENOSPC, PBUF_ERR_NO_HANDLE}};
constexpr ErrnoCode kFreeErrors[] = {{ENOENT, PBUF_ERR_BAD_HANDLE}};

// A buffer of this process, by its handle.
struct Segment {
    bool in_use;
    char name[PBUF_NAME_MAX + 1];
    unsigned long long physical;
    unsigned long long size;
    void *address;  // where it is mapped into the process
};

// Library state: the node, opened by the first PBUF_Open, and the buffers
// held.
DeviceNode node{PBUF_VBX_DEVICE};
Segment segments[PBUF_MAX_SEGMENTS];

unsigned int PBUF_err_get(unsigned int code, char *package_text, char *error_text)
{
    return package_texts("PBUF VBX library", kTexts, PBUF_ERR_UNKNOWN_CODE, code, package_text,
                         error_text);
}

unsigned int free_in_driver(int32_t handle)
{
    return node.request(PBUF_REQ_FREE, &handle, kFreeErrors, PBUF_ERR_FREE_FAILED);
}

Segment *segment_of(int handle)
{
    if (handle < 0 || handle >= PBUF_MAX_SEGMENTS || !segments[handle].in_use)
        return nullptr;
    return &segments[handle];
}

// The checks every query makes; the segment, or nullptr with `result` set.
Segment *queried_segment(int handle, const void *out, unsigned int &result)
{
    result = !node.is_open() ? PBUF_ERR_NOT_OPEN : out == nullptr ? PBUF_ERR_NULL_POINTER : kOk;
    Segment *segment = result == kOk ? segment_of(handle) : nullptr;
    if (result == kOk && segment == nullptr)
        result = PBUF_ERR_BAD_HANDLE;
    return segment;
}

// What the last close releases besides the node: the mappings still held.
void unmap_segments()
{
    for (Segment &segment : segments) {
        if (segment.in_use)
            munmap(segment.address, segment.size);
        segment = {};
    }
}

}  // namespace

extern "C" {

unsigned int PBUF_Open(void)
{
    return node.open(kPackage, PBUF_err_get, PBUF_ERR_OPEN_FAILED);
}

// Closing the node releases the buffers in the driver. A failed close of
// the node is reported, as the package has a code for it.
unsigned int PBUF_Close(void)
{
    return node.close(unmap_segments, PBUF_ERR_NOT_OPEN, PBUF_ERR_CLOSE_FAILED);
}

unsigned int PBUF_GFPBPASegmentAllocate(unsigned long long size, const char *name, int *handle)
{
    if (!node.is_open())
        return PBUF_ERR_NOT_OPEN;
    if (name == nullptr || handle == nullptr)
        return PBUF_ERR_NULL_POINTER;
    const size_t length = strnlen(name, PBUF_NAME_MAX + 1);
    if (length > PBUF_NAME_MAX)
        return PBUF_ERR_NAME_TOO_LONG;
    PBUF_AllocRecord record{};
    record.size = size;
    record.handle = -1;
    memcpy(record.name, name, length);
    const unsigned int result =
        node.request(PBUF_REQ_ALLOC, &record, kAllocErrors, PBUF_ERR_ALLOC_FAILED);
    if (result != kOk)
        return result;
    if (record.handle < 0 || record.handle >= PBUF_MAX_SEGMENTS || segments[record.handle].in_use) {
        free_in_driver(record.handle);  // a handle this library cannot keep
        return PBUF_ERR_ALLOC_FAILED;
    }
    void *address = mmap(nullptr, record.actual_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                         node.descriptor(), static_cast<off_t>(record.physical));
    if (address == MAP_FAILED) {
        free_in_driver(record.handle);  // a buffer the process cannot reach is no use
        return PBUF_ERR_MMAP_FAILED;
    }
    Segment &segment = segments[record.handle];
    segment = {true, {}, record.physical, record.actual_size, address};
    memcpy(segment.name, name, length);
    *handle = record.handle;
    return kOk;
}

// A buffer the driver does not release stays held, mapped and listed.
unsigned int PBUF_GFPBPASegmentFree(int handle)
{
    if (!node.is_open())
        return PBUF_ERR_NOT_OPEN;
    Segment *segment = segment_of(handle);
    if (segment == nullptr)
        return PBUF_ERR_BAD_HANDLE;
    const unsigned int result = free_in_driver(handle);
    if (result != kOk)
        return result;
    const bool unmapped = munmap(segment->address, segment->size) == 0;
    *segment = {};
    return unmapped ? kOk : PBUF_ERR_MUNMAP_FAILED;
}

unsigned int PBUF_SegmentVirtualAddress(int handle, unsigned long long *address)
{
    unsigned int result;
    if (const Segment *segment = queried_segment(handle, address, result))
        *address = reinterpret_cast<uintptr_t>(segment->address);
    return result;
}

unsigned int PBUF_SegmentPhysicalAddress(int handle, unsigned long long *address)
{
    unsigned int result;
    if (const Segment *segment = queried_segment(handle, address, result))
        *address = segment->physical;
    return result;
}

unsigned int PBUF_SegmentSize(int handle, unsigned long long *size)
{
    unsigned int result;
    if (const Segment *segment = queried_segment(handle, size, result))
        *size = segment->size;
    return result;
}

unsigned int PBUF_Dump(void)
{
    if (!node.is_open())
        return PBUF_ERR_NOT_OPEN;
    int count = 0;
    int width = static_cast<int>(strlen("name"));
    for (const Segment &segment : segments) {
        if (!segment.in_use)
            continue;
        ++count;
        const int length = static_cast<int>(strlen(segment.name));
        width = length > width ? length : width;
    }
    printf("PBUF buffers: %d\n", count);
    if (count > 0)
        printf("%6s  %-*s  %-18s  %s\n", "handle", width, "name", "physical address", "size");
    for (int handle = 0; handle < PBUF_MAX_SEGMENTS; ++handle) {
        const Segment &segment = segments[handle];
        if (segment.in_use)
            printf("%6d  %-*s  0x%016llx  0x%llx\n", handle, width, segment.name, segment.physical,
                   segment.size);
    }
    return kOk;
}

}  // extern "C"
