// The histogram file "/tmp/ts_histo": when it is written, what it holds, and
// that a link another user left at that path is not written through.
// Each test process has a /tmp of its own where the machine allows it, so
// that suites running side by side never meet at that path.
#include "ts_fixture.h"

#include "private_tmp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace ts_test;

namespace {

const fs::path kHisto = "/tmp/ts_histo";

void histo_interval(std::uint64_t d)
{
    const std::uint64_t from = 5000000, to = from + d;
    tstamp a{0, static_cast<unsigned>(from), 0};
    tstamp b{static_cast<unsigned>(to >> 32), static_cast<unsigned>(to), 0};
    ASSERT_EQ(ts_histo(a, b), 0u);
}

// Temporary files the library may have left beside the histogram file.
std::vector<fs::path> leftovers()
{
    std::vector<fs::path> found;
    for (const fs::directory_entry &e : fs::directory_iterator("/tmp"))
        if (e.path().filename().string().rfind("ts_histo.", 0) == 0)
            found.push_back(e.path());
    return found;
}

// Keeps a histogram file of someone else's out of the way for the test.
class HistoFileTest : public TimeStampTest {
protected:
    static void SetUpTestSuite() { isolate_tmp("vbx-tests-ts_histo.lock"); }

    void SetUp() override
    {
        TimeStampTest::SetUp();
        backup_ = dir_ / "saved_ts_histo";
        std::error_code ec;
        if (fs::exists(fs::symlink_status(kHisto))) {
            fs::rename(kHisto, backup_, ec);  // /tmp and dir_ are one file system
            if (ec)
                GTEST_SKIP() << kHisto << " exists and cannot be moved aside: " << ec.message();
            saved_ = true;
        }
        open_at_2400();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(kHisto, ec);
        if (saved_)
            fs::rename(backup_, kHisto, ec);
        TimeStampTest::TearDown();
    }

    // Warm-up, then learning intervals 1000 to 6000 ticks (bin width 101).
    void learn()
    {
        for (int i = 0; i < 100000; ++i)
            histo_interval(0);
        histo_interval(1000);
        for (int i = 1; i < 999; ++i)
            histo_interval(3500);
        histo_interval(6000);
    }

    fs::path backup_;
    bool saved_ = false;
};

constexpr std::uint64_t kMin = 1000, kWidth = (6000 - 1000) / 50 + 1;

// Counts 3 underflows, 2 overflows and then n intervals spread over the
// bins in turn, starting with bin 0.
void count(int n)
{
    for (int i = 0; i < 3; ++i)
        histo_interval(kMin - 1 - i);
    for (int i = 0; i < 2; ++i)
        histo_interval(kMin + 50 * kWidth + i);
    for (int i = 0; i < n; ++i)
        histo_interval(kMin + (i % 50) * kWidth + (i % 7));
}

std::vector<std::string> histo_page(int underflow, const int (&bins)[50], int overflow)
{
    std::vector<std::string> lines = {"Underflow: " + std::to_string(underflow)};
    for (int i = 0; i < 50; ++i)
        lines.push_back(std::to_string(kMin + i * kWidth) + " " + std::to_string(bins[i]));
    lines.push_back("Overflow: " + std::to_string(overflow));
    return lines;
}

}  // namespace

TEST_F(HistoFileTest, FirstWrittenOnCall111001WithFiftyTwoLines)
{
    learn();      // calls 1 to 101 000
    count(9995);  // calls 101 001 to 111 000: 10 000 counted
    EXPECT_FALSE(fs::exists(fs::symlink_status(kHisto)));
    histo_interval(kMin);  // call 111 001
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(kHisto)));

    int bins[50];
    for (int i = 0; i < 50; ++i)
        bins[i] = i < 45 ? 200 : 199;  // 9995 = 199 * 50 + 45
    bins[0] += 1;
    const std::vector<std::string> page = read_lines(kHisto);
    EXPECT_EQ(page.size(), 52u);
    EXPECT_EQ(page, histo_page(3, bins, 2));
    EXPECT_EQ(vbx_ts::histogram.nts, 0u);
    EXPECT_TRUE(leftovers().empty());

    // Totals keep growing; the next write comes 10 001 calls later.
    fs::remove(kHisto);
    count(9995);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kHisto)));
    histo_interval(kMin);
    for (int i = 0; i < 50; ++i)
        bins[i] *= 2;
    EXPECT_EQ(read_lines(kHisto), histo_page(6, bins, 4));
}

TEST_F(HistoFileTest, FileGetsThePermissionsOfANewFile)
{
    const mode_t old_mask = umask(022);
    learn();
    count(9996);
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(lstat(kHisto.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Writing the file leaves the process's umask alone: a file another thread
// creates meanwhile gets the umask's mode, every time.
TEST_F(HistoFileTest, WritingLeavesTheUmaskOfOtherThreadsAlone)
{
    const mode_t old_mask = umask(022);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const std::string path = (dir_ / "histo").string();
        while (!done)
            ASSERT_EQ(vbx_ts::write_histogram(vbx_ts::histogram, path.c_str()), 0u);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    long files = 0, wrong = 0;
    while (std::chrono::steady_clock::now() < end) {
        const int fd = open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        close(fd);
        ++files;
        wrong += (st.st_mode & 0777) != 0644;
    }
    done = true;
    writer.join();
    umask(old_mask);
    EXPECT_EQ(wrong, 0) << "of " << files << " files";
}

// /tmp is everyone's: a link there of another user's may lead anywhere the
// program may write, and is not followed (where the test may give the
// link away). A link of the program's own user is followed.
TEST_F(HistoFileTest, ALinkOfAnotherUserInTmpIsNotFollowed)
{
    const fs::path target = dir_ / "precious";
    write_file(target, "keep me\n");
    fs::create_symlink(target, kHisto);
    constexpr uid_t kNobody = 65534;
    if (lchown(kHisto.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "cannot give the link to another user: " << std::strerror(errno);
    learn();
    count(9995);
    const tstamp a{0, 0, 0}, b{0, static_cast<unsigned>(kMin), 0};
    EXPECT_EQ(ts_histo(a, b), 0x508u);
    EXPECT_TRUE(fs::is_symlink(kHisto));
    EXPECT_EQ(read_lines(target), std::vector<std::string>{"keep me"});
    EXPECT_TRUE(leftovers().empty());

    fs::remove(kHisto);
    fs::create_symlink(target, kHisto);
    EXPECT_EQ(vbx_ts::write_histogram(vbx_ts::histogram, kHisto.c_str()), 0u);
    EXPECT_TRUE(fs::is_symlink(kHisto));
    EXPECT_EQ(read_lines(target).size(), 52u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(HistoFileTest, FailedWriteIsReportedAndNotRetried)
{
    fs::create_directory(kHisto);  // the new file cannot be renamed over a folder
    learn();
    count(9995);
    const tstamp a{0, 0, 0}, b{0, static_cast<unsigned>(kMin), 0};
    EXPECT_EQ(ts_histo(a, b), 0x508u);
    EXPECT_TRUE(fs::is_directory(kHisto));
    EXPECT_TRUE(fs::is_empty(kHisto));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(vbx_ts::histogram.nts, 10001u);

    // Counting goes on, but the period is missed: no later call writes.
    fs::remove(kHisto);
    count(20000);
    EXPECT_FALSE(fs::exists(fs::symlink_status(kHisto)));
    EXPECT_EQ(vbx_ts::histogram.underflow, 6u);
}
