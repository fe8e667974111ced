/*
 * Runs a command as a child process behind three pipes, under one deadline, and builds simulated
 * boards on top of that. A board composes a vbxsim command line over files in its temporary
 * folder, and the running program takes it from there. Input is queued and moved in poll rounds
 * that also collect both outputs, so neither side blocks on a full pipe. Finishing sends the
 * queue, closes standard input, drains the outputs and reaps the child, in that order. Register
 * and port values come from running `vbxsim show` and parsing its text.
 */
#include "simulated_board.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// The macros come from the build. The extern declarations in the header give these constants
// external linkage; a const at namespace scope would otherwise be local to this file.
const char *const kVbxsim = VBX_VBXSIM_PATH;
const char *const kBusprobe = VBX_BUSPROBE_PATH;

namespace {

// The steady clock does not jump when the system time is set, so deadlines hold.
long long now_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The -1 left behind makes a second call harmless and tells the loops below that this stream has
// ended.
void close_fd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// The value of `key` in `[section]` of a description.
std::optional<unsigned long long> listed_value(const std::string &description,
                                               const std::string &section, unsigned key)
{
    // An absent key gives nullopt and not 0, so that each caller can choose its own default.
    const std::map<unsigned, unsigned long long> listed = section_entries(description, section);
    const auto found = listed.find(key);
    if (found == listed.end())
        return std::nullopt;
    return found->second;
}

}  // namespace

size_t count_of(const std::string &text, const std::string &what)
{
    size_t count = 0;
    // Stepping by one character finds "aa" twice in "aaa". An empty `what` matches at every
    // position, the end included: 4 times in "abc".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

bool sanitizer_spoke(const std::string &err)
{
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error") != std::string::npos;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<unsigned, unsigned long long> section_entries(const std::string &description,
                                                       const std::string &section)
{
    // A header must start its line and match whole. "0x268 = 0x10" inside the section stores 0x10
    // under 0x268; an indented entry does not match, and a repeated key keeps its last value.
    std::map<unsigned, unsigned long long> found;
    std::istringstream in(description);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        unsigned key = 0;
        unsigned long long value = 0;
        if (inside && std::sscanf(line.c_str(), "0x%x = 0x%llx", &key, &value) == 2)
            found[key] = value;
    }
    return found;
}

RunningProgram::RunningProgram(const std::vector<std::string> &command, int timeout_seconds,
                               const Redirections &redirections)
{
    ::signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the test
    // The time runs from construction and covers the whole life of the program, pauses between
    // calls included.
    deadline_ms_ = now_ms() + 1000LL * timeout_seconds;
    int in[2], out[2], err[2];
    // Close-on-exec keeps the program from inheriting the test's pipe ends: holding the write end
    // of its own standard input, it would never see end of file. The dup2 copies below do not
    // carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        run_.err = std::string("harness: pipe: ") + std::strerror(errno);
        return;
    }
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0,
                0);  // its own group: signals and a forced stop reach vbxsim and the program only
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Applied after the pipes are in place, so a redirection replaces its pipe. A file must
        // already exist, as O_CREAT is not given; one that cannot be opened ends the child with
        // 126.
        for (const auto &[fd, path] : redirections) {
            const int file =
                path.empty()
                    ? -1
                    : open(path.c_str(), (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (!path.empty() && (file < 0 || dup2(file, fd) != fd))
                _exit(126);
            close(path.empty() ? fd : file);
        }
        std::vector<char *> argv;
        for (const std::string &arg : command)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH, so the first word must be a path. A failed start shows up as
        // status 127.
        execv(argv[0], argv.data());
        std::fprintf(stderr, "harness: cannot run %s: %s\n", argv[0], std::strerror(errno));
        _exit(127);
    }
    // Done on both sides of the fork: whichever runs first, the group exists before signal() or
    // stop() addresses it.
    if (pid_ > 0)
        setpgid(pid_, pid_);
    // While the test held these ends open, reading the outputs would never reach end of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // The pipe of a redirected descriptor has nobody at the program's end.
    int *const pipe_end[] = {&in_, &out_, &err_};
    // The descriptor number is the index here, so keys other than 0, 1 and 2 are not allowed.
    for (const auto &redirection : redirections)
        close_fd(*pipe_end[redirection.first]);
    // A blocking write could wait for a program that is itself waiting for the test to empty its
    // output pipe.
    fcntl(in_, F_SETFL, O_NONBLOCK);
}

RunningProgram::RunningProgram(RunningProgram &&other) noexcept
    : pid_(other.pid_), in_(other.in_), out_(other.out_), err_(other.err_),
      pending_(std::move(other.pending_)), run_(std::move(other.run_)),
      deadline_ms_(other.deadline_ms_)
{
    // The emptied object must neither kill the program nor close the descriptors in its
    // destructor.
    other.pid_ = -1;
    other.in_ = other.out_ = other.err_ = -1;
}

RunningProgram::~RunningProgram()
{
    // Reached when a test leaves early without finish(): the program does not outlive the object.
    if (pid_ > 0)
        stop();
    close_fd(in_);
    close_fd(out_);
    close_fd(err_);
}

void RunningProgram::send(const std::string &text)
{
    pending_ += text;
    pump(0);
}

