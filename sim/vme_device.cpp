// The simulated /dev/vme_vbx driver, behind the VME access library: the
// bridge's register block mapped from the board, master windows onto the
// simulated VMEbus, single D32 cycles on it, and the interrupt vectors of
// the board description.
//
// Master windows and interrupt links belong to the open file that made
// them, as a driver keeps them, and go with its close. Everything the bus
// answers with (register block, slave memory, the exception capture, the
// interrupts still to come) is board state.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"
#include "register_store.h"
#include "vme_bus.h"
#include "vme_vbx_driver.h"

namespace vbxsim {

namespace {

// What an address modifier of VME_MasterMap means on the bus: its space
// and the AM code of a non-privileged data cycle there. Index: the modifier.
struct Modifier {
    uint32_t space;  // VmeSpace, 0 for a modifier the driver refuses
    uint32_t am_code;
};
constexpr Modifier kModifiers[] = {
    {0, 0},
    {kA24, 0x39},  // VME_AM_A24
    {kA32, 0x09},  // VME_AM_A32
};
constexpr uint32_t kModifierCount = sizeof kModifiers / sizeof kModifiers[0];

// As many windows as the bridge has outbound windows.
constexpr int kMaxWindows = 8;
struct MasterWindow {
    bool in_use;
    int fd;  // the open file that owns it
    uint32_t space;
    uint32_t am_code;
    uint32_t base;
    uint32_t size;
};
MasterWindow windows[kMaxWindows];

// Interrupt links are board state (Board::interrupt_links), changed under
// the board's lock with the list of vectors to come.
static_assert(VME_MAXINTERRUPT == kMaxLinkedVectors &&
                  sizeof(VME_InterruptItem_t) == sizeof(LinkedVector) &&
                  offsetof(VME_InterruptItem_t, level) == offsetof(LinkedVector, level) &&
                  offsetof(VME_InterruptItem_t, type) == offsetof(LinkedVector, type),
              "a link keeps the items of its list as they came");

constexpr uint32_t kLowestLevel = 1;
constexpr uint32_t kHighestLevel = 7;

// The simulator has nothing to wait for: a wait that times out pauses this
// long, not the whole time-out.
constexpr useconds_t kTimeoutPause = 2000;

std::string hex_list(const VME_InterruptList_t &list)
{
    std::string text;
    for (int i = 0; i < list.number_of_items && i < VME_MAXINTERRUPT; ++i) {
        char item[8];
        snprintf(item, sizeof item, "%s0x%x", i ? "," : "", list.list_of_items[i].vector);
        text += item;
    }
    return text;
}

// ---- master windows ----------------------------------------------------

MasterWindow *window_of(int fd, int32_t handle)
{
    if (handle < 0 || handle >= kMaxWindows || !windows[handle].in_use || windows[handle].fd != fd)
        return nullptr;
    return &windows[handle];
}

int map_window(Board &b, int fd, VME_MasterMapRecord &r)
{
    if (b.faults.vme_master_map)
        return EIO;
    if (r.address_modifier >= kModifierCount || kModifiers[r.address_modifier].space == 0 ||
        r.window_size == 0 || r.options != 0)
        return EINVAL;
    const Modifier &modifier = kModifiers[r.address_modifier];
    if (uint64_t{r.vmebus_address} + r.window_size > vme_space_size(modifier.space))
        return ERANGE;
    for (int handle = 0; handle < kMaxWindows; ++handle) {
        if (!windows[handle].in_use) {
            windows[handle] = {true,         fd, modifier.space, modifier.am_code, r.vmebus_address,
                               r.window_size};
            r.handle = handle;
            return 0;
        }
    }
    return ENOSPC;
}

int master_map(Board &b, int fd, VME_MasterMapRecord &r)
{
    const int error = map_window(b, fd, r);
    if (error)
        trace("vme master_map address=0x%x window_size=0x%x am=0x%x options=0x%x -> %s",
              r.vmebus_address, r.window_size, r.address_modifier, r.options,
              result_text(error).c_str());
    else
        trace("vme master_map address=0x%x window_size=0x%x am=0x%x options=0x%x -> handle=0x%x",
              r.vmebus_address, r.window_size, r.address_modifier, r.options,
              static_cast<unsigned int>(r.handle));
    return error;
}

int master_unmap(int fd, int32_t handle)
{
    MasterWindow *window = window_of(fd, handle);
    const int error = window ? 0 : ENOENT;
    if (window)
        *window = {};
    trace("vme master_unmap handle=0x%x -> %s", static_cast<unsigned int>(handle),
          result_text(error).c_str());
    return error;
}

// One D32 cycle at `offset` of a window: the word moves as a plain load or
// store of the answering bytes would move it; a store to the register
// image as a store to the block through its mapping.
int access_window(Board &b, int fd, VME_SafeRecord &r, bool write)
{
    MasterWindow *window = window_of(fd, r.handle);
    if (!window)
        return ENOENT;
    if (uint64_t{r.offset} + sizeof r.data > window->size)
        return ERANGE;
    const uint64_t address = uint64_t{window->base} + r.offset;
    bool image = false;
    uint8_t *bytes = vme_answer(b, window->space, address, sizeof r.data, image);
    if (!bytes) {
        vme_capture_bus_error(b, address, window->am_code, vme_failed_cycle(address, sizeof r.data),
                              write);
        return EIO;
    }
    if (image && write)
        store_to_block(b, static_cast<uint32_t>(bytes - b.bridge),
                       reinterpret_cast<const uint8_t *>(&r.data), sizeof r.data);
    else if (write)
        memcpy(bytes, &r.data, sizeof r.data);
    else
        memcpy(&r.data, bytes, sizeof r.data);
    return 0;
}

int safe_read(Board &b, int fd, VME_SafeRecord &r)
{
    const int error = access_window(b, fd, r, false);
    if (error)
        trace("vme read handle=0x%x offset=0x%x -> %s", static_cast<unsigned int>(r.handle),
              r.offset, result_text(error).c_str());
    else
        trace("vme read handle=0x%x offset=0x%x -> data=0x%x", static_cast<unsigned int>(r.handle),
              r.offset, r.data);
    return error;
}

int safe_write(Board &b, int fd, VME_SafeRecord &r)
{
    const int error = access_window(b, fd, r, true);
    trace("vme write handle=0x%x offset=0x%x data=0x%x -> %s", static_cast<unsigned int>(r.handle),
          r.offset, r.data, result_text(error).c_str());
    return error;
}

// The simulated windows do not depend on the outbound window registers,
// so there is nothing to read again.
int update(Board &b)
{
    const int error = b.faults.vme_update ? EIO : 0;
    trace("vme update -> %s", result_text(error).c_str());
    return error;
}

// ---- interrupts ----------------------------------------------------------

InterruptLink *link_of(Board &b, int fd, int32_t handle)
{
    if (handle < 0 || handle >= kMaxInterruptLinks ||
        !held_here(b.interrupt_links[handle].holder, fd))
        return nullptr;
    return &b.interrupt_links[handle];
}

// The item of a link that holds `vector`, or nullptr.
const LinkedVector *item_for(const InterruptLink &link, uint32_t vector)
{
    for (uint32_t i = 0; i < link.count && i < kMaxLinkedVectors; ++i)
        if (link.items[i].vector == vector)
            return &link.items[i];
    return nullptr;
}

// Linked by any process on the board that still runs; the links of one
// that has ended are dropped on the way.
bool linked_anywhere(Board &b, uint32_t vector)
{
    for (InterruptLink &link : b.interrupt_links) {
        if (link.holder.file && !held(link.holder))
            link = {};
        if (link.holder.file && item_for(link, vector))
            return true;
    }
    return false;
}

bool valid_item(const VME_InterruptItem_t &item)
{
    return item.level >= kLowestLevel && item.level <= kHighestLevel &&
           (item.type == VME_INT_ROAK || item.type == VME_INT_RORA);
}

int link_vectors(Board &b, int fd, VME_IntLinkRecord &r)
{
    const VME_InterruptList_t &list = r.list;
    if (list.number_of_items < 0 || list.number_of_items > VME_MAXINTERRUPT)
        return EINVAL;
    for (int i = 0; i < list.number_of_items; ++i)
        if (!valid_item(list.list_of_items[i]))
            return EINVAL;
    BoardLock lock(b);
    for (int i = 0; i < list.number_of_items; ++i)
        if (linked_anywhere(b, list.list_of_items[i].vector))
            return EBUSY;
    for (int handle = 0; handle < kMaxInterruptLinks; ++handle) {
        InterruptLink &link = b.interrupt_links[handle];
        if (!link.holder.file || !held(link.holder)) {
            link.holder = holder_here(fd);
            link.count = static_cast<uint32_t>(list.number_of_items);
            memcpy(link.items, list.list_of_items, sizeof link.items);
            r.handle = handle;
            return 0;
        }
    }
    return ENOSPC;
}

int int_link(Board &b, int fd, VME_IntLinkRecord &r)
{
    const int error = link_vectors(b, fd, r);
    const std::string vectors = hex_list(r.list);
    if (error)
        trace("vme int_link vectors=%s -> %s", vectors.c_str(), result_text(error).c_str());
    else
        trace("vme int_link vectors=%s -> handle=0x%x", vectors.c_str(),
              static_cast<unsigned int>(r.handle));
    return error;
}

// Hand the vector at the cursor to a wait on `link`, with the number of
// its vectors still to come. The board's lock is held.
int deliver(Board &b, const InterruptLink &link, const LinkedVector &item, VME_IntWaitRecord &r)
{
    uint32_t vector = 0;
    next_interrupt(b, vector);
    const uint32_t pending =
        b.interrupt_count < kMaxInterrupts ? b.interrupt_count : kMaxInterrupts;
    uint32_t further = 0;
    for (uint32_t i = b.interrupt_cursor; i < pending; ++i)
        if (item_for(link, b.interrupts[i]))
            ++further;
    r.info = {vector, item.level, item.type, further};
    raise_interrupt(b, int_vme_irq(item.level));  // a linked level is 1 to 7
    return 0;
}

// The next vector of the board's list arrives at this wait if the link
// holds it; otherwise it stays pending and the wait times out. Taking it
// is one step under the board's lock: a vector arrives at one wait only.
int wait_vector(Board &b, int fd, VME_IntWaitRecord &r)
{
    const LinkedVector *item = nullptr;
    {
        BoardLock lock(b);
        const InterruptLink *link = link_of(b, fd, r.handle);
        if (!link)
            return ENOENT;
        if (r.timeout < 0)
            return EINVAL;
        const uint32_t pending =
            b.interrupt_count < kMaxInterrupts ? b.interrupt_count : kMaxInterrupts;
        if (b.interrupt_cursor < pending)
            item = item_for(*link, b.interrupts[b.interrupt_cursor]);
        if (item)
            return deliver(b, *link, *item, r);
    }
    usleep(kTimeoutPause);
    return ETIMEDOUT;
}

int int_wait(Board &b, int fd, VME_IntWaitRecord &r)
{
    const int error = wait_vector(b, fd, r);
    if (error)
        trace("vme int_wait handle=0x%x timeout=0x%x -> %s", static_cast<unsigned int>(r.handle),
              static_cast<unsigned int>(r.timeout), result_text(error).c_str());
    else
        trace("vme int_wait handle=0x%x timeout=0x%x -> vector=0x%x",
              static_cast<unsigned int>(r.handle), static_cast<unsigned int>(r.timeout),
              r.info.vector);
    return error;
}

int int_unlink(Board &b, int fd, int32_t handle)
{
    BoardLock lock(b);
    InterruptLink *link = link_of(b, fd, handle);
    const int error = link ? 0 : ENOENT;
    if (link)
        *link = {};
    trace("vme int_unlink handle=0x%x -> %s", static_cast<unsigned int>(handle),
          result_text(error).c_str());
    return error;
}

// ---- the device's hooks --------------------------------------------------

int vme_open(int, int)
{
    return board()->faults.vme_open ? ENODEV : 0;
}

// What the open file made goes with it.
int vme_close(int fd)
{
    for (MasterWindow &window : windows)
        if (window.in_use && window.fd == fd)
            window = {};
    Board &b = *board();
    BoardLock lock(b);
    // Called once the descriptor is closed: the links of the file go with
    // its last close.
    for (InterruptLink &link : b.interrupt_links)
        if (link.holder.file && !held(link.holder))
            link = {};
    return 0;
}

int vme_ioctl(int fd, unsigned long request, void *arg)
{
    Board &b = *board();
    switch (request) {
    case VME_REQ_MASTER_MAP:
        return master_map(b, fd, *static_cast<VME_MasterMapRecord *>(arg));
    case VME_REQ_MASTER_UNMAP:
        return master_unmap(fd, *static_cast<int32_t *>(arg));
    case VME_REQ_READ:
        return safe_read(b, fd, *static_cast<VME_SafeRecord *>(arg));
    case VME_REQ_WRITE:
        return safe_write(b, fd, *static_cast<VME_SafeRecord *>(arg));
    case VME_REQ_UPDATE:
        return update(b);
    case VME_REQ_INT_LINK:
        return int_link(b, fd, *static_cast<VME_IntLinkRecord *>(arg));
    case VME_REQ_INT_WAIT:
        return int_wait(b, fd, *static_cast<VME_IntWaitRecord *>(arg));
    case VME_REQ_INT_UNLINK:
        return int_unlink(b, fd, *static_cast<int32_t *>(arg));
    default:
        trace("vme request=0x%lx -> %s", request, result_text(ENOTTY).c_str());
        return ENOTTY;
    }
}

// Offset 0 of the node is the register block, as the board stores it.
int vme_mmap(int, uint64_t offset, uint64_t length, uint64_t &file_offset)
{
    if (board()->faults.vme_tsi148_map)
        return EIO;
    if (offset != 0 || length == 0 || length > kTsi148BlockSize)
        return EINVAL;
    file_offset = offsetof(Board, bridge);
    return 0;
}

}  // namespace

const Device kVmeDevice = {VME_VBX_DEVICE, "vme",    vme_open,    vme_close,
                           vme_ioctl,      vme_mmap, "tsi148_map"};

}  // namespace vbxsim
