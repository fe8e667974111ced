// One board, several processes: what the drivers hand out (contiguous
// buffers, interrupt vectors and links, PCI handles) is the board's, as on
// a real machine, whatever the number of processes on it. Children forked
// after the board is loaded share its state file, as programs started on
// one --state do; each opens the device nodes itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "description.h"
#include "io_vbx_driver.h"
#include "pbuf_vbx_driver.h"
#include "vbxsim_api.h"
#include "vme_vbx_driver.h"

namespace {

// Called by each child: returns once all `n` children have called it (or
// 20 s have passed), so that what one holds is still held while the others
// try. Once per run of children.
using Meet = std::function<void()>;

// Runs `child` in `n` processes that start together; each reports one
// number through a pipe. Returns the numbers in the order of the children,
// -1 for a child that reported nothing or did not exit with 0.
std::vector<long> in_processes(int n, const std::function<long(int index, const Meet &meet)> &child)
{
    int go[2], met[2];
    if (pipe(go) != 0 || pipe(met) != 0)
        return {};
    const Meet meet = [&] {
        (void)!write(met[1], "m", 1);
        int arrived = 0;
        for (int i = 0; i < 4000 && (ioctl(met[0], FIONREAD, &arrived) != 0 || arrived < n); ++i)
            usleep(5000);
    };
    std::vector<pid_t> pids;
    std::vector<int> results;
    for (int i = 0; i < n; ++i) {
        int result[2];
        if (pipe(result) != 0)
            break;
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char byte;
            (void)!read(go[0], &byte, 1);  // the parent's close lets all children go at once
            const long value = child(i, meet);
            (void)!write(result[1], &value, sizeof value);
            _exit(0);
        }
        close(result[1]);
        pids.push_back(pid);
        results.push_back(result[0]);
    }
    close(go[0]);
    close(go[1]);
    std::vector<long> values;
    for (size_t i = 0; i < pids.size(); ++i) {
        long value = -1;
        if (read(results[i], &value, sizeof value) != sizeof value)
            value = -1;
        close(results[i]);
        int status = 0;
        waitpid(pids[i], &status, 0);
        values.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? value : -1);
    }
    close(met[0]);
    close(met[1]);
    return values;
}

void load(const std::string &board)
{
    ASSERT_EQ(vbxsim_load_text(board.c_str(), "board.toml"), 0) << vbxsim_last_error();
}

std::string interrupts(const std::vector<int> &vectors)
{
    std::string list = "[vme]\ninterrupts = [";
    for (size_t i = 0; i < vectors.size(); ++i)
        list += (i ? ", " : "") + std::to_string(vectors[i]);
    return list + "]\n";
}

int link(int fd, unsigned vector)
{
    VME_IntLinkRecord r = {};
    r.list.number_of_items = 1;
    r.list.list_of_items[0] = {static_cast<unsigned char>(vector), {}, 1, VME_INT_ROAK};
    return ioctl(fd, VME_REQ_INT_LINK, &r) == 0 ? r.handle : -errno;
}

// Vectors arriving at waits on `handle` until `expected` came or 20 s passed.
long receive(int fd, int handle, long expected)
{
    long received = 0;
    for (int waits = 0; received < expected && waits < 10000; ++waits) {
        VME_IntWaitRecord w = {handle, 1, {}};
        received += ioctl(fd, VME_REQ_INT_WAIT, &w) == 0;
    }
    // Anything more that would arrive now was delivered twice.
    VME_IntWaitRecord w = {handle, 1, {}};
    return received + (ioctl(fd, VME_REQ_INT_WAIT, &w) == 0);
}

// Four processes allocate at once, fill their buffer with their own byte,
// and look at it again once all have allocated.
TEST(SharedBoard, ContiguousBuffersAreNeverHandedOutTwice)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n");
    constexpr int kChildren = 4;
    constexpr uint64_t kSize = 0x10000;
    const std::vector<long> physical =
        in_processes(kChildren, [&](int index, const Meet &meet) -> long {
            const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
            PBUF_AllocRecord r = {};
            r.size = kSize;
            if (fd < 0 || ioctl(fd, PBUF_REQ_ALLOC, &r) != 0)
                return -2;
            void *bytes = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                               static_cast<off_t>(r.physical));
            if (bytes == MAP_FAILED)
                return -3;
            memset(bytes, 0xA0 + index, kSize);
            meet();  // all have allocated
            for (uint64_t i = 0; i < kSize; ++i)
                if (static_cast<const uint8_t *>(bytes)[i] != 0xA0 + index)
                    return -4;  // another process was given these pages
            return static_cast<long>(r.physical);
        });
    ASSERT_EQ(physical.size(), static_cast<size_t>(kChildren));
    std::set<long> distinct;
    for (long p : physical) {
        EXPECT_GE(p, 0x40000000) << "a child failed with " << p;
        distinct.insert(p);
    }
    EXPECT_EQ(distinct.size(), physical.size());
}

