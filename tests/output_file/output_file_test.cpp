// OutputFile: a regular file is replaced only by a complete text, a failed
// write leaves the old file and no temporary; devices, fifos and links to
// descriptors are written in place and never unlinked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "output_file.h"
#include "own_device.h"
#include "own_file_system.h"
#include "private_tmp.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

bool write_all(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens, writes and commits `text`; false (and the file given up) at the
// first step that fails.
bool write_output(vbx::OutputFile &out, const std::string &path, const std::string &text)
{
    if (!out.open(path.c_str()))
        return false;
    if (!write_all(out.fd(), text)) {
        out.abandon();
        return false;
    }
    return out.commit();
}

TEST(OutputFile, RegularFilesAreReplacedWholeKeepingModeAndLinks)
{
    TempDir dir("vbx-output");
    const std::string file = dir.path + "/board.json";
    const std::string link = dir.path + "/latest.json";
    write_file(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(symlink("board.json", link.c_str()), 0);

    vbx::OutputFile out;
    ASSERT_TRUE(out.open(file.c_str())) << out.error();
    ASSERT_TRUE(write_all(out.fd(), "new text"));
    EXPECT_EQ(read_file(file), "old") << "the old file stays until the new one is complete";
    ASSERT_TRUE(out.commit()) << out.error();
    EXPECT_EQ(read_file(file), "new text");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Through the link: the link stays a link, the file it names is replaced.
    EXPECT_TRUE(write_output(out, link, "through the link")) << out.error();
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(file), "through the link");

    // A new name, and one that a dangling link names.
    ASSERT_EQ(symlink("later.json", (dir.path + "/dangling.json").c_str()), 0);
    EXPECT_TRUE(write_output(out, dir.path + "/new.json", "first")) << out.error();
    EXPECT_TRUE(write_output(out, dir.path + "/dangling.json", "made")) << out.error();
    EXPECT_EQ(read_file(dir.path + "/new.json"), "first");
    EXPECT_EQ(read_file(dir.path + "/later.json"), "made");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"board.json", "latest.json", "new.json",
                                                        "dangling.json", "later.json"}));

    // Given up before the end, or never committed: nothing changes.
    ASSERT_TRUE(out.open(file.c_str()));
    ASSERT_TRUE(write_all(out.fd(), "half"));
    out.abandon();
    {
        vbx::OutputFile dropped;
        ASSERT_TRUE(dropped.open(file.c_str()));
        ASSERT_TRUE(write_all(dropped.fd(), "half"));
    }
    EXPECT_EQ(read_file(file), "through the link");
    EXPECT_EQ(entries(dir.path).size(), 5u);
}

// Root writing another user's file leaves it that user's, with its mode:
// that user can go on writing it.
TEST(OutputFile, TheReplacementKeepsTheOwner)
{
    TempDir dir("vbx-output");
    const std::string file = dir.path + "/board.json";
    write_file(file, "theirs");
    constexpr uid_t kNobody = 65534;
    if (chown(file.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "cannot give the file to another user";
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    vbx::OutputFile out;
    ASSERT_TRUE(write_output(out, file, "new")) << out.error();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(file), "new");
}

TEST(OutputFile, NamesThatCannotBeWrittenSayWhy)
{
    TempDir dir("vbx-output");
    vbx::OutputFile out;
    EXPECT_FALSE(out.open((dir.path + "/no/such/folder.json").c_str()));
    EXPECT_EQ(out.error(), dir.path + "/no/such/folder.json: cannot make a file beside it: "
                                      "No such file or directory");
    EXPECT_FALSE(out.open(dir.path.c_str()));
    EXPECT_EQ(out.error(), dir.path + ": Is a directory");
    ASSERT_EQ(symlink("loop", (dir.path + "/loop").c_str()), 0);
    EXPECT_FALSE(out.open((dir.path + "/loop").c_str()));
    EXPECT_EQ(out.error(), dir.path + "/loop: Too many levels of symbolic links");
    // The name of a descriptor that is not open (/dev/stdout, standard
    // output closed), for a file and for a log.
    const int fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string closed = "/dev/fd/" + std::to_string(fd);
    EXPECT_FALSE(out.open(closed.c_str()));
    EXPECT_EQ(out.error(), closed + ": Bad file descriptor");
    std::string error;
    EXPECT_LT(vbx::open_log(closed.c_str(), error), 0);
    EXPECT_EQ(error, closed + ": Bad file descriptor");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"loop"}));
}

