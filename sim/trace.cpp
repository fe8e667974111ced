// Trace lines: appended to the run's trace file and kept for the C API.
#include "trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>

#include "environment.h"
#include "errno_name.h"
#include "private_descriptor.h"

namespace vbxsim {

namespace {

// Held only with every signal of this thread blocked (TraceLock): a
// signal handler that stores to the register block while the thread is
// tracing a request then waits for the line to be written, instead of
// waiting on itself.
std::mutex g_trace_mutex;
std::string g_trace;
constexpr size_t kTraceKept = 1 << 20;   // bytes of trace the C API keeps
std::atomic<int> g_trace_fd{-2};         // -2: not opened yet, -1: no trace file
std::atomic<bool> g_capture{false};      // keep lines for the C API
std::atomic<int> g_trace_registers{-1};  // -1: not read from the environment yet

class TraceLock {
public:
    TraceLock()
    {
        sigset_t all;
        sigfillset(&all);
        syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &saved_, _NSIG / 8);
        g_trace_mutex.lock();
    }
    ~TraceLock()
    {
        g_trace_mutex.unlock();
        syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved_, nullptr, _NSIG / 8);
    }
    TraceLock(const TraceLock &) = delete;
    TraceLock &operator=(const TraceLock &) = delete;

private:
    sigset_t saved_;
};

// A trace that cannot be written ends the program's run at the first
// failure, with status 2 as vbxsim promises: a run that went on would leave
// a trace with holes that nobody notices. (A line cut short by a full disk
// stays the last one.)
[[noreturn]] void trace_failed(const char *path, int error)
{
    std::fprintf(stderr, "vbxsim: cannot write the trace %s: %s; the run stops\n", path,
                 std::strerror(error));
    _exit(2);
}

// The trace file's descriptor, opened at the first line (the lock held).
int trace_fd()
{
    if (g_trace_fd.load(std::memory_order_acquire) == -2) {
        const char *path = getenv(kTraceVariable);
        int fd = -1;
        if (path && *path) {
            fd = private_descriptor(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
            if (fd < 0)
                trace_failed(path, errno);
        }
        g_trace_fd.store(fd, std::memory_order_release);
    }
    return g_trace_fd.load(std::memory_order_relaxed);
}

}  // namespace

void trace(const char *format, ...)
{
    // Nobody reads the line: spare the formatting and the lock.
    if (g_trace_fd.load(std::memory_order_acquire) == -1 && !g_capture)
        return;
    TraceLock lock;
    if (trace_fd() < 0 && !g_capture)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t length =
        static_cast<size_t>(n) < sizeof line - 1 ? static_cast<size_t>(n) : sizeof line - 2;
    line[length++] = '\n';

    // One write per line: lines of several processes never mix.
    if (trace_fd() >= 0) {
        const ssize_t written = write(trace_fd(), line, length);
        if (written != static_cast<ssize_t>(length))
            trace_failed(getenv(kTraceVariable), written < 0 ? errno : ENOSPC);
    }
    if (!g_capture)
        return;
    if (g_trace.size() + length > kTraceKept)
        g_trace.erase(0, g_trace.size() / 2);
    g_trace.append(line, length);
}

bool trace_registers()
{
    if (g_trace_registers.load(std::memory_order_relaxed) < 0) {
        const char *on = getenv(kTraceRegistersVariable);
        int expected = -1;
        g_trace_registers.compare_exchange_strong(expected, on && std::strcmp(on, "1") == 0);
    }
    return g_trace_registers.load(std::memory_order_relaxed) == 1;
}

void set_trace_registers(bool on)
{
    g_trace_registers.store(on);
}

std::string result_text(int error)
{
    return error ? "errno=" + errno_name(error) : "ok";
}

std::string quoted_field(const char *text, size_t size)
{
    std::string field = "\"";
    for (size_t i = 0; i < size && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            field += escaped;
        } else {
            field += static_cast<char>(c);
        }
    }
    return field + "\"";
}

const std::string &trace_text()
{
    return g_trace;
}

void trace_clear()
{
    TraceLock lock;
    g_trace.clear();
    g_capture = true;
}

}  // namespace vbxsim