// One round: write what is pending, take what the program printed.
void RunningProgram::pump(int timeout_ms)
{
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {-1, POLLOUT, 0}};
    // Standard input is polled only with text waiting; an idle pipe is nearly always writable and
    // would turn the waiting loops into busy ones. poll ignores entries of -1.
    if (in_ >= 0 && !pending_.empty())
        fds[2].fd = in_;
    if (poll(fds, 3, timeout_ms) <= 0)
        return;
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
        // The pipe may take just a part; the rest stays queued for the next round, as does
        // everything on EAGAIN.
        const ssize_t n = write(in_, pending_.data(), pending_.size());
        if (n > 0)
            pending_.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno == EPIPE)
            pending_.clear();  // the program stopped reading
    }
    int *fd_of[2] = {&out_, &err_};
    std::string *text_of[2] = {&run_.out, &run_.err};
    for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char chunk[4096];
        const ssize_t n = read(*fd_of[i], chunk, sizeof chunk);
        if (n > 0)
            text_of[i]->append(chunk, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            close_fd(*fd_of[i]);
    }
}

bool RunningProgram::wait_for(const std::string &text, int times)
{
    // Earlier output counts too, so waiting for a second prompt needs `times` = 2. The text is
    // checked before the end of output, so a last line still counts.
    while (count_of(run_.out, text) < static_cast<size_t>(times)) {
        if (out_ < 0 || now_ms() > deadline_ms_)
            return false;
        pump(50);
    }
    return true;
}

void RunningProgram::signal(int number)
{
    // The minus sign addresses the whole group. Without the check, a pid_ of -1 would send the
    // signal to process 1.
    if (pid_ > 0)
        kill(-pid_, number);
}

void RunningProgram::stop()
{
    // Needs a pid_ above 0. SIGKILL cannot be caught, so the wait that follows does not depend on
    // the program.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    run_.status = -1;
    run_.err += "harness: the program ran too long and was stopped\n";
}

RunResult RunningProgram::finish()
{
    while (in_ >= 0 && !pending_.empty() && (out_ >= 0 || err_ >= 0) && now_ms() <= deadline_ms_)
        pump(50);
    close_fd(in_);
    while ((out_ >= 0 || err_ >= 0) && now_ms() <= deadline_ms_)
        pump(50);
    if (pid_ > 0) {
        int status = 0;
        pid_t done = 0;
        // A program can close its outputs and still run, so the wait is polled every 10 ms to keep
        // to the deadline.
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && now_ms() <= deadline_ms_)
            usleep(10000);
        if (done == pid_) {
            pid_ = -1;
            // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
            run_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        } else {
            stop();
        }
    }
    close_fd(out_);
    close_fd(err_);
    return std::move(run_);
}

SimulatedBoard::SimulatedBoard() = default;

SimulatedBoard::SimulatedBoard(const std::string &description) : SimulatedBoard()
{
    board_file_ = dir_.path + "/board.toml";
    // The temporary stream closes at the end of the statement, so the text is on disk before a run
    // reads it.
    std::ofstream(board_file_) << description;
}

SimulatedBoard SimulatedBoard::file(const std::string &path)
{
    SimulatedBoard board;
    board.board_file_ = path;
    return board;
}

SimulatedBoard::SimulatedBoard(SimulatedBoard &&other) noexcept
    : timeout_seconds(other.timeout_seconds), trace_registers(other.trace_registers),
      dir_(std::move(other.dir_)), board_file_(std::move(other.board_file_))
{
}

SimulatedBoard::~SimulatedBoard() = default;

std::vector<std::string> SimulatedBoard::command_for(const std::vector<std::string> &program) const
{
    const std::string state = state_path();
    std::vector<std::string> command = {kVbxsim};
    // The first run creates the state from the description; later runs
    // use the state as it is.
    if (!board_file_.empty() && !std::filesystem::exists(state))
        command.insert(command.end(), {"--board", board_file_});
    command.insert(command.end(), {"--state", state, "--trace", dir_.path + "/trace"});
    if (trace_registers)
        command.push_back("--trace-registers");
    command.push_back("--");
    // Words that go before the program under vbxsim, such as a valgrind
    // command line (scripts/valgrind); the program then runs inside it.
    if (const char *wrapper = std::getenv("VBX_TEST_WRAPPER")) {
        // Split at white space alone; quotes have no effect, so no word can contain a blank.
        std::istringstream words(wrapper);
        for (std::string word; words >> word;)
            command.push_back(word);
    }
    command.insert(command.end(), program.begin(), program.end());
    return command;
}

RunningProgram SimulatedBoard::start(const std::vector<std::string> &program,
                                     const Redirections &redirections)
{
    return RunningProgram(command_for(program), timeout_seconds, redirections);
}

RunResult SimulatedBoard::run(const std::string &input, const std::vector<std::string> &program)
{
    RunningProgram running = start(program);
    running.send(input);
    return running.finish();
}

std::string SimulatedBoard::show() const
{
    const std::string state = state_path();
    if (!std::filesystem::exists(state))
        return "";
    // Started without the trace option and the wrapper, so looking at the board adds nothing to
    // trace().
    RunningProgram show({kVbxsim, "show", "--state", state}, timeout_seconds);
    const RunResult run = show.finish();
    if (run.status != 0) {
        std::fprintf(stderr, "harness: vbxsim show failed (%d): %s", run.status, run.err.c_str());
        return "";
    }
    return run.out;
}

uint32_t SimulatedBoard::reg(uint32_t offset) const
{
    // Each call runs vbxsim anew. A 0 also comes back before the first run, when show() is empty.
    return static_cast<uint32_t>(listed_value(show(), "tsi148", offset).value_or(0));
}

uint8_t SimulatedBoard::port(uint32_t port) const
{
    return static_cast<uint8_t>(listed_value(show(), "ports", port).value_or(0xFF));
}

std::string SimulatedBoard::trace() const
{
    return read_file(dir_.path + "/trace");
}

std::string SimulatedBoard::state_path() const
{
    return dir_.path + "/board.state";
}
