// The vbxsim command: running a program, its command line and refusals,
// state shared between processes, the trace file and show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out, err;
};

std::string read_file(const fs::path &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class Command : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vbxsim-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string &name, const std::string &text = "")
    {
        std::ofstream(dir_ / name) << text;
        return dir_ / name;
    }

    // Start vbxsim with `args`; "PROBE" stands for the probe program. A
    // signal `ignored` is ignored by vbxsim's caller (as under nohup).
    pid_t start(std::vector<std::string> args, const fs::path &out, const fs::path &err,
                int ignored = 0)
    {
        args.insert(args.begin(), VBXSIM_COMMAND);
        std::vector<char *> argv;
        for (auto &a : args) {
            if (a == "PROBE")
                a = VBXSIM_PROBE;
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
                _exit(99);
            if (ignored)
                signal(ignored, SIG_IGN);
            execv(argv[0], argv.data());
            _exit(98);
        }
        return pid;
    }

    static int wait_for(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    Result run(std::vector<std::string> args, int ignored = 0)
    {
        fs::path out = dir_ / "out", err = dir_ / "err";
        int status = wait_for(start(std::move(args), out, err, ignored));
        return {status, read_file(out), read_file(err)};
    }

    fs::path dir_;
};

TEST_F(Command, RunsTheProgramAndEndsWithItsStatus)
{
    EXPECT_EQ(run({"PROBE", "exit", "7"}).status, 7);
    EXPECT_EQ(run({"--", "PROBE", "exit", "0"}).status, 0);
    Result r = run({"PROBE", "peek", "0x211"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0x24\n");  // the built-in default board
    r = run({"/nonexistent/program"});
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err, "vbxsim: cannot run /nonexistent/program: No such file or directory\n");
}

TEST_F(Command, WrongCommandLinesAreRefused)
{
    const struct {
        std::vector<std::string> args;
        const char *first_line;
    } cases[] = {
        {{"--bogus", "PROBE"}, "vbxsim: unknown option '--bogus'"},
        {{"--board"}, "vbxsim: --board needs a FILE"},
        {{"--trace", "t"}, "vbxsim: no PROGRAM to run"},
        {{"--state", "a", "--state=b", "PROBE"}, "vbxsim: option '--state' given twice"},
        {{"show"}, "vbxsim: show needs --state FILE"},
        {{"show", "--state", "s", "PROBE"}, "vbxsim: show takes only --state FILE"},
        {{"--trace-registers", "PROBE"}, "vbxsim: --trace-registers needs --trace FILE"},
        {{"--trace", "t", "--trace-registers", "--trace-registers", "PROBE"},
         "vbxsim: option '--trace-registers' given twice"},
        {{"show", "--state", "s", "--trace-registers"}, "vbxsim: show takes only --state FILE"},
    };
    for (const auto &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.first_line;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
        EXPECT_NE(r.err.find("usage: vbxsim"), std::string::npos);
    }
}

TEST_F(Command, RefusedDescriptionLeavesNoStateBehind)
{
    fs::path bad = file("bad.toml", "[ports]\n0x211 = 0x24\n0x10000 = 1\n");
    fs::path state = dir_ / "board.state";
    Result r = run({"--board", bad.string(), "--state", state.string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vbxsim: " + bad.string() + ":3: port 0x10000 is above 0xffff\n");
    std::vector<std::string> left;
    for (const auto &entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bad.toml", "err", "out"}));

    r = run({"--board", (dir_ / "none.toml").string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("none.toml: cannot read the board description"), std::string::npos);

    // A trace file that cannot be written stops the run before it starts.
    const std::string no_trace = (dir_ / "none" / "trace").string();
    r = run({"--trace", no_trace, "--state", state.string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "vbxsim: cannot write the trace " + no_trace + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(state));

    fs::path broken = file("broken.state", "not a board");
    r = run({"--state", broken.string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vbxsim: " + broken.string() + ": not a board state file of this vbxsim\n");
}

// A trace in a folder such as /tmp, under a name where another user left
// a link to someone's file: refused before the run, the file left alone.
TEST_F(Command, TraceThroughALinkAnotherUserPlantedIsRefused)
{
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path precious = file("precious", "keep\n");
    const fs::path planted = shared / "trace";
    fs::create_symlink(precious, planted);
    constexpr uid_t kNobody = 65534;
    if (lchown(planted.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "cannot give the link to another user";
    const Result r = run({"--trace", planted.string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "vbxsim: cannot write the trace " + planted.string() + ": Permission denied\n");
    EXPECT_EQ(read_file(precious), "keep\n");
}

// A state in a folder such as /tmp, through a link another user left
// there to a board of theirs: refused for a run and for show, while a
// link of this user's own beside it is followed.
TEST_F(Command, StateThroughALinkAnotherUserPlantedIsRefused)
{
    const fs::path theirs = dir_ / "theirs.state";
    ASSERT_EQ(run({"--state", theirs.string(), "PROBE", "exit", "0"}).status, 0);
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    const fs::path planted = shared / "x.state";
    fs::create_symlink(theirs, planted);
    constexpr uid_t kNobody = 65534;
    if (lchown(planted.c_str(), kNobody, kNobody) != 0 ||
        chown(theirs.c_str(), kNobody, kNobody) != 0)
        GTEST_SKIP() << "cannot give the link and its state to another user";
    const std::string refusal =
        "vbxsim: cannot open the board state " + planted.string() + ": Permission denied\n";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--state", planted.string(), "PROBE", "exit", "0"},
          std::vector<std::string>{"show", "--state", planted.string()}}) {
        SCOPED_TRACE(args[0]);
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, refusal);
        EXPECT_EQ(r.out, "");
    }
    const fs::path own = shared / "own.state";
    fs::create_symlink(theirs, own);
    const Result r = run({"--state", own.string(), "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Command, StateIsSharedBetweenProcessesAndRuns)
{
    std::string state = (dir_ / "board.state").string();
    fs::path board = file("b.toml", "[ports]\n0x300 = 0x11\n");
    ASSERT_EQ(run({"--board", board.string(), "--state", state, "PROBE", "exit", "0"}).status, 0);

    // An existing state with --board is ambiguous.
    Result r = run({"--board", board.string(), "--state", state, "PROBE", "exit", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is ambiguous"), std::string::npos) << r.err;

    // One process waits for a value that another, started later, writes.
    pid_t waiter =
        start({"--state", state, "PROBE", "wait", "0x300", "0x5a"}, dir_ / "wout", dir_ / "werr");
    EXPECT_EQ(run({"--state", state, "PROBE", "poke", "0x300", "0x5a"}).status, 0);
    EXPECT_EQ(wait_for(waiter), 0) << read_file(dir_ / "werr");

    // Runs started together on a new state file all get the one board.
    const std::string fresh = (dir_ / "fresh.state").string();
    std::vector<pid_t> runs;
    for (int i = 0; i < 8; ++i)
        runs.push_back(start({"--state", fresh, "PROBE", "peek", "0x211"},
                             dir_ / ("out" + std::to_string(i)),
                             dir_ / ("err" + std::to_string(i))));
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(wait_for(runs[i]), 0) << read_file(dir_ / ("err" + std::to_string(i)));
        EXPECT_EQ(read_file(dir_ / ("out" + std::to_string(i))), "0x24\n");
    }

    // A later run, and show, see the change.
    EXPECT_EQ(run({"--state", state, "PROBE", "peek", "0x300"}).out, "0x5a\n");
    r = run({"show", "--state", state});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[ports]\n0x300 = 0x5a\n\n[cmos]"), std::string::npos) << r.out;
}

TEST_F(Command, ShowPrintsADescriptionThatLoadsAsTheSameBoard)
{
    std::string state = (dir_ / "first.state").string(), again = (dir_ / "second.state").string();
    ASSERT_EQ(run({"--state", state, "PROBE", "poke", "0x301", "0x02"}).status, 0);
    Result shown = run({"show", "--state", state});
    ASSERT_EQ(shown.status, 0);
    fs::path description = file("shown.toml", shown.out);
    ASSERT_EQ(run({"--board", description.string(), "--state", again, "PROBE", "exit", "0"}).status,
              0);
    EXPECT_EQ(run({"show", "--state", again}).out, shown.out);
    EXPECT_NE(shown.out.find("0x301 = 0x02\n"), std::string::npos);
}

TEST_F(Command, TraceHasOneLinePerRequest)
{
    fs::path trace = dir_ / "trace";
    fs::path board = file("b.toml", "[ports]\n0x211 = 0x24\n[faults]\nport_read = [0x212]\n");
    ASSERT_EQ(run({"--board", board.string(), "--trace", trace.string(), "PROBE", "peek", "0x211"})
                  .status,
              0);
    Result r = run(
        {"--board", board.string(), "--trace", trace.string(), "PROBE", "poke", "0x211", "0x4"});
    ASSERT_EQ(r.status, 0);
    r = run({"--board", board.string(), "--trace", trace.string(), "PROBE", "peek", "0x212"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "peek: Input/output error\n");
    EXPECT_EQ(read_file(trace), "io open -> ok\n"
                                "io peek address=0x211 size=1 -> data=0x24\n"
                                "io close -> ok\n"
                                "io open -> ok\n"
                                "io poke address=0x211 size=1 data=0x4 -> ok\n"
                                "io close -> ok\n"
                                "io open -> ok\n"
                                "io peek address=0x212 size=1 -> errno=EIO\n");
}

TEST_F(Command, CpuinfoFromTheBoard)
{
    fs::path board = file("cpu.toml", "[cpu]\nmhz = \"2400.000\"\n");
    EXPECT_EQ(run({"--board", board.string(), "PROBE", "cpuinfo"}).out, "cpu MHz\t\t: 2400.000\n");
    board = file("cpu.toml", "[cpu]\nmissing = true\n");
    EXPECT_EQ(run({"--board", board.string(), "PROBE", "cpuinfo"}).out,
              "fopen: No such file or directory\n");
}

TEST_F(Command, HelpSaysWhatItIsAndWhereTheBoardsAre)
{
    Result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("vbxsim - a simulated VMEbus board", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--board FILE"), std::string::npos);
    EXPECT_NE(r.out.find("--trace-registers"), std::string::npos);
    EXPECT_NE(r.out.find(VBXSIM_BOARDS), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(VBXSIM_BOARDS) / "ve917.toml"));
}

// vbxsim serve: the proxy's socket inherited, one configuration write
// answered, the state left as the model holds it, and the end when the
// proxy closes its side.
TEST_F(Command, ServeAnswersTheProxyOnItsSocketUntilItCloses)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    const fs::path state = dir_ / "board.state";
    const pid_t pid =
        start({"serve", "--state", state.string(), "--qemu-fd", std::to_string(pair[1])},
              dir_ / "out", dir_ / "err");
    close(pair[1]);
    struct {
        int32_t command;
        uint32_t padding;
        uint64_t size;
        uint32_t address, value;
        int32_t length;
    } __attribute__((packed)) write{2, 0, 12, 0x10, 0xfe000000, 4};
    ASSERT_EQ(send(pair[0], &write, sizeof write, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof write));
    uint8_t reply[24] = {};
    EXPECT_EQ(recv(pair[0], reply, sizeof reply, MSG_WAITALL), 24);
    EXPECT_EQ(reply[0], 1);  // RET
    close(pair[0]);
    EXPECT_EQ(wait_for(pid), 0) << read_file(dir_ / "err");
    EXPECT_NE(run({"show", "--state", state.string()}).out.find("0x010 = 0xfe000004"),
              std::string::npos);
}

TEST_F(Command, ServeRefusesWhatIsNoProxySocket)
{
    const fs::path plain = file("plain");
    const int fd = open(plain.c_str(), O_RDONLY);  // inherited by vbxsim
    struct Case {
        std::vector<std::string> args;
        const char *says;
    };
    const Case cases[] = {
        {{"serve"}, "serve needs --qemu-fd N"},
        {{"serve", "--qemu-fd", "seven"}, "needs a descriptor number"},
        {{"serve", "--qemu-fd", std::to_string(fd)}, "is not an open stream socket"},
        {{"serve", "--qemu-fd", "999"}, "is not an open stream socket"},
    };
    for (const Case &c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    close(fd);
}

// vbxsim serve -- COMMAND: the command gets its end of the socket pair as
// "{fd}" and vbxsim ends with the command's status once it has closed it.
TEST_F(Command, ServeStartsTheCommandWithItsEndOfTheSocket)
{
    Result r = run({"serve", "--", "sh", "-c", "test -S /proc/self/fd/{fd} && exit 7; exit 1"});
    EXPECT_EQ(r.status, 7) << r.err;
    r = run({"serve", "--qemu-fd", "0", "--", "true"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not both"), std::string::npos) << r.err;
}

// A board, state or trace that vbxsim refuses is refused before COMMAND
// starts: no QEMU is left running without its device. A command started
// by mistake would leave its mark; the marks are looked for once every
// run is over and a command has had time to write one.
TEST_F(Command, ServeRefusesBeforeTheCommandStarts)
{
    const std::vector<std::vector<std::string>> refused = {
        {"--board", file("bad.toml", "[tsi148\n").string()},
        {"--board", (dir_ / "missing.toml").string()},
        {"--state", (dir_ / "no" / "such" / "board.state").string()},
        {"--trace", (dir_ / "no" / "such" / "trace").string()},
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        std::vector<std::string> args = refused[i];
        args.insert(args.begin(), "serve");
        const std::string mark = (dir_ / ("started-" + std::to_string(i))).string();
        args.insert(args.end(), {"--", "sh", "-c", "echo >" + mark});
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[1] << " " << args[2];
        EXPECT_NE(r.err.find("vbxsim: "), std::string::npos) << r.err;
    }
    usleep(300000);
    for (size_t i = 0; i < refused.size(); ++i)
        EXPECT_FALSE(fs::exists(dir_ / ("started-" + std::to_string(i))))
            << refused[i][0] << " " << refused[i][1];
}

// A serving process that refuses what the proxy sent (a command 99 here)
// ends, and COMMAND then reads the end of its socket: nothing else in
// vbxsim still holds the other end, which would leave QEMU waiting for a
// reply for ever.
TEST_F(Command, ServeClosesTheCommandsSocketWhenTheServingProcessEnds)
{
    const fs::path mark = dir_ / "read";
    const std::string command =
        "printf '\\143\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0' >&{fd}; "
        "timeout 10 cat <&{fd}; echo $? >" +
        mark.string();
    Result r = run({"serve", "--", "sh", "-c", command});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown command 99"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(mark), "0\n");  // 124: cat waited until timeout ended it
}

// vbxsim serve -- COMMAND holds the signals from before the command starts.
// A signal that came first (pending as vbxsim starts: its caller holds it
// back and starts vbxsim with it pending, which is what one that comes at
// once leaves) ends the run with no command started; had the command been
// started first, it would run its full time and leave its mark.
TEST_F(Command, ServeTakesASignalThatComesBeforeTheCommandStarts)
{
    const fs::path mark = dir_ / "started";
    const pid_t pid = fork();
    if (pid == 0) {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigprocmask(SIG_BLOCK, &term, nullptr);
        raise(SIGTERM);
        if (!freopen((dir_ / "err").c_str(), "w", stderr))
            _exit(99);
        const std::string script = "echo >" + mark.string() + "; exec sleep 5";
        execl(VBXSIM_COMMAND, VBXSIM_COMMAND, "serve", "--", "sh", "-c", script.c_str(), nullptr);
        _exit(98);
    }
    EXPECT_EQ(wait_for(pid), 128 + SIGTERM) << read_file(dir_ / "err");
    EXPECT_FALSE(fs::exists(mark));
}

// A signal sent to vbxsim at once, while it is still making the board,
// reaches the program or ends the run as it would end the program, and
// leaves no state behind: a private one, or the temporary file of a named
// one. A lost signal would let the program sleep its full time and exit 0.
TEST_F(Command, EarlySignalsLeaveNoFileAndAreNotLost)
{
    const fs::path tmp = dir_ / "tmp";
    fs::create_directory(tmp);
    const char *old_tmpdir = getenv("TMPDIR");
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string state = (tmp / "named.state").string();
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        for (int round = 0; round < 40; ++round) {
            std::vector<std::string> args = {"--", "sleep", "20"};
            if (round % 2)
                args.insert(args.begin(), {"--state", state});
            const pid_t pid = start(args, dir_ / "out", dir_ / "err");
            // Spread over the start: at once, while vbxsim makes the
            // board, after the program has started.
            usleep(static_cast<useconds_t>(250 * round));
            kill(pid, number);
            ASSERT_EQ(wait_for(pid), 128 + number) << strsignal(number) << " round " << round;
            std::vector<std::string> left;
            for (const auto &entry : fs::directory_iterator(tmp))
                if (entry.path() != state)
                    left.push_back(entry.path().filename().string());
            ASSERT_TRUE(left.empty()) << strsignal(number) << " left " << left.front();
            fs::remove(state);
        }
    }
    // Not even a vbxsim killed outright leaves its private state.
    EXPECT_EQ(run({"sh", "-c", "kill -KILL $PPID"}).status, 128 + SIGKILL);
    EXPECT_TRUE(fs::is_empty(tmp));
    if (old_tmpdir)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// A hang-up the caller ignores (nohup vbxsim -- PROGRAM) stays ignored by
// vbxsim and by the program; otherwise it is passed on and ends the program.
TEST_F(Command, IgnoredSignalsStayIgnored)
{
    const std::vector<std::string> hang_up_and_look = {
        "sh", "-c", "kill -HUP $PPID; grep SigIgn /proc/self/status"};
    Result r = run(hang_up_and_look, SIGHUP);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string mask = r.out.substr(r.out.find_last_of(" \t") + 1);
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & 1, 1U) << r.out;  // bit 0 is SIGHUP

    // Passed on, it ends the program (which waits for it at most 20 s).
    EXPECT_EQ(run({"sh", "-c", "kill -HUP $PPID; exec sleep 20"}).status, 128 + SIGHUP);
}

}  // namespace
