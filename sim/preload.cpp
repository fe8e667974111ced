// The interposed C library calls of libvbxsim.so (loaded with LD_PRELOAD).
//
// Calls on the simulated device nodes, and on "/proc/cpuinfo" when the board
// says what it holds, are served here; every other call goes on to the next
// definition (the C library) untouched.

// The fortified inline wrappers of open would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "device.h"
#include "private_descriptor.h"
#include "register_store.h"
#include "session.h"
#include "store_trap.h"

#define VBXSIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace vbxsim {

namespace {

const Device *const kDevices[] = {&kIoDevice, &kVmeDevice, &kPbufDevice};

template <typename F>
F next(const char *name)
{
    F f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    if (!f) {
        std::fprintf(stderr, "vbxsim: no %s in the C library\n", name);
        std::abort();
    }
    return f;
}

// The next definition of a C library function, looked up once; NEXT_AS for
// one that no header declares, with the type of its pointer.
#define NEXT_AS(type, name) \
    ([] { \
        static const auto f = next<type>(#name); \
        return f; \
    }())
#define NEXT(name) NEXT_AS(decltype(&::name), name)

// Descriptors of simulated devices, and mappings made through them.
std::mutex g_mutex;
std::vector<const Device *> g_open;  // by descriptor
struct Mapping {
    uintptr_t address;
    size_t length;
    const Device *device;
};
std::vector<Mapping> g_mappings;

const Device *device_of(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return fd >= 0 && static_cast<size_t>(fd) < g_open.size() ? g_open[fd] : nullptr;
}

void set_device(int fd, const Device *device)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (static_cast<size_t>(fd) >= g_open.size())
        g_open.resize(fd + 1);
    g_open[fd] = device;
}

const Device *device_at(const char *path)
{
    if (!path)
        return nullptr;
    for (const Device *d : kDevices)
        if (std::strcmp(path, d->path) == 0)
            return d;
    return nullptr;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// Open a simulated device: a descriptor on /dev/null, so that it is a real
// character device to the kernel (close, select, fstat behave as on a
// device node; a dup of it is plain /dev/null), and the device's open hook.
int open_device(const Device &device, int flags)
{
    Board *b = ensure_board();
    if (!b)
        return fail(EIO);
    int fd = private_descriptor(NEXT(open)("/dev/null", O_RDWR | O_CLOEXEC, 0), flags & O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The open file's own name and lock: what it is handed out is its own.
    int error = hold_open_file(*b, fd);
    if (!error && device.open)
        error = device.open(fd, flags);
    trace("%s open -> %s", device.trace_name, result_text(error).c_str());
    if (error) {
        forget_open_file(fd);
        NEXT(close)(fd);
        return fail(error);
    }
    set_device(fd, &device);
    return fd;
}

bool is_cpuinfo(const char *path)
{
    return path && std::strcmp(path, "/proc/cpuinfo") == 0;
}

// The board that decides what "/proc/cpuinfo" holds. Opening that file
// alone never makes a board: without one, the real file is read.
const Board *cpu_board()
{
    if (board())
        return board();
    const char *state = getenv(kStateVariable);
    return state && *state ? ensure_board() : nullptr;
}

std::string cpuinfo_text(const Board &b)
{
    std::string text(b.cpu_text, b.cpu_text_length < kCpuTextMax ? b.cpu_text_length : 0);
    if (b.cpu_mode == kCpuText)
        return text;
    // A one-processor cpuinfo page with the board's rate.
    return "processor\t: 0\n"
           "vendor_id\t: GenuineIntel\n"
           "cpu family\t: 6\n"
           "model name\t: Simulated board processor\n"
           "cpu MHz\t\t: " +
           text +
           "\n"
           "cache size\t: 4096 KB\n"
           "flags\t\t: fpu tsc\n\n";
}

// A descriptor holding the simulated cpuinfo text, -1 with errno set when
// the file is to be missing, or -2 when the real file is to be read.
int open_cpuinfo()
{
    const Board *b = cpu_board();
    if (!b || b->cpu_mode == kCpuReal)
        return -2;
    if (b->cpu_mode == kCpuMissing)
        return fail(ENOENT);
    std::string text = cpuinfo_text(*b);
    int fd = memfd_create("cpuinfo", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        int error = errno;
        NEXT(close)(fd);
        return fail(error);
    }
    return fd;
}

// The common path of every open form: -2 means "not ours, pass it on".
int simulated_open(const char *path, int flags)
{
    if (const Device *d = device_at(path))
        return open_device(*d, flags);
    if (is_cpuinfo(path))
        return open_cpuinfo();
    return -2;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A trapped store into a mapping of the register block, a store to the
// block of this process's board; one that read what it stores over is
// applied only while the block still holds what it read.
bool trapped_store(uint64_t offset, const uint8_t *bytes, uint32_t size, const uint8_t *expected)
{
    Board *b = board();
    if (!b)
        return true;
    BoardLock lock(*b, BoardLock::InSignalHandler{});
    const bool inside = offset < kTsi148BlockSize && size <= kTsi148BlockSize - offset;
    if (expected && inside && std::memcmp(b->bridge + offset, expected, size) != 0)
        return false;
    store_to_block(*b, static_cast<uint32_t>(offset), bytes, size);
    return true;
}

void *map_device(const Device &device, int fd, void *address, size_t length, int prot, int flags,
                 off_t offset)
{
    uint64_t file_offset = 0;
    int error =
        device.mmap ? device.mmap(fd, static_cast<uint64_t>(offset), length, file_offset) : ENODEV;
    void *mapped = MAP_FAILED;
    // A shared writable mapping of the register block is mapped read-only:
    // each store faults and goes through the registers' access rules.
    const bool trapped = !error && (prot & PROT_WRITE) && (flags & MAP_SHARED) &&
                         in_register_block(file_offset, length);
    if (!error) {
        mapped = NEXT(mmap)(address, length, trapped ? prot & ~PROT_WRITE : prot, flags, state_fd(),
                            static_cast<off_t>(file_offset));
        if (mapped == MAP_FAILED)
            error = errno;
    }
    if (trapped && mapped != MAP_FAILED &&
        !trap_stores(mapped, length, file_offset - offsetof(Board, bridge), trapped_store)) {
        NEXT(munmap)(mapped, length);
        mapped = MAP_FAILED;
        error = ENOMEM;
    }
    trace("%s %s offset=0x%llx length=0x%zx -> %s", device.trace_name, device.mmap_name,
          static_cast<unsigned long long>(offset), length, result_text(error).c_str());
    if (error) {
        errno = error;
        return MAP_FAILED;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_mappings.push_back({reinterpret_cast<uintptr_t>(mapped), length, &device});
    return mapped;
}

}  // namespace

}  // namespace vbxsim

using namespace vbxsim;

VBXSIM_EXPORT int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT(open)(path, flags, mode);
}

VBXSIM_EXPORT int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT(open64)(path, flags, mode);
}

VBXSIM_EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT(openat)(dirfd, path, flags, mode);
}