TEST(SharedBoard, BuffersOfAProcessThatEndedAreFreeAgain)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n");
    auto allocate_all = [](int, const Meet &) -> long {
        const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
        PBUF_AllocRecord r = {};
        r.size = 0x100000;
        return fd >= 0 && ioctl(fd, PBUF_REQ_ALLOC, &r) == 0 ? 0 : errno;
    };
    // Each child takes the whole region and ends without freeing it.
    EXPECT_EQ(in_processes(1, allocate_all), std::vector<long>{0});
    EXPECT_EQ(in_processes(1, allocate_all), std::vector<long>{0});
}

// An open buffer file whose buffer is `size` bytes of `fill`; -1 on failure.
int allocated_file(uint64_t size, uint8_t fill, PBUF_AllocRecord &r)
{
    const int fd = open(PBUF_VBX_DEVICE, O_RDWR);
    r = {};
    r.size = size;
    if (fd < 0 || ioctl(fd, PBUF_REQ_ALLOC, &r) != 0)
        return -1;
    void *bytes =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(r.physical));
    if (bytes == MAP_FAILED)
        return -1;
    memset(bytes, fill, size);
    munmap(bytes, size);
    return fd;
}

// Whether all `size` bytes at `physical` of the open buffer file are `fill`.
bool holds(int fd, uint64_t physical, uint64_t size, uint8_t fill)
{
    void *bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(physical));
    if (bytes == MAP_FAILED)
        return false;
    bool same = true;
    for (uint64_t i = 0; i < size; ++i)
        same = same && static_cast<const uint8_t *>(bytes)[i] == fill;
    munmap(bytes, size);
    return same;
}

// The daemon's start: a process allocates, forks and ends; the child has
// the open file and with it the buffer, which no other allocation gets (nor
// clears) until the child ends too.
TEST(SharedBoard, ABufferStaysWithTheOpenFileAfterItsOpenerEnds)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n");
    constexpr uint64_t kSize = 0x10000;
    // The daemon, once its parent has ended, is this test's child.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    for (int round = 0; round < 20; ++round) {
        int report[2], go[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t opener = fork();
        ASSERT_GE(opener, 0);
        if (opener == 0) {
            PBUF_AllocRecord r;
            const int fd = allocated_file(kSize, 0x5A, r);
            if (fd < 0 || fork() != 0)
                _exit(fd < 0);  // the opener ends
            close(go[1]);
            const pid_t daemon = getpid();
            (void)!write(report[1], &daemon, sizeof daemon);
            (void)!write(report[1], &r.physical, sizeof r.physical);
            char byte;
            (void)!read(go[0], &byte, 1);
            _exit(holds(fd, r.physical, kSize, 0x5A) ? 0 : 3);
        }
        close(report[1]);
        close(go[0]);
        pid_t daemon = 0;
        uint64_t physical = 0;
        ASSERT_EQ(read(report[0], &daemon, sizeof daemon), static_cast<ssize_t>(sizeof daemon));
        ASSERT_EQ(read(report[0], &physical, sizeof physical),
                  static_cast<ssize_t>(sizeof physical));
        close(report[0]);
        int status = 0;
        ASSERT_EQ(waitpid(opener, &status, 0), opener);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        // Another process allocates (and fills) a buffer of its own.
        const std::vector<long> other = in_processes(1, [&](int, const Meet &) -> long {
            PBUF_AllocRecord r;
            return allocated_file(kSize, 0x33, r) < 0 ? -2 : static_cast<long>(r.physical);
        });
        ASSERT_EQ(other.size(), 1u);
        EXPECT_GE(other[0], 0x40000000) << "round " << round;
        EXPECT_NE(static_cast<uint64_t>(other[0]), physical)
            << "handed out twice in round " << round;
        close(go[1]);
        ASSERT_EQ(waitpid(daemon, &status, 0), daemon);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the daemon's buffer changed in round " << round;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);

    // Ended, the daemon holds nothing: the whole region is free.
    EXPECT_EQ(in_processes(1,
                           [](int, const Meet &) -> long {
                               PBUF_AllocRecord r;
                               return allocated_file(0x100000, 0, r) < 0 ? errno : 0;
                           }),
              std::vector<long>{0});
}

