// The state file: a board built from a description into a new file, an
// existing file attached, and the board of this process.
#include "state_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description.h"
#include "file_beside.h"
#include "private_descriptor.h"

namespace vbxsim {

constexpr char kMagic[8] = {'V', 'B', 'X', 'S', 'I', 'M', 0, 0};

namespace {

Board *g_board = nullptr;
int g_fd = -1;
size_t g_size = 0;

uint64_t page_round_up(uint64_t n)
{
    return (n + kPageSize - 1) & ~(kPageSize - 1);
}

std::string system_error(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

bool map_state(int fd, size_t size, std::string &error, Access access = Access::kReadWrite)
{
    const int protection = access == Access::kReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void *p = mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = system_error("cannot map the board state");
        return false;
    }
    detach_board();
    g_board = static_cast<Board *>(p);
    g_fd = fd;
    g_size = size;
    return true;
}

// Lay the memory areas out after the Board record and size the file.
void place(MemoryArea &area, uint64_t base, uint64_t size, uint64_t &end)
{
    area = {base, size, end};
    end += page_round_up(size);
}

// Every memory area lies inside the state file, after the Board record.
bool areas_fit(const Board &b)
{
    auto fits = [&](const MemoryArea &a) {
        return a.file_offset >= sizeof(Board) && a.file_offset <= b.file_size &&
               a.size <= b.file_size - a.file_offset;
    };
    bool ok = b.region_count <= kMaxRegions && b.slave_count <= kMaxSlaves && fits(b.pbuf);
    for (uint32_t i = 0; ok && i < b.region_count; ++i)
        ok = fits(b.regions[i]);
    for (uint32_t i = 0; ok && i < b.slave_count; ++i)
        ok = fits(b.slaves[i].memory);
    return ok;
}

// A state file of this process only, under $TMPDIR: unlinked at once, it
// lives as long as its descriptor.
int private_state_file(std::string &temp)
{
    const char *dir = getenv("TMPDIR");
    temp = std::string(dir && *dir ? dir : "/tmp") + "/vbxsim-XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd >= 0)
        unlink(temp.c_str());
    return fd < 0 ? -1 : private_descriptor(fd);
}

// A new file `path`.XXXXXX beside `path`, with the mode any new file gets
// (0666 less the umask), kept clear of the standard streams.
int new_file_beside(const std::string &path, std::string &temp)
{
    const int made = vbx::create_beside(path, O_RDWR, temp);
    if (made < 0)
        return -1;
    const int fd = private_descriptor(made);
    if (fd < 0) {
        const int error = errno;
        unlink(temp.c_str());  // made, but its descriptor could not be kept
        errno = error;
    }
    return fd;
}

}  // namespace

Board *board()
{
    return g_board;
}
int state_fd()
{
    return g_fd;
}

void detach_board()
{
    if (g_board)
        munmap(g_board, g_size);
    if (g_fd >= 0)
        close(g_fd);
    g_board = nullptr;
    g_fd = -1;
    g_size = 0;
}

bool create_board(const Description &d, const std::string &path, std::string &error)
{
    // Where each memory area goes in the file.
    MemoryArea regions[kMaxRegions] = {}, pbuf = {};
    VmeSlave slaves[kMaxSlaves] = {};
    uint64_t end = page_round_up(sizeof(Board));
    for (size_t i = 0; i < d.regions.size(); ++i)
        place(regions[i], d.regions[i].base, d.regions[i].size, end);
    for (size_t i = 0; i < d.slaves.size(); ++i) {
        slaves[i].space = d.slaves[i].space;
        place(slaves[i].memory, d.slaves[i].base, d.slaves[i].size, end);
    }
    place(pbuf, d.pbuf.base, d.pbuf.size, end);

    // A private board lives in an unlinked file; a named one is built
    // beside its final name and linked into place when complete, so that a
    // reader never sees half a board and an existing file is never replaced.
    std::string temp;
    int fd = path.empty() ? private_state_file(temp) : new_file_beside(path, temp);
    if (fd < 0) {
        error = system_error("cannot create " + (path.empty() ? temp : path));
        return false;
    }
    auto give_up = [&](const std::string &why) {
        error = system_error(why);
        close(fd);
        if (!path.empty())
            unlink(temp.c_str());
        return false;
    };
    // The file's pages are filled later through mappings: reserve them now,
    // so that a full file system is a refusal here and not a SIGBUS in the
    // middle of a program.
    const std::string name = path.empty() ? "the board state" : path;
    if (ftruncate(fd, static_cast<off_t>(end)) != 0)
        return give_up("cannot size " + name);
    if (const int failed = posix_fallocate(fd, 0, static_cast<off_t>(end))) {
        errno = failed;
        return give_up("cannot reserve " + std::to_string((end + 1023) / 1024) + " KiB for " +
                       name);
    }
    void *p = mmap(nullptr, end, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return give_up("cannot map the board state");
    Board &b = *static_cast<Board *>(p);
    std::memcpy(b.magic, kMagic, sizeof kMagic);
    b.layout = kStateLayout;
    b.region_count = static_cast<uint32_t>(d.regions.size());
    b.slave_count = static_cast<uint32_t>(d.slaves.size());
    std::memcpy(b.regions, regions, sizeof regions);
    std::memcpy(b.slaves, slaves, sizeof slaves);
    b.pbuf = pbuf;
    b.file_size = end;
    init_board_lock(b);
    if (getrandom(&b.file_space, sizeof b.file_space, 0) != sizeof b.file_space)
        b.file_space = static_cast<uint32_t>(getpid());
    fill_board(b, d);
    munmap(p, end);
    if (!path.empty()) {
        if (link(temp.c_str(), path.c_str()) != 0)
            return give_up("cannot create " + path);
        unlink(temp.c_str());
    }
    if (!map_state(fd, end, error)) {
        close(fd);
        if (!path.empty())
            unlink(path.c_str());
        return false;
    }
    return true;
}

bool attach_board(const std::string &path, std::string &error, Access access)
{
    const int flags = access == Access::kReadOnly ? O_RDONLY : O_RDWR;
    int fd = private_descriptor(open(path.c_str(), flags | O_CLOEXEC));
    if (fd < 0) {
        error = system_error("cannot open the board state " + path);
        return false;
    }
    // The first fields of Board say what the file is.
    struct {
        char magic[8];
        uint32_t layout, unused;
        uint64_t file_size;
    } header{};
    static_assert(offsetof(Board, file_size) == 16);
    struct stat st {};
    bool readable = fstat(fd, &st) == 0 && pread(fd, &header, sizeof header, 0) == sizeof header;
    if (!readable || std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 ||
        header.layout != kStateLayout || header.file_size != static_cast<uint64_t>(st.st_size) ||
        header.file_size < sizeof(Board)) {
        error = path + ": not a board state file of this vbxsim";
        close(fd);
        return false;
    }
    if (!map_state(fd, header.file_size, error, access)) {
        close(fd);
        return false;
    }
    if (!areas_fit(*g_board)) {
        error = path + ": the memory areas of this board state lie outside the file";
        detach_board();
        return false;
    }
    return true;
}

}  // namespace vbxsim