VBXSIM_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT(openat64)(dirfd, path, flags, mode);
}

// The forms that _FORTIFY_SOURCE builds call.
using Open2 = int (*)(const char *, int);
using Openat2 = int (*)(int, const char *, int);

VBXSIM_EXPORT int __open_2(const char *path, int flags)
{
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT_AS(Open2, __open_2)(path, flags);
}

VBXSIM_EXPORT int __open64_2(const char *path, int flags)
{
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT_AS(Open2, __open64_2)(path, flags);
}

VBXSIM_EXPORT int __openat_2(int dirfd, const char *path, int flags)
{
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT_AS(Openat2, __openat_2)(dirfd, path, flags);
}

VBXSIM_EXPORT int __openat64_2(int dirfd, const char *path, int flags)
{
    int fd = simulated_open(path, flags);
    return fd != -2 ? fd : NEXT_AS(Openat2, __openat64_2)(dirfd, path, flags);
}

VBXSIM_EXPORT int close(int fd)
{
    if (const Device *d = device_of(fd)) {
        set_device(fd, nullptr);
        forget_open_file(fd);
        // A forked process may still have the open file: what it holds goes
        // only with its last close, which the kernel tells by its lock.
        const int result = NEXT(close)(fd);
        const int error = d->close ? d->close(fd) : 0;
        trace("%s close -> %s", d->trace_name, result_text(error).c_str());
        return error ? fail(error) : result;
    }
    return NEXT(close)(fd);
}

VBXSIM_EXPORT int ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    const Device *d = device_of(fd);
    if (!d)
        return NEXT(ioctl)(fd, request, arg);
    if (!arg) {
        // No record to read the request from: its line says what came.
        trace("%s request=0x%lx -> %s", d->trace_name, request, result_text(EFAULT).c_str());
        return fail(EFAULT);
    }
    int error = d->ioctl ? d->ioctl(fd, request, arg) : ENOTTY;
    return error ? fail(error) : 0;
}