// An open file a program hands on across exec keeps its buffer there after
// the program has closed its own descriptor, until the exec'd one ends.
TEST(SharedBoard, ABufferStaysWithAFileHandedOnAcrossExec)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n");
    PBUF_AllocRecord r;
    const int fd = allocated_file(0x100000, 0, r);  // without O_CLOEXEC: inherited
    ASSERT_GE(fd, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execlp("sleep", "sleep", "60", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_EQ(close(fd), 0);
    auto allocate_all = [](int, const Meet &) -> long {
        PBUF_AllocRecord all;
        return allocated_file(0x100000, 0, all) < 0 ? errno : 0;
    };
    EXPECT_EQ(in_processes(1, allocate_all), std::vector<long>{ENOMEM});
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(in_processes(1, allocate_all), std::vector<long>{0});
}

// A process that has ended holds nothing, also while it is a zombie that
// nobody has reaped yet.
TEST(SharedBoard, AZombieHoldsNothing)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n" + interrupts({130}));
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PBUF_AllocRecord r;
        const bool ok =
            allocated_file(0x100000, 0, r) >= 0 && link(open(VME_VBX_DEVICE, O_RDWR), 130) == 0;
        (void)!write(report[1], &ok, sizeof ok);
        _exit(0);
    }
    close(report[1]);
    bool ok = false;
    ASSERT_EQ(read(report[0], &ok, sizeof ok), static_cast<ssize_t>(sizeof ok));
    close(report[0]);
    ASSERT_TRUE(ok);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT),
              0);  // a zombie now

    PBUF_AllocRecord r;
    EXPECT_GE(allocated_file(0x100000, 0, r), 0) << strerror(errno);
    EXPECT_EQ(link(open(VME_VBX_DEVICE, O_RDWR), 130), 0);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

