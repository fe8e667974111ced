// The board record's own helpers: VMEbus space names, holders of what the
// drivers hand out, and the board's lock.
#include "board.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "private_descriptor.h"

namespace vbxsim {

const char *vme_space_name(uint32_t space)
{
    static const char *const names[] = {"?", "A16", "A24", "A32"};
    return names[space <= kA32 ? space : 0];
}

uint64_t vme_space_size(uint32_t space)
{
    static const uint64_t sizes[] = {0, 1ull << 16, 1ull << 24, 1ull << 32};
    return sizes[space <= kA32 ? space : 0];
}

namespace {

// The names of this process's device descriptors, by descriptor. A forked
// child inherits them with the descriptors; after exec they are gone, the
// open files and their holds stay until their last close.
std::mutex g_files_mutex;
std::vector<uint64_t> g_files;

uint64_t file_here(int fd)
{
    std::lock_guard<std::mutex> lock(g_files_mutex);
    return fd >= 0 && static_cast<size_t>(fd) < g_files.size() ? g_files[fd] : 0;
}

// A descriptor of this process's own on /dev/null that never locks
// anything, so that asking through it sees every open file's lock, also
// those of this process.
int lock_probe()
{
    static int probe = -1;
    static std::once_flag once;
    std::call_once(once, [] { probe = private_descriptor(open("/dev/null", O_RDWR | O_CLOEXEC)); });
    return probe;
}

struct flock file_lock(short type, uint64_t file)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(file);
    lock.l_len = 1;
    return lock;
}

}  // namespace

bool held(const Holder &holder)
{
    if (holder.file == 0)
        return false;
    struct flock lock = file_lock(F_WRLCK, holder.file);
    // Unknown (no probe): held, so that nothing is handed out twice.
    if (fcntl(lock_probe(), F_OFD_GETLK, &lock) != 0)
        return true;
    return lock.l_type != F_UNLCK;
}

bool held_here(const Holder &holder, int fd)
{
    return holder.file != 0 && holder.file == file_here(fd);
}

Holder holder_here(int fd)
{
    return {file_here(fd)};
}

int hold_open_file(Board &b, int fd)
{
    uint64_t file = 0;
    {
        BoardLock lock(b);
        if (++b.last_file == 0)
            b.last_file = 1;
        file = (static_cast<uint64_t>(b.file_space & 0x7fffffff) << 32) | b.last_file;
    }
    struct flock lock = file_lock(F_WRLCK, file);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0)
        return errno == EAGAIN || errno == EACCES ? EBUSY : errno;
    std::lock_guard<std::mutex> guard(g_files_mutex);
    if (static_cast<size_t>(fd) >= g_files.size())
        g_files.resize(static_cast<size_t>(fd) + 1);
    g_files[fd] = file;
    return 0;
}

void forget_open_file(int fd)
{
    std::lock_guard<std::mutex> lock(g_files_mutex);
    if (fd >= 0 && static_cast<size_t>(fd) < g_files.size())
        g_files[fd] = 0;
}

namespace {

// How often this thread holds the board's lock (one board per process).
thread_local __attribute__((tls_model("initial-exec"))) int t_lock_depth = 0;

// This thread's signal mask, straight from the kernel: safe in a handler,
// and past the preload's own sigprocmask.
void thread_mask(int how, const sigset_t *set, sigset_t *old)
{
    syscall(SYS_rt_sigprocmask, how, set, old, _NSIG / 8);
}

}  // namespace

BoardLock::BoardLock(Board &b) : b_(b)
{
    if (t_lock_depth == 0) {
        // Faults an instruction raises stay deliverable: blocked, the
        // kernel would end the process at the first one.
        sigset_t blocked;
        sigfillset(&blocked);
        for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP})
            sigdelset(&blocked, fault);
        thread_mask(SIG_BLOCK, &blocked, &saved_mask_);
        masked_ = true;
    }
    take();
}

BoardLock::BoardLock(Board &b, InSignalHandler) : b_(b)
{
    take();
}

void BoardLock::take()
{
    if (t_lock_depth++ > 0)
        return;
    if (pthread_mutex_lock(&b_.lock) == EOWNERDEAD) {
        pthread_mutex_consistent(&b_.lock);
        // The dead holder's change stays as far as it got.
        if (__atomic_load_n(&b_.changes, __ATOMIC_RELAXED) & 1)
            __atomic_add_fetch(&b_.changes, 1, __ATOMIC_RELEASE);
    }
    __atomic_add_fetch(&b_.changes, 1, __ATOMIC_ACQ_REL);
}

BoardLock::~BoardLock()
{
    if (--t_lock_depth == 0) {
        __atomic_add_fetch(&b_.changes, 1, __ATOMIC_RELEASE);
        pthread_mutex_unlock(&b_.lock);
    }
    if (masked_)
        thread_mask(SIG_SETMASK, &saved_mask_, nullptr);
}

void copy_board(const Board &b, Board &copy)
{
    // Copy until no change began or ended meanwhile; a holder that died
    // halfway leaves the count odd until the next one takes the lock, so
    // the tries are bounded and the last copy stands.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t before = __atomic_load_n(&b.changes, __ATOMIC_ACQUIRE);
        std::memcpy(static_cast<void *>(&copy), &b, sizeof copy);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (!(before & 1) && __atomic_load_n(&b.changes, __ATOMIC_RELAXED) == before)
            return;
        sched_yield();
    }
}

void init_board_lock(Board &b)
{
    // The lock works across the processes that map the file, and one that
    // dies holding it hands it on (EOWNERDEAD) instead of blocking the board.
    pthread_mutexattr_t shared;
    pthread_mutexattr_init(&shared);
    pthread_mutexattr_setpshared(&shared, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&shared, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&b.lock, &shared);
    pthread_mutexattr_destroy(&shared);
}

}  // namespace vbxsim
