// A program that stores to the mapped register block in the forms a
// processor has, and alongside the habits a program may have with its own
// signals, to run under vbxsim in the tests. Each form is written in
// inline assembly, so that the instruction is the one named whatever the
// compiler. Words at offsets 0x100 and above are stored as the block holds
// them (byte-reversed).
//   store_forms forms            one store of each form (see below)
//   store_forms own-handler      a SIGSEGV handler installed after mapping
//   store_forms blocking-thread  stores from a thread that blocks every signal
//   store_forms handler-stores   stores from a signal handler amid stores
// Prints what it saw; ends with status 0 when everything went as it should.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "vme_vbx.h"

namespace {

uint8_t *g_block = nullptr;

uint8_t *map_block()
{
    unsigned long long pointer = 0;
    if (VME_Open() != 0 || VME_Tsi148Map(&pointer) != 0) {
        std::fprintf(stderr, "cannot map the register block\n");
        std::exit(1);
    }
    return reinterpret_cast<uint8_t *>(pointer);
}

int forms()
{
    // vmctrl |= bit 0, as `*reg |= 1` compiles.
    asm volatile("orl $0x01000000, 0x234(%0)" ::"r"(g_block) : "memory", "cc");
    // pcixstat: a locked or writes the pending write-1-to-clear flags back as 1.
    asm volatile("lock orl $0x80, 0x44(%0)" ::"r"(g_block) : "memory", "cc");
    // vctrl exchanged: the program gets the old word.
    uint32_t old = 0x78563412;
    asm volatile("xchgl %0, 0x238(%1)" : "+r"(old) : "r"(g_block) : "memory");
    std::printf("xchg old 0x%08x\n", old);
    // Four words into dsau0..ddal0 with one string instruction.
    static const uint32_t words[4] = {0x01000000, 0x02000000, 0x03000000, 0x04000000};
    const void *from = words;
    void *to = g_block + 0x520;
    uint64_t count = 4;
    asm volatile("cld\n\trep movsl" : "+S"(from), "+D"(to), "+c"(count) : : "memory");
    // 16 bytes of ones over veau, veal, veat and the word after them.
    static const uint8_t ones[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    asm volatile("movdqu (%1), %%xmm2\n\tmovdqu %%xmm2, 0x260(%0)" ::"r"(g_block), "r"(ones)
                 : "xmm2", "memory");
    std::printf("forms done\n");
    return 0;
}

sigjmp_buf g_back;
std::atomic<int> g_own_faults{0};

void own_handler(int, siginfo_t *info, void *)
{
    if (info->si_code > 0)
        ++g_own_faults;
    siglongjmp(g_back, 1);
}

int own_handler_after_mapping()
{
    struct sigaction act = {}, seen = {};
    act.sa_sigaction = own_handler;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    if (sigaction(SIGSEGV, &act, nullptr) != 0 || sigaction(SIGSEGV, nullptr, &seen) != 0)
        return 1;
    std::printf("own handler installed: %s\n", seen.sa_sigaction == own_handler ? "yes" : "no");
    asm volatile("orl $0x02000000, 0x234(%0)" ::"r"(g_block) : "memory", "cc");
    *reinterpret_cast<volatile uint32_t *>(g_block + 0x238) = 0x05000000;
    std::printf("faults before: %d\n", g_own_faults.load());
    // A fault of the program's own: a store to a page it mapped read-only.
    void *page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (sigsetjmp(g_back, 1) == 0)
        *static_cast<volatile uint32_t *>(page) = 1;
    std::printf("faults after: %d\n", g_own_faults.load());
    return g_own_faults == 1 && seen.sa_sigaction == own_handler ? 0 : 1;
}

int blocking_thread()
{
    int status = 1;
    std::thread blocker([&status] {
        sigset_t all, now;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        std::printf("SIGSEGV blocked as asked: %s\n", sigismember(&now, SIGSEGV) ? "yes" : "no");
        asm volatile("lock orl $0x04000000, 0x234(%0)" ::"r"(g_block) : "memory", "cc");
        *reinterpret_cast<volatile uint32_t *>(g_block + 0x238) = 0x06000000;
        status = sigismember(&now, SIGSEGV) ? 0 : 1;
    });
    blocker.join();
    std::printf("thread done\n");
    return status;
}

std::atomic<int> g_handler_stores{0};

void storing_handler(int)
{
    asm volatile("lock addl $1, 0x540(%0)" ::"r"(g_block) : "memory", "cc");
    ++g_handler_stores;
}

// Valgrind cannot grow the main thread's stack while it pushes a signal
// frame; a store in a handler needs two frames below the deepest call.
__attribute__((noinline)) void touch_stack()
{
    volatile char room[64 << 10];
    for (size_t i = 0; i < sizeof room; i += 4096)
        room[i] = 0;
}

int handler_stores()
{
    touch_stack();
    struct sigaction act = {};
    act.sa_handler = storing_handler;
    sigfillset(&act.sa_mask);  // SIGSEGV too: the handler's stores still apply
    sigaction(SIGUSR1, &act, nullptr);
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    const pthread_t main_thread = pthread_self();
    std::thread sender([&] {
        for (int i = 0; i < 100000 && !done; ++i) {
            pthread_kill(main_thread, SIGUSR1);
            usleep(50);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        asm volatile("lock addl $1, 0x540(%0)" ::"r"(g_block) : "memory", "cc");
        // A driver request (refused: no such window) writes its trace line
        // while the handler may come.
        unsigned value = 0;
        VME_ReadSafeUInt(-1, 0, &value);
    }
    done = true;
    sender.join();
    std::printf("stores %d\n", kRounds + g_handler_stores.load());
    return g_handler_stores > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: store_forms forms|own-handler|blocking-thread|handler-stores\n");
        return 2;
    }
    g_block = map_block();
    const char *what = argv[1];
    if (std::strcmp(what, "forms") == 0)
        return forms();
    if (std::strcmp(what, "own-handler") == 0)
        return own_handler_after_mapping();
    if (std::strcmp(what, "blocking-thread") == 0)
        return blocking_thread();
    if (std::strcmp(what, "handler-stores") == 0)
        return handler_stores();
    std::fprintf(stderr, "store_forms: unknown %s\n", what);
    return 2;
}