// Buffers are counted and named per open file, as the driver does: 64 of
// one file, 64 more of another, and a handle of the one is nothing to the
// other. An interrupt link made before a fork is the child's too.
TEST(SharedBoard, WhatAFileHoldsIsItsOwn)
{
    load("[pbuf]\nbase = 0x40000000\nsize = 0x100000\n" + interrupts({130}));
    const int first = open(PBUF_VBX_DEVICE, O_RDWR);
    const int second = open(PBUF_VBX_DEVICE, O_RDWR);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    for (int fd : {first, second}) {
        for (int i = 0; i < PBUF_VBX_MAX_BUFFERS; ++i) {
            PBUF_AllocRecord r = {};
            r.size = 0x1000;
            ASSERT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), 0) << i;
            EXPECT_EQ(r.handle, i);
        }
        PBUF_AllocRecord r = {};
        r.size = 0x1000;
        EXPECT_EQ(ioctl(fd, PBUF_REQ_ALLOC, &r), -1);
        EXPECT_EQ(errno, ENOSPC);
    }
    int32_t handle = 3;
    ASSERT_EQ(ioctl(first, PBUF_REQ_FREE, &handle), 0);
    EXPECT_EQ(ioctl(first, PBUF_REQ_FREE, &handle), -1);  // already free in this file
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(ioctl(second, PBUF_REQ_FREE, &handle), 0);  // the other file's own 3
    close(first);
    close(second);

    const int vme = open(VME_VBX_DEVICE, O_RDWR);
    const int link_handle = link(vme, 130);
    ASSERT_GE(link_handle, 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(receive(vme, link_handle, 1) == 1 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got no vector";
    close(vme);
}

// Vector 130 listed 256 times, four processes linking it at once.
TEST(SharedBoard, AVectorIsLinkedByOneProcessAndArrivesOnce)
{
    load(interrupts(std::vector<int>(256, 130)));
    const std::vector<long> received = in_processes(4, [](int, const Meet &meet) -> long {
        const int fd = open(VME_VBX_DEVICE, O_RDWR);
        const int handle = link(fd, 130);
        meet();  // all have tried while the link is held
        if (handle == -EBUSY)
            return 1000;  // refused: another process has it
        return handle < 0 ? -2 : receive(fd, handle, 256);
    });
    long refused = 0, total = 0;
    for (long r : received) {
        ASSERT_GE(r, 0);
        refused += r == 1000;
        total += r == 1000 ? 0 : r;
    }
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(total, 256);

    // A link of a process that ended is released with it.
    load(interrupts({130}));
    EXPECT_EQ(
        in_processes(
            1, [](int, const Meet &) -> long { return link(open(VME_VBX_DEVICE, O_RDWR), 130); }),
        std::vector<long>{0});
    EXPECT_EQ(
        in_processes(
            1, [](int, const Meet &) -> long { return link(open(VME_VBX_DEVICE, O_RDWR), 130); }),
        std::vector<long>{0});
}

// Vectors 130 and 131 in turn, each linked by its own process.
TEST(SharedBoard, EachVectorArrivesAtTheProcessThatLinkedIt)
{
    std::vector<int> vectors;
    for (int i = 0; i < 128; ++i)
        vectors.insert(vectors.end(), {130, 131});
    load(interrupts(vectors));
    const std::vector<long> received = in_processes(2, [](int index, const Meet &) -> long {
        const int fd = open(VME_VBX_DEVICE, O_RDWR);
        const int handle = link(fd, 130 + index);
        return handle < 0 ? -2 : receive(fd, handle, 128);
    });
    EXPECT_EQ(received, (std::vector<long>{128, 128}));
}

// Two processes link, read and unlink the bridge over and over.
TEST(SharedBoard, PciHandlesAreUniqueAcrossProcesses)
{
    load("");
    const std::vector<long> failures = in_processes(2, [](int, const Meet &) -> long {
        const int fd = open(IO_VBX_DEVICE, O_RDWR);
        long failed = 0;
        for (int i = 0; i < 5000; ++i) {
            IO_PCILinkRecord l = {0x10e3, 0x0148, 1, 0};
            if (ioctl(fd, IO_REQ_PCI_LINK, &l) != 0) {
                ++failed;
                continue;
            }
            IO_PCIConfigRecord c = {l.handle, 0, 0, 0, 4};
            failed += ioctl(fd, IO_REQ_PCI_CONFIG_READ, &c) != 0 || c.data != 0x014810e3;
            failed += ioctl(fd, IO_REQ_PCI_UNLINK, &l.handle) != 0;
        }
        return failed;
    });
    EXPECT_EQ(failures, (std::vector<long>{0, 0}));
}

// show while another process takes the vectors: every text loads, and
// lists only vector 130.
TEST(SharedBoard, ShowDuringARunLoads)
{
    load(interrupts(std::vector<int>(256, 130)));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t taker = fork();
    if (taker == 0) {
        const int fd = open(VME_VBX_DEVICE, O_RDWR);
        const int handle = link(fd, 130);
        close(go[1]);
        char byte;
        (void)!read(go[0], &byte, 1);
        for (int i = 0; i < 256; ++i) {
            VME_IntWaitRecord w = {handle, 1, {}};
            (void)!ioctl(fd, VME_REQ_INT_WAIT, &w);
            usleep(200);
        }
        _exit(0);
    }
    close(go[1]);
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string shown = vbxsim_show();
        vbxsim::Description d;
        std::string error;
        if (!vbxsim::parse_description(shown, "shown.toml", d, error)) {
            ++refused;
            ADD_FAILURE() << error;
            continue;
        }
        for (uint32_t v : d.interrupts)
            if (v != 130)
                ADD_FAILURE() << "vector " << v;
    }
    waitpid(taker, nullptr, 0);
    EXPECT_EQ(refused, 0);
}

}  // namespace

// Two processes each clear their own write-1-to-clear flag of pcixstat
// 10 000 times through their mapping of the block, the bridge raising it
// again before each clear: a flag that is gone before its clear, or still
// there after it, was lost to the other process's store.
TEST(SharedBoard, StoresOfTwoProcessesToOneWordLoseNothing)
{
    load("[tsi148]\n0x044 = 0x00000000\n");
    constexpr uint32_t kPcixstat = 0x044;
    constexpr uint32_t kFlags[2] = {1u << 18, 1u << 19};
    constexpr int kRounds = 10000;
    const std::vector<long> lost = in_processes(2, [&](int index, const Meet &) -> long {
        const int fd = open(VME_VBX_DEVICE, O_RDWR);
        void *mapped = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (fd < 0 || mapped == MAP_FAILED)
            return -2;
        volatile uint32_t &word = static_cast<volatile uint32_t *>(mapped)[kPcixstat / 4];
        const uint32_t flag = kFlags[index];
        long count = 0;
        for (int i = 0; i < kRounds; ++i) {
            if (vbxsim_register_raise(kPcixstat, flag) != 0)
                return -3;
            count += (word & flag) == 0;
            word = flag;
            count += (word & flag) != 0;
        }
        return count;
    });
    EXPECT_EQ(lost, (std::vector<long>{0, 0}));
}