VBXSIM_EXPORT void *mmap(void *address, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (const Device *d = device_of(fd))
        return map_device(*d, fd, address, length, prot, flags, offset);
    return NEXT(mmap)(address, length, prot, flags, fd, offset);
}

VBXSIM_EXPORT void *mmap64(void *address, size_t length, int prot, int flags, int fd,
                           off64_t offset)
{
    if (const Device *d = device_of(fd))
        return map_device(*d, fd, address, length, prot, flags, offset);
    return NEXT(mmap64)(address, length, prot, flags, fd, offset);
}

VBXSIM_EXPORT int munmap(void *address, size_t length)
{
    const Device *device = nullptr;
    {
        // A mapping of a device is forgotten when its first page goes.
        std::lock_guard<std::mutex> lock(g_mutex);
        uintptr_t a = reinterpret_cast<uintptr_t>(address);
        for (auto m = g_mappings.begin(); m != g_mappings.end(); ++m)
            if (a >= m->address && a < m->address + m->length) {
                device = m->device;
                if (a == m->address) {
                    untrap_stores(address);
                    g_mappings.erase(m);
                }
                break;
            }
    }
    int result = NEXT(munmap)(address, length);
    if (device)
        trace("%s munmap length=0x%zx -> %s", device->trace_name, length,
              result_text(result ? errno : 0).c_str());
    return result;
}

namespace {

FILE *simulated_fopen(const char *path, const char *mode, bool &ours)
{
    ours = is_cpuinfo(path);
    if (!ours)
        return nullptr;
    int fd = open_cpuinfo();
    if (fd == -2) {
        ours = false;
        return nullptr;
    }
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, mode);
    if (!file) {
        int error = errno;
        NEXT(close)(fd);
        errno = error;
    }
    return file;
}

}  // namespace

VBXSIM_EXPORT FILE *fopen(const char *path, const char *mode)
{
    bool ours = false;
    FILE *file = simulated_fopen(path, mode, ours);
    return ours ? file : NEXT(fopen)(path, mode);
}

VBXSIM_EXPORT FILE *fopen64(const char *path, const char *mode)
{
    bool ours = false;
    FILE *file = simulated_fopen(path, mode, ours);
    return ours ? file : NEXT(fopen64)(path, mode);
}

// ---- the program's signal handling, beside the store trap -----------------
//
// The trap keeps its SIGSEGV handler first and SIGSEGV unblocked; these give
// the program its own view of both (store_trap.h).

VBXSIM_EXPORT int sigaction(int signal, const struct sigaction *act, struct sigaction *old)
{
    return program_sigaction(signal, act, old, NEXT(sigaction));
}

namespace {

// signal() and its kin in terms of sigaction, with their flags.
sighandler_t set_handler(int signal, sighandler_t handler, int flags, bool mask_itself)
{
    struct sigaction act = {}, old = {};
    act.sa_handler = handler;
    act.sa_flags = flags;
    sigemptyset(&act.sa_mask);
    if (mask_itself && signal > 0 && signal < NSIG)
        sigaddset(&act.sa_mask, signal);
    if (program_sigaction(signal, &act, &old, NEXT(sigaction)) != 0)
        return SIG_ERR;
    return old.sa_handler;
}

}  // namespace

VBXSIM_EXPORT sighandler_t signal(int signal, sighandler_t handler)
{
    return set_handler(signal, handler, SA_RESTART, true);
}

VBXSIM_EXPORT sighandler_t bsd_signal(int signal, sighandler_t handler)
{
    return set_handler(signal, handler, SA_RESTART, true);
}

VBXSIM_EXPORT sighandler_t sysv_signal(int signal, sighandler_t handler)
{
    return set_handler(signal, handler, SA_RESETHAND | SA_NODEFER, false);
}

VBXSIM_EXPORT sighandler_t __sysv_signal(int signal, sighandler_t handler)
{
    return set_handler(signal, handler, SA_RESETHAND | SA_NODEFER, false);
}

VBXSIM_EXPORT int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    return program_sigmask(how, set, old, NEXT(sigprocmask));
}

VBXSIM_EXPORT int pthread_sigmask(int how, const sigset_t *set, sigset_t *old)
{
    return program_sigmask(how, set, old, NEXT(pthread_sigmask));
}