// In a folder that everyone may write to and only owners delete from (such
// as /tmp), a link or fifo of another user's may have been planted for the
// program to write through: refused, as the kernel refuses it. Elsewhere,
// and when the link is the program's user's own, it is followed.
TEST(OutputFile, LinksAndFifosOfAnotherUserInASharedFolderAreRefused)
{
    TempDir dir("vbx-output");
    const std::string shared = dir.path + "/shared", plain = dir.path + "/plain";
    const std::string precious = dir.path + "/precious";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
    write_file(precious, "keep");
    constexpr uid_t kNobody = 65534;
    for (const std::string &link : {shared + "/theirs", shared + "/mine", plain + "/theirs"})
        ASSERT_EQ(symlink(precious.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo((shared + "/pipe").c_str(), 0666), 0);
    for (const std::string &name : {shared + "/theirs", plain + "/theirs", shared + "/pipe"}) {
        if (lchown(name.c_str(), kNobody, kNobody) != 0)
            GTEST_SKIP() << "cannot give " << name << " to another user";
    }

    // A reader on the fifo, so that a wrong open of it does not wait.
    const int reader = open((shared + "/pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    vbx::OutputFile out;
    for (const std::string &name : {shared + "/theirs", shared + "/pipe"}) {
        EXPECT_FALSE(out.open(name.c_str())) << name;
        EXPECT_EQ(out.error(), name + ": Permission denied");
        std::string error;
        const int log = vbx::open_log(name.c_str(), error);
        EXPECT_LT(log, 0) << name << ": a log written through it";
        if (log >= 0)
            close(log);
        EXPECT_EQ(error, name + ": Permission denied");
    }
    close(reader);
    EXPECT_EQ(read_file(precious), "keep");
    EXPECT_TRUE(write_output(out, shared + "/mine", "mine")) << out.error();
    EXPECT_EQ(read_file(precious), "mine");
    EXPECT_TRUE(write_output(out, plain + "/theirs", "plain")) << out.error();
    EXPECT_EQ(read_file(precious), "plain");
    EXPECT_EQ(entries(shared), (std::set<std::string>{"theirs", "mine", "pipe"}));
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"shared", "plain", "precious"}));
}

// Runs `body` on a thread of its own without the power to write past
// file permissions (CAP_DAC_OVERRIDE, which root has): capabilities are a
// thread's, so the rest of the test keeps them.
template <typename Body>
void without_override(Body body)
{
    std::thread([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        data[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
        body();
    }).join();
}

// A file its owner made read-only is not replaced though its folder may be
// written to: as open() would, the write is refused, the file stays and
// nothing is left beside it. A log is refused so too.
TEST(OutputFile, AReadOnlyFileIsRefused)
{
    TempDir dir("vbx-output");
    const std::string file = dir.path + "/board.json";
    const std::string link = dir.path + "/latest.json";
    write_file(file, "kept");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(symlink("board.json", link.c_str()), 0);
    without_override([&] {
        for (const std::string &name : {file, link}) {
            vbx::OutputFile out;
            EXPECT_FALSE(write_output(out, name, "new")) << name;
            EXPECT_EQ(out.error(), name + ": Permission denied");
            std::string error;
            const int log = vbx::open_log(name.c_str(), error);
            EXPECT_LT(log, 0) << name;
            if (log >= 0)
                close(log);
            EXPECT_EQ(error, name + ": Permission denied");
        }
    });
    EXPECT_EQ(read_file(file), "kept");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"board.json", "latest.json"}));
}

