// The simulated /dev/pbuf_vbx driver: buffers of whole pages handed out
// from the board's contiguous region (Board::pbuf), first fit from its
// start, cleared when they are handed out.
//
// Buffers belong to the open file that allocated them and go with its
// close, or with the end of its process, as a driver keeps them. The table
// of buffers is board state, changed under the board's lock: a buffer is
// reserved board-wide, so no two processes are ever handed the same pages.
// Their bytes are board memory, so that a buffer's physical address shows
// the same bytes through /dev/io_vbx.
#include <cerrno>
#include <cstring>

#include "device.h"
#include "pbuf_vbx_driver.h"

namespace vbxsim {

namespace {

static_assert(PBUF_VBX_PAGE_SIZE == kPageSize, "buffers are pages of the board's memory");
static_assert(PBUF_VBX_MAX_BUFFERS == kMaxPbufBuffers, "handles of one open file");

bool overlaps(const PbufBuffer &buffer, uint64_t offset, uint64_t size)
{
    return offset < buffer.offset + buffer.size && buffer.offset < offset + size;
}

// First fit: the lowest offset of the region where `size` bytes touch no
// buffer held. Each overlap moves the candidate past that buffer, so the
// search ends.
bool find_room(const Board &b, uint64_t size, uint64_t &offset)
{
    uint64_t candidate = 0;
    for (bool moved = true; moved;) {
        if (size > b.pbuf.size || candidate > b.pbuf.size - size)
            return false;
        moved = false;
        for (const PbufBuffer &buffer : b.pbuf_buffers) {
            if (buffer.holder.file && overlaps(buffer, candidate, size)) {
                candidate = buffer.offset + buffer.size;
                moved = true;
            }
        }
    }
    offset = candidate;
    return true;
}

// A request of 0 bytes still gets a page; `size` is at most the region's
// size, so the rounding cannot overflow.
uint64_t whole_pages(uint64_t size)
{
    return size == 0 ? kPageSize : (size + kPageSize - 1) & ~(kPageSize - 1);
}

PbufBuffer *buffer_of(Board &b, int fd, int32_t handle)
{
    for (PbufBuffer &buffer : b.pbuf_buffers)
        if (held_here(buffer.holder, fd) && buffer.handle == handle)
            return &buffer;
    return nullptr;
}

// What open files that are closed everywhere held is free again.
void release_closed(Board &b)
{
    for (PbufBuffer &buffer : b.pbuf_buffers)
        if (buffer.holder.file && !held(buffer.holder))
            buffer = {};
}

int allocate(Board &b, int fd, PBUF_AllocRecord &r)
{
    if (b.faults.pbuf_alloc)
        return EIO;
    if (!memchr(r.name, '\0', sizeof r.name))
        return EINVAL;
    if (r.size > b.pbuf.size)
        return ENOMEM;
    BoardLock lock(b);
    release_closed(b);
    // The lowest handle this file has free, and a free slot of the board.
    int32_t handle = 0;
    while (handle < kMaxPbufBuffers && buffer_of(b, fd, handle))
        ++handle;
    PbufBuffer *slot = nullptr;
    for (PbufBuffer &buffer : b.pbuf_buffers)
        if (!slot && !buffer.holder.file)
            slot = &buffer;
    if (handle == kMaxPbufBuffers || !slot)
        return ENOSPC;
    const uint64_t size = whole_pages(r.size);
    uint64_t offset = 0;
    if (!find_room(b, size, offset))
        return ENOMEM;
    *slot = {holder_here(fd), handle, 0, offset, size};
    // What an earlier user left in these pages is not handed on.
    memset(area_bytes(b, b.pbuf) + offset, 0, size);
    r.handle = handle;
    r.physical = b.pbuf.base + offset;
    r.actual_size = size;
    return 0;
}

int alloc_request(Board &b, int fd, PBUF_AllocRecord &r)
{
    const int error = allocate(b, fd, r);
    // The name is printed only up to the end of its field.
    const std::string name = quoted_field(r.name, sizeof r.name);
    if (error)
        trace("pbuf alloc size=0x%llx name=%s -> %s", static_cast<unsigned long long>(r.size),
              name.c_str(), result_text(error).c_str());
    else
        trace("pbuf alloc size=0x%llx name=%s -> handle=0x%x physical=0x%llx "
              "actual_size=0x%llx",
              static_cast<unsigned long long>(r.size), name.c_str(),
              static_cast<unsigned int>(r.handle), static_cast<unsigned long long>(r.physical),
              static_cast<unsigned long long>(r.actual_size));
    return error;
}

int free_request(Board &b, int fd, int32_t handle)
{
    BoardLock lock(b);
    PbufBuffer *buffer = buffer_of(b, fd, handle);
    int error = 0;
    if (!buffer)
        error = ENOENT;
    else if (b.faults.pbuf_free)
        error = EIO;
    else
        *buffer = {};
    trace("pbuf free handle=0x%x -> %s", static_cast<unsigned int>(handle),
          result_text(error).c_str());
    return error;
}

// ---- the device's hooks --------------------------------------------------

int pbuf_open(int, int)
{
    return board()->faults.pbuf_open ? ENODEV : 0;
}

// Called once the descriptor is closed: the buffers of the file go with
// its last close, whether or not the close fails.
int pbuf_close(int)
{
    Board &b = *board();
    BoardLock lock(b);
    release_closed(b);
    return b.faults.pbuf_close ? EIO : 0;
}

int pbuf_ioctl(int fd, unsigned long request, void *arg)
{
    Board &b = *board();
    switch (request) {
    case PBUF_REQ_ALLOC:
        return alloc_request(b, fd, *static_cast<PBUF_AllocRecord *>(arg));
    case PBUF_REQ_FREE:
        return free_request(b, fd, *static_cast<int32_t *>(arg));
    default:
        trace("pbuf request=0x%lx -> %s", request, result_text(ENOTTY).c_str());
        return ENOTTY;
    }
}

// The offset is a physical address inside one of the file's buffers.
int pbuf_mmap(int fd, uint64_t offset, uint64_t length, uint64_t &file_offset)
{
    Board &b = *board();
    BoardLock lock(b);
    for (const PbufBuffer &buffer : b.pbuf_buffers) {
        if (!held_here(buffer.holder, fd))
            continue;
        const uint64_t start = b.pbuf.base + buffer.offset;
        if (offset >= start && length > 0 && length <= buffer.size &&
            offset - start <= buffer.size - length) {
            file_offset = b.pbuf.file_offset + (offset - b.pbuf.base);
            return 0;
        }
    }
    return EINVAL;
}

}  // namespace

const Device kPbufDevice = {PBUF_VBX_DEVICE, "pbuf", pbuf_open, pbuf_close, pbuf_ioctl, pbuf_mmap};

}  // namespace vbxsim
