// VME access library over the driver behind /dev/vme_vbx: the bridge's
// register block is an mmap of the node, every other operation one ioctl
// request on it. Package 3 of the error scheme.
#include "vme_vbx.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/mman.h>

#include "device_node.h"
#include "vbx_error.h"
#include "vme_codes.h"
#include "vme_vbx_driver.h"

namespace {

using namespace vme_codes;

// How the driver's error numbers read for one kind of request; any error
// number not listed gives the request's own failure code.
constexpr ErrnoCode kMasterMapErrors[] = {
    {EINVAL, kBadWindow}, {ERANGE, kOutsideSpace}, {ENOSPC, kNoFreeWindow}};
constexpr ErrnoCode kAccessErrors[] = {
    {ENOENT, kBadHandle}, {ERANGE, kOutsideWindow}, {EIO, kBusError}};
constexpr ErrnoCode kHandleErrors[] = {{ENOENT, kBadHandle}};
constexpr ErrnoCode kLinkErrors[] = {
    {EINVAL, kBadInterruptList}, {EBUSY, kVectorBusy}, {ENOSPC, kNoFreeInterruptHandle}};
constexpr ErrnoCode kWaitErrors[] = {{ENOENT, kBadHandle}, {ETIMEDOUT, kTimeout}};
constexpr ErrnoCode kUpdateErrors[] = {{EIO, kUpdateFailed}};

// Library state: the node, opened by the first VME_Open, and the register
// block once it has been mapped.
DeviceNode node{VME_VBX_DEVICE};
void *tsi148_block = nullptr;

// What the last close releases besides the node.
void unmap_block()
{
    if (tsi148_block != nullptr)
        munmap(tsi148_block, VME_VBX_TSI148_SIZE);
    tsi148_block = nullptr;
}

}  // namespace

extern "C" {

unsigned int VME_Open(void)
{
    return node.open(kPackage, VME_err_get, kOpenFailed);
}

// The node's own close failing is no failure of VME_Close: the descriptor
// is released either way, and no code of the package names it.
unsigned int VME_Close(void)
{
    return node.close(unmap_block, kNotOpen, kOk);
}

// Works whether or not the library is open: the package is registered
// here too, so that every code of it prints with its text.
unsigned int VME_ErrorPrint(unsigned int code)
{
    vbx_error_init(kPackage, VME_err_get);
    return vbx_error_print(stdout, code);
}

// The block is mapped once; later calls hand out the same mapping.
unsigned int VME_Tsi148Map(unsigned long long *pointer)
{
    if (!node.is_open())
        return kNotOpen;
    if (pointer == nullptr)
        return kNullPointer;
    if (tsi148_block == nullptr) {
        void *mapping = mmap(nullptr, VME_VBX_TSI148_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED,
                             node.descriptor(), 0);
        if (mapping == MAP_FAILED)
            return kTsi148MapFailed;
        tsi148_block = mapping;
    }
    *pointer = reinterpret_cast<uintptr_t>(tsi148_block);
    return kOk;
}

unsigned int VME_MasterMap(VME_MasterMap_t *map, int *handle)
{
    if (!node.is_open())
        return kNotOpen;
    if (map == nullptr || handle == nullptr)
        return kNullPointer;
    VME_MasterMapRecord record{map->vmebus_address, map->window_size, map->address_modifier,
                               map->options, -1};
    const unsigned int result =
        node.request(VME_REQ_MASTER_MAP, &record, kMasterMapErrors, kMasterMapFailed);
    if (result == kOk)
        *handle = record.handle;
    return result;
}

unsigned int VME_MasterUnmap(int handle)
{
    if (!node.is_open())
        return kNotOpen;
    int32_t record = handle;
    return node.request(VME_REQ_MASTER_UNMAP, &record, kHandleErrors, kRequestFailed);
}

unsigned int VME_ReadSafeUInt(int handle, unsigned int offset, unsigned int *value)
{
    if (!node.is_open())
        return kNotOpen;
    if (value == nullptr)
        return kNullPointer;
    VME_SafeRecord record{handle, offset, 0};
    const unsigned int result = node.request(VME_REQ_READ, &record, kAccessErrors, kRequestFailed);
    if (result == kOk)
        *value = record.data;
    return result;
}

unsigned int VME_WriteSafeUInt(int handle, unsigned int offset, unsigned int value)
{
    if (!node.is_open())
        return kNotOpen;
    VME_SafeRecord record{handle, offset, value};
    return node.request(VME_REQ_WRITE, &record, kAccessErrors, kRequestFailed);
}

unsigned int VME_Update(VME_Update_t *record)
{
    if (!node.is_open())
        return kNotOpen;
    if (record == nullptr)
        return kNullPointer;
    VME_Update_t copy = *record;
    return node.request(VME_REQ_UPDATE, &copy, kUpdateErrors, kUpdateFailed);
}

unsigned int VME_InterruptLink(VME_InterruptList_t *list, int *handle)
{
    if (!node.is_open())
        return kNotOpen;
    if (list == nullptr || handle == nullptr)
        return kNullPointer;
    // Only the items the count names are read, so a caller's items beyond
    // it need not be filled.
    if (list->number_of_items < 0 || list->number_of_items > VME_MAXINTERRUPT)
        return kBadInterruptList;
    VME_IntLinkRecord record{};
    record.list.number_of_items = list->number_of_items;
    for (int i = 0; i < list->number_of_items; ++i)
        record.list.list_of_items[i] = list->list_of_items[i];
    record.handle = -1;
    const unsigned int result =
        node.request(VME_REQ_INT_LINK, &record, kLinkErrors, kRequestFailed);
    if (result == kOk)
        *handle = record.handle;
    return result;
}

unsigned int VME_InterruptWait(int handle, int timeout, VME_InterruptInfo_t *info)
{
    if (!node.is_open())
        return kNotOpen;
    if (info == nullptr)
        return kNullPointer;
    if (timeout < 0)
        return kBadTimeout;
    VME_IntWaitRecord record{handle, timeout, {}};
    const unsigned int result =
        node.request(VME_REQ_INT_WAIT, &record, kWaitErrors, kRequestFailed);
    if (result == kOk)
        *info = record.info;
    return result;
}

unsigned int VME_InterruptUnlink(int handle)
{
    if (!node.is_open())
        return kNotOpen;
    int32_t record = handle;
    return node.request(VME_REQ_INT_UNLINK, &record, kHandleErrors, kRequestFailed);
}

}  // extern "C"