// A log is written where it is: a regular file (through a link) emptied
// and written, a new name made, a descriptor's file added to.
TEST(OutputFile, ALogIsWrittenWhereItIs)
{
    TempDir dir("vbx-output");
    const std::string file = dir.path + "/watch.log";
    const std::string link = dir.path + "/latest.log";
    write_file(file, "yesterday's lines");
    ASSERT_EQ(symlink("watch.log", link.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    std::string error;
    for (const std::string &name : {file, link}) {
        const int log = vbx::open_log(name.c_str(), error);
        ASSERT_GE(log, 0) << error;
        EXPECT_TRUE(write_all(log, "line\n"));
        close(log);
        EXPECT_EQ(read_file(file), "line\n") << name;
    }
    struct stat after {};
    ASSERT_EQ(lstat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, not one beside it";
    ASSERT_EQ(lstat(link.c_str(), &after), 0);
    EXPECT_TRUE(S_ISLNK(after.st_mode));

    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string descriptor = "/dev/fd/" + std::to_string(fd);
    const int log = vbx::open_log(descriptor.c_str(), error);
    ASSERT_GE(log, 0) << error;
    EXPECT_TRUE(write_all(log, "more\n"));
    close(log);
    close(fd);
    EXPECT_EQ(read_file(file), "line\nmore\n");

    EXPECT_LT(vbx::open_log((dir.path + "/no/such/folder.log").c_str(), error), 0);
    EXPECT_EQ(error, dir.path + "/no/such/folder.log: No such file or directory");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"watch.log", "latest.log"}));
}

// A folder on a full tmpfs of this test's own (skipped where the machine
// gives the process no mount namespace); unmounted at the end.
class FullFileSystem : public OwnFileSystem {
protected:
    void SetUp() override
    {
        mount("size=64k");
        if (IsSkipped())
            return;
        write_file(dir_.path + "/board.json", "old board");
        ASSERT_EQ(symlink("board.json", (dir_.path + "/latest.json").c_str()), 0);
    }
    const std::string big_ = std::string(256 << 10, 'x');  // four times the file system
};

TEST_F(FullFileSystem, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    const std::set<std::string> before = entries(dir_.path);
    for (const char *name : {"board.json", "latest.json", "new.json"}) {
        vbx::OutputFile out;
        EXPECT_FALSE(write_output(out, dir_.path + "/" + name, big_)) << name;
        EXPECT_EQ(read_file(dir_.path + "/board.json"), "old board") << name;
        EXPECT_EQ(entries(dir_.path), before) << name;
    }
}

TEST(OutputFileInPlace, DevicesFifosAndDescriptorsAreWrittenWhereTheyAre)
{
    struct stat st {};
    vbx::OutputFile out;
    TempDir devices("vbx-output");
    const std::string null = own_device(devices.path, MemoryDevice::kNull);
    const std::string full = own_device(devices.path, MemoryDevice::kFull);
    EXPECT_TRUE(write_output(out, null, "nothing")) << out.error();
    EXPECT_FALSE(write_output(out, full, "too much"));
    for (const std::string &device : {null, full}) {
        ASSERT_EQ(lstat(device.c_str(), &st), 0) << device;
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << device << ": the device stays";
    }

    TempDir dir("vbx-output");
    const std::string fifo = dir.path + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(fifo); });
    const bool written = write_output(out, fifo, "down the pipe");
    reader.join();
    EXPECT_TRUE(written) << out.error();
    EXPECT_EQ(received, "down the pipe");
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // /dev/stdout and /dev/fd/N name a descriptor: a regular file behind
    // it is added to where the descriptor is, not replaced.
    const std::string file = dir.path + "/log";
    write_file(file, "before\n");
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const std::string name = "/dev/fd/" + std::to_string(fd);
    ASSERT_TRUE(out.open(name.c_str())) << out.error();
    EXPECT_FALSE(out.replaces());
    ASSERT_TRUE(write_all(out.fd(), "after\n"));
    EXPECT_TRUE(out.commit()) << out.error();
    close(fd);
    EXPECT_EQ(read_file(file), "before\nafter\n");
    EXPECT_EQ(entries(dir.path), (std::set<std::string>{"pipe", "log"}));
}

}  // namespace
