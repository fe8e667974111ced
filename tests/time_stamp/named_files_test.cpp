// The dump file of ts_save and the histogram file, whatever their name
// names: a regular file is replaced only by a complete text and left as it
// was when the write fails (a full file system); devices, fifos and names
// of descriptors are written in place and never unlinked; a failed save
// keeps its records for the next one.
#include "ts_fixture.h"

#include "own_device.h"
#include "own_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>

using namespace ts_test;
using vbx_ts::record_set;

namespace {

constexpr int kSet = 4;

std::set<std::string> entries(const fs::path &dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

std::string read_all(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The two writers of the library, each with the page it must write.
struct Writer {
    const char *name;
    std::function<unsigned int(const std::string &path)> write;
    std::function<std::vector<std::string>()> page;
};

// Set kSet full with records 1, 2 and 3 on a 2400 MHz clock.
void fill_set()
{
    ASSERT_EQ(ts_open(3, kSet), 0u);
    ASSERT_EQ(ts_start(kSet), 0u);
    for (unsigned int data = 1; data <= 3; ++data)
        ASSERT_EQ(ts_record(kSet, data), 0u);
}

std::vector<std::string> dump_page()
{
    std::vector<std::string> lines = {"5.587935e-01", "2.400000e+09"};
    const vbx_ts::RecordSet &s = record_set(kSet);
    for (int i = 0; i < 3; ++i) {
        const tstamp &r = s.buffer[i];
        lines.push_back(std::to_string(r.high) + " " + std::to_string(r.low) + " " +
                        std::to_string(r.data));
    }
    return lines;
}

// A histogram with 3 underflows, bin i holding i, 2 overflows, bins from
// 1000 ticks 101 wide.
vbx_ts::Histogram sample_histogram()
{
    vbx_ts::Histogram h;
    h.first = false;
    h.tlmin = 1000;
    h.binwidth = 101;
    for (int i = 0; i < vbx_ts::kHistoBins; ++i)
        h.histo[i] = static_cast<std::uint32_t>(i);
    h.underflow = 3;
    h.overflow = 2;
    return h;
}

std::vector<std::string> histogram_page()
{
    std::vector<std::string> lines = {"Underflow: 3"};
    for (int i = 0; i < 50; ++i)
        lines.push_back(std::to_string(1000 + 101 * i) + " " + std::to_string(i));
    lines.push_back("Overflow: 2");
    return lines;
}

const Writer kWriters[] = {
    {"ts_save", [](const std::string &path) { return ts_save(kSet, path.c_str()); }, dump_page},
    {"histogram",
     [](const std::string &path) {
         return vbx_ts::write_histogram(sample_histogram(), path.c_str());
     },
     histogram_page},
};

class NamedFileTest : public TimeStampTest {
protected:
    void SetUp() override
    {
        TimeStampTest::SetUp();
        open_at_2400();
    }
};

}  // namespace

TEST_F(NamedFileTest, RegularFileIsReplacedKeepingItsModeAndTheLinkToIt)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const fs::path dir = dir_ / w.name;
        fs::create_directory(dir);
        const fs::path file = dir / "out", link = dir / "latest";
        for (const fs::path &name : {file, link}) {
            SCOPED_TRACE(name.filename().string());
            write_file(file, "old\n");
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
            fs::remove(link);
            fs::create_symlink("out", link);
            fill_set();
            ASSERT_EQ(w.write(name), 0u);
            EXPECT_EQ(read_lines(file), w.page());
            EXPECT_TRUE(fs::is_symlink(link));
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            EXPECT_EQ(entries(dir), (std::set<std::string>{"out", "latest"}));
        }
    }
}

TEST_F(NamedFileTest, DevicesFifosAndDescriptorsAreWrittenInPlace)
{
    for (const Writer &w : kWriters) {
        SCOPED_TRACE(w.name);
        const fs::path dir = dir_ / w.name;
        fs::create_directory(dir);
        const std::string null = own_device(dir, MemoryDevice::kNull);
        const std::string full = own_device(dir, MemoryDevice::kFull);
        fill_set();
        EXPECT_EQ(w.write(null), 0u);
        EXPECT_EQ(w.write(full), 0x508u);
        for (const std::string &device : {null, full})
            EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device))) << device;
        fs::remove(dir / "null");
        fs::remove(dir / "full");

        const fs::path fifo = dir / "pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opened for reading first, so that the write does not wait for a
        // reader; the page fits in the pipe's buffer.
        const int reading = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reading, 0);
        fill_set();
        EXPECT_EQ(w.write(fifo), 0u);
        EXPECT_EQ(lines_of(read_all(reading)), w.page());
        close(reading);
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));

        // What /dev/stdout leads to: the descriptor's file is added to.
        const fs::path log = dir / "log";
        write_file(log, "before\n");
        const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fill_set();
        EXPECT_EQ(w.write("/dev/fd/" + std::to_string(fd)), 0u);
        close(fd);
        std::vector<std::string> expected = {"before"};
        for (const std::string &line : w.page())
            expected.push_back(line);
        EXPECT_EQ(read_lines(log), expected);
        EXPECT_EQ(entries(dir), (std::set<std::string>{"pipe", "log"}));
    }
}

// A folder on a tmpfs of this test's own, filled up but for the old file.
class FullFileSystem : public NamedFileTest {
protected:
    void SetUp() override
    {
        NamedFileTest::SetUp();
        if (!mount_private_tmpfs(full_.path.c_str(), "size=64k"))
            GTEST_SKIP() << "no mount namespace of this process's own here";
        mounted_ = true;
        write_file(dir() / "out", "old\n");
        fs::create_symlink("out", dir() / "latest");
        write_file(dir() / "filler", std::string(64 << 10, 'x'));
        struct statvfs v {};
        ASSERT_EQ(statvfs(full_.path.c_str(), &v), 0);
        ASSERT_EQ(v.f_bavail, 0u) << "the file system is not full";
    }
    void TearDown() override
    {
        if (mounted_) {
            EXPECT_EQ(umount2(full_.path.c_str(), MNT_DETACH), 0);
        }
        NamedFileTest::TearDown();
    }
    fs::path dir() const { return full_.path; }

    TempDir full_{"ts_full"};
    bool mounted_ = false;
};

TEST_F(FullFileSystem, AFailedWriteLeavesTheOldFileAndNothingElse)
{
    const std::set<std::string> before = entries(dir());
    for (const Writer &w : kWriters) {
        for (const char *name : {"out", "latest", "new"}) {
            SCOPED_TRACE(std::string(w.name) + " to " + name);
            fill_set();
            EXPECT_EQ(w.write(dir() / name), 0x508u);
            EXPECT_EQ(read_lines(dir() / "out"), std::vector<std::string>{"old"});
            EXPECT_EQ(entries(dir()), before);
        }
    }
}

TEST_F(FullFileSystem, AFailedSaveKeepsTheRecordsForTheNextOne)
{
    fill_set();
    const std::vector<std::string> page = dump_page();
    ASSERT_EQ(ts_save(kSet, (dir() / "out").c_str()), 0x508u);
    EXPECT_EQ(record_set(kSet).num, 3);

    fs::remove(dir() / "filler");
    ASSERT_EQ(ts_save(kSet, (dir() / "out").c_str()), 0u);
    EXPECT_EQ(read_lines(dir() / "out"), page);
    EXPECT_EQ(record_set(kSet).num, 0);
}
