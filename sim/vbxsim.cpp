// vbxsim: run a program on a simulated board, or show a board's state.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "board.h"
#include "description.h"
#include "help_version.h"
#include "printable.h"
#include "output_file.h"
#include "session.h"
#include "show.h"
#include "state_file.h"

namespace fs = std::filesystem;
using namespace vbxsim;

namespace {

constexpr int kUsageError = 2;  // wrong command line, refused description or state

const char kUsage[] =
    "usage: vbxsim [--board FILE] [--state FILE] [--trace FILE [--trace-registers]] [--]\n"
    "              PROGRAM [ARG...]\n"
    "       vbxsim serve [--board FILE] [--state FILE] [--trace FILE [--trace-registers]]\n"
    "              (--qemu-fd N | [--] COMMAND [ARG...])\n"
    "       vbxsim show --state FILE\n"
    "       vbxsim --help | --version\n";

fs::path own_directory()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path(".") : exe.parent_path();
}

// Where the example boards are: installed beside the program, or in the
// source tree this program was built from.
std::string boards_directory()
{
    fs::path installed = own_directory() / ".." / VBXSIM_INSTALL_DATADIR / "boards";
    std::error_code ec;
    if (fs::is_directory(installed, ec))
        return fs::weakly_canonical(installed, ec).string();
    return VBXSIM_SOURCE_BOARDS;
}

void help()
{
    std::printf("vbxsim - a simulated VMEbus board (Tsi148 bridge) for the board tool set\n\n%s\n"
                "Runs PROGRAM with the simulated drivers preloaded: /dev/io_vbx (ports, CMOS,\n"
                "PCI configuration, physical memory), /dev/vme_vbx and /dev/pbuf_vbx, on one\n"
                "simulated board. vbxsim exits with the program's exit status.\n\n"
                "  --board FILE   board description (TOML) to start from; without it the\n"
                "                 built-in default board, a VE917 with a revision-1 bridge\n"
                "  --state FILE   keep the board's state in FILE, so that several runs see\n"
                "                 one board: a missing FILE is created from the description,\n"
                "                 an existing one is used as it is (then --board is refused).\n"
                "                 Without --state the board lasts for this run only.\n"
                "  --trace FILE   append one line per driver request to FILE\n"
                "  --trace-registers\n"
                "                 with --trace: also one line per store the program makes to\n"
                "                 the bridge's register block, with the value it stored and\n"
                "                 the value the register holds after it\n"
                "  serve --qemu-fd N\n"
                "                 serve the board to a QEMU guest as a PCI device: N is the\n"
                "                 connected stream socket of QEMU's proxy device\n"
                "                 (-device x-pci-proxy-dev,fd=...), inherited by vbxsim.\n"
                "                 Configuration space and BAR0 are the bridge's; a second\n"
                "                 BAR of 16 MiB at offset 0x18 is the aperture in which the\n"
                "                 outbound windows answer. Ends when QEMU closes the socket.\n"
                "                 The board options are those of a program run.\n"
                "  serve [--] COMMAND [ARG...]\n"
                "                 the same, starting COMMAND (QEMU) with one end of a new\n"
                "                 socket pair: \"{fd}\" in its arguments stands for its\n"
                "                 descriptor (fd={fd}); ends with COMMAND's exit status.\n"
                "  show --state FILE\n"
                "                 print the board's present state as a board description\n"
                "  --help         this text\n"
                "  --version      the version of the tool set\n\n"
                "Example boards (ve917.toml is the default board, vo717.toml a VO717):\n"
                "  %s\n\n"
                "Exit status: the program's (128 + N when signal N ended it); 2 for a wrong\n"
                "command line, a refused description or state file, or a trace file that\n"
                "cannot be written; 127 when the program cannot be started.\n",
                kUsage, boards_directory().c_str());
}

[[noreturn]] void usage_error(const std::string &what)
{
    std::fprintf(stderr, "vbxsim: %s\n%sTry 'vbxsim --help' for more.\n",
                 vbx::printable(what).c_str(), kUsage);
    std::exit(kUsageError);
}

[[noreturn]] void refuse(const std::string &what)
{
    std::fprintf(stderr, "vbxsim: %s\n", vbx::printable(what).c_str());
    std::exit(kUsageError);
}

struct Options {
    std::string board, state, trace;
    bool trace_registers = false;
    std::vector<char *> program;  // PROGRAM ARG..., null-terminated
};

// The value of an option given as "--name VALUE" or "--name=VALUE".
bool option_value(const std::string &name, int argc, char **argv, int &i, std::string &value)
{
    std::string arg = argv[i];
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
    } else if (arg == name) {
        if (i + 1 >= argc)
            usage_error(name + " needs a FILE");
        value = argv[++i];
    } else {
        return false;
    }
    if (value.empty())
        usage_error(name + " needs a FILE");
    return true;
}

Options parse(int argc, char **argv, int first)
{
    Options o;
    int i = first;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.size() < 2 || arg[0] != '-')
            break;
        if (arg == "--trace-registers") {
            if (o.trace_registers)
                usage_error("option '--trace-registers' given twice");
            o.trace_registers = true;
            continue;
        }
        std::string *target = option_value("--board", argc, argv, i, value)   ? &o.board
                              : option_value("--state", argc, argv, i, value) ? &o.state
                              : option_value("--trace", argc, argv, i, value) ? &o.trace
                                                                              : nullptr;
        if (!target)
            usage_error("unknown option '" + arg + "'");
        if (!target->empty())
            usage_error("option '" + arg.substr(0, arg.find('=')) + "' given twice");
        *target = value;
    }
    for (; i < argc; ++i)
        o.program.push_back(argv[i]);
    o.program.push_back(nullptr);
    return o;
}

// Attaches to the state file `path`, unless it is reached through a link
// another user left in a folder such as /tmp: their board is not taken
// for this user's, as output files are not written through such a link.
bool attach_state(const std::string &path, std::string &error, Access access)
{
    if (vbx::planted_on_the_way(path)) {
        error = "cannot open the board state " + path + ": " + std::strerror(EACCES);
        return false;
    }
    return attach_board(path, error, access);
}

int show(int argc, char **argv)
{
    Options o = parse(argc, argv, 2);
    if (o.state.empty())
        usage_error("show needs --state FILE");
    if (!o.board.empty() || !o.trace.empty() || o.trace_registers || o.program.size() > 1)
        usage_error("show takes only --state FILE");
    std::string error;
    if (!attach_state(o.state, error, Access::kReadOnly))
        refuse(error);
    if (std::fputs(show_board(*board()).c_str(), stdout) == EOF || std::fflush(stdout) != 0)
        refuse(std::string("standard output: ") + std::strerror(errno));
    return 0;
}

Description description_of(const Options &o)
{
    Description d;
    std::string error;
    bool ok = o.board.empty() ? parse_description(kDefaultBoardText, kDefaultBoardName, d, error)
                              : load_description_file(o.board, d, error);
    if (!ok)
        refuse(error);
    return d;
}

// In the build tree the simulator library lies beside this program; an
// installed vbxsim finds it, and the stand-ins, under LIBDIR.
bool in_build_tree()
{
    std::error_code ec;
    return fs::exists(own_directory() / VBXSIM_LIBRARY, ec);
}

std::string preload_list()
{
    std::string library;
    if (const char *given = getenv("VBXSIM_LIBRARY"); given && *given)
        library = given;
    else if (in_build_tree())
        library = (own_directory() / VBXSIM_LIBRARY).string();
    else
        library = (own_directory() / ".." / VBXSIM_INSTALL_LIBDIR / VBXSIM_LIBRARY).string();
    // A sanitizer runtime must come before every other preloaded library.
    std::string list = std::string(VBXSIM_SANITIZER_RUNTIME);
    list += (list.empty() ? "" : ":") + library;
    if (const char *old = getenv("LD_PRELOAD"); old && *old)
        list += std::string(":") + old;
    return list;
}

// The stand-ins of the outside libraries speak the simulated drivers'
// protocols; they are installed in a private folder, so that on a board the
// programs find the board's own libraries. Only the programs that vbxsim
// starts get them, ahead of the search path they had.
std::string library_path()
{
    std::string stand_ins;
    if (in_build_tree()) {
        stand_ins = VBXSIM_BUILD_STAND_INS;
    } else {
        fs::path installed = own_directory() / ".." / VBXSIM_INSTALL_STAND_INS;
        std::error_code ec;
        if (fs::is_directory(installed, ec))
            stand_ins = fs::weakly_canonical(installed, ec).string();
    }
    const char *old = getenv("LD_LIBRARY_PATH");
    if (stand_ins.empty())
        return old ? old : "";
    // An empty entry would stand for the current folder.
    return old && *old ? stand_ins + ":" + old : stand_ins;
}

std::string absolute(const std::string &path)
{
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return ec ? path : p.string();
}

// An existing state file is used as it is; a description beside it is ambiguous.
void attach_existing(const Options &o, const std::string &state)
{
    if (!o.board.empty())
        refuse("--board " + o.board + " with the existing state " + o.state +
               " is ambiguous: the state file already holds a board (remove it to start afresh)");
    std::string error;
    if (!attach_state(state, error, Access::kReadWrite))
        refuse(error);
}

// Signals that would end vbxsim and leave the program running on, and its
// private state behind: they go to the program, and vbxsim ends as the
// program does. One the terminal sent (its interrupt and quit keys, a
// hang-up) reached the program already, as it sits in the same process
// group, and is not sent twice. One the caller ignores (nohup) stays
// ignored, by vbxsim and by the program.
//
// They are blocked from the start of a run until the program's id is
// known, so that none comes between making the state and removing it,
// and none is lost before there is a program to pass it to.
constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_command = 0;  // serve's COMMAND, which must not outlive it

void forward(int number, siginfo_t *info, void *)
{
    if (g_child > 0 && info->si_code != SI_KERNEL)
        kill(g_child, number);
    if (g_command > 0 && info->si_code != SI_KERNEL)
        kill(g_command, number);
}

struct CallerSignals {
    sigset_t mask;                                   // the caller's signal mask
    struct sigaction action[std::size(kForwarded)];  // the caller's actions
};

// Block the forwarded signals and install the forwarding handler for those
// the caller does not ignore; what the caller had is returned for the program.
CallerSignals take_signals()
{
    CallerSignals caller{};
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (int number : kForwarded)
        sigaddset(&forwarded, number);
    sigprocmask(SIG_BLOCK, &forwarded, &caller.mask);
    struct sigaction action {};
    action.sa_sigaction = forward;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kForwarded); ++i) {
        sigaction(kForwarded[i], nullptr, &caller.action[i]);
        if (caller.action[i].sa_handler != SIG_IGN)
            sigaction(kForwarded[i], &action, nullptr);
    }
    return caller;
}

// A forwarded signal that came before the program was started, taken off
// the pending set; 0 when none came.
int signal_before_start()
{
    sigset_t pending;
    sigpending(&pending);
    for (int number : kForwarded) {
        if (!sigismember(&pending, number))
            continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, number);
        const struct timespec now {
        };
        if (sigtimedwait(&one, nullptr, &now) == number)
            return number;
    }
    return 0;
}

// In the program's process, before exec: the caller's actions and mask.
void give_back_signals(const CallerSignals &caller)
{
    for (size_t i = 0; i < std::size(kForwarded); ++i) {
        struct sigaction action = caller.action[i];
        // A handler of the caller's is replaced by exec anyway.
        if (action.sa_handler != SIG_IGN)
            action.sa_handler = SIG_DFL;
        sigaction(kForwarded[i], &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &caller.mask, nullptr);
}

// Run the program with the signals taken from the caller (take_signals).
// `before_program`, where given, runs once the board is made and before the
// simulator's environment is set; a signal number it returns ends the run
// as that signal would have ended the program, which is then not started.
int run(const Options &o, const CallerSignals &caller,
        const std::function<int()> &before_program = {})
{
    if (o.program.size() < 2)
        usage_error("no PROGRAM to run");
    if (o.trace_registers && o.trace.empty())
        usage_error("--trace-registers needs --trace FILE");
    // A trace that cannot be written is refused now, not found missing after the run.
    // It is made here if it is new, so that a link or fifo another user
    // leaves in /tmp under its name is refused before the program opens it.
    if (!o.trace.empty()) {
        std::string error;
        const int fd = vbx::open_log(o.trace.c_str(), error, vbx::LogStart::kAddedTo);
        if (fd < 0)
            refuse("cannot write the trace " + error);
        close(fd);
    }

    // The board: an existing state file, or a new one from the description.
    // A private board is a file without a name, which vbxsim holds open for
    // the run: the program's processes open it through this process's
    // descriptor, and nothing is left of it once vbxsim has gone, however
    // it ends.
    std::string state = o.state.empty() ? "" : absolute(o.state);
    int private_fd = -1;
    std::string error;
    struct stat st {};
    if (!state.empty() && stat(state.c_str(), &st) == 0) {
        attach_existing(o, state);
    } else if (state.empty()) {
        if (!create_board(description_of(o), "", error))
            refuse(error);
        private_fd = fcntl(state_fd(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (private_fd < 0)
            refuse("cannot hold the board state: " + std::string(std::strerror(errno)));
        state = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(private_fd);
    } else if (!create_board(description_of(o), state, error)) {
        // Another run started at the same time may have created the
        // state since it was looked for: it is then an existing state.
        if (stat(state.c_str(), &st) != 0)
            refuse(error);
        attach_existing(o, state);
    }
    detach_board();
    int early = before_program ? before_program() : 0;

    setenv(kStateVariable, state.c_str(), 1);
    if (!o.trace.empty())
        setenv(kTraceVariable, absolute(o.trace).c_str(), 1);
    else
        unsetenv(kTraceVariable);
    if (o.trace_registers)
        setenv(kTraceRegistersVariable, "1", 1);
    else
        unsetenv(kTraceRegistersVariable);
    setenv("LD_PRELOAD", preload_list().c_str(), 1);
    if (std::string path = library_path(); !path.empty())
        setenv("LD_LIBRARY_PATH", path.c_str(), 1);

    std::fflush(nullptr);
    pid_t child = -1;
    int status = 0;
    if (early || (early = signal_before_start())) {
        status = early;  // as if the program had been ended by it
        if (g_command > 0)
            kill(g_command, early);  // serve's COMMAND has started: it is told too
    } else {
        child = fork();
        if (child == 0) {
            give_back_signals(caller);
            execvp(o.program[0], o.program.data());
            std::fprintf(stderr, "vbxsim: cannot run %s: %s\n",
                         vbx::printable(o.program[0]).c_str(), std::strerror(errno));
            _exit(127);
        }
        g_child = child;
        if (child < 0)
            std::fprintf(stderr, "vbxsim: cannot start %s: %s\n",
                         vbx::printable(o.program[0]).c_str(), std::strerror(errno));
    }
    // What came meanwhile is passed on now.
    sigprocmask(SIG_SETMASK, &caller.mask, nullptr);
    if (child < 0 && status == 0) {
        status = 127 << 8;
    } else if (child > 0) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        g_child = 0;
    }
    if (private_fd >= 0)
        close(private_fd);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The process vbxsim starts for `serve`: this program again, with the
// simulator preloaded, answering the proxy on the inherited socket.
constexpr char kServeChild[] = "--serve-child";

int serve_child(int argc, char **argv)
{
    using Serve = int (*)(int);
    auto serve = reinterpret_cast<Serve>(dlsym(RTLD_DEFAULT, "vbxsim_serve_qemu"));
    auto last_error = reinterpret_cast<const char *(*)()>(dlsym(RTLD_DEFAULT, "vbxsim_last_error"));
    if (argc != 3 || !serve || !last_error)
        refuse("the serving process has no simulator library");
    if (serve(std::atoi(argv[2])) != 0)
        refuse(std::string("the QEMU proxy: ") + last_error());
    return 0;
}

// The descriptor of --qemu-fd: an open stream socket, which the serving
// process inherits.
int check_socket(const std::string &fd_text)
{
    char *end = nullptr;
    errno = 0;
    const long fd = std::strtol(fd_text.c_str(), &end, 10);
    if (errno || *end || fd < 0 || fd > INT32_MAX)
        usage_error("--qemu-fd needs a descriptor number, not '" + fd_text + "'");
    struct stat st {};
    int type = 0;
    socklen_t length = sizeof type;
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode) ||
        getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type != SOCK_STREAM)
        refuse("--qemu-fd " + fd_text + " is not an open stream socket");
    fcntl(static_cast<int>(fd), F_SETFD, 0);
    return static_cast<int>(fd);
}

// Start COMMAND (QEMU) with one end of a new socket pair, its number put
// in place of every "{fd}" in the arguments; `fd_text` gets the other end.
pid_t start_with_socket(const std::vector<char *> &program, const CallerSignals &caller,
                        std::string &fd_text)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        refuse(std::string("cannot make the socket pair for QEMU: ") + std::strerror(errno));
    const std::string number = std::to_string(pair[1]);
    std::vector<std::string> args;
    for (const char *arg : program) {
        std::string a = arg;
        for (size_t at = a.find("{fd}"); at != std::string::npos; at = a.find("{fd}", at))
            a.replace(at, 4, number);
        args.push_back(a);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        give_back_signals(caller);
        fcntl(pair[1], F_SETFD, 0);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "vbxsim: cannot run %s: %s\n", vbx::printable(argv[0]).c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    close(pair[1]);
    if (pid < 0)
        refuse(std::string("cannot start ") + program[0] + ": " + std::strerror(errno));
    fd_text = std::to_string(pair[0]);
    return pid;
}

int serve(int argc, char **argv)
{
    // --qemu-fd N first; the rest are the options of a program run.
    std::vector<char *> rest(argv, argv + 2);
    std::string fd_text;
    int i = 2;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--")
            break;
        if (arg != "--qemu-fd" && arg.rfind("--qemu-fd=", 0) != 0) {
            rest.push_back(argv[i]);
            continue;
        }
        if (!fd_text.empty())
            usage_error("option '--qemu-fd' given twice");
        fd_text = arg == "--qemu-fd" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(10);
        if (fd_text.empty())
            usage_error("--qemu-fd needs a descriptor number");
    }
    rest.insert(rest.end(), argv + i, argv + argc);
    Options o = parse(static_cast<int>(rest.size()), rest.data(), 2);
    o.program.pop_back();  // the null entry
    if (!o.program.empty() && !fd_text.empty())
        usage_error("serve takes --qemu-fd N or a COMMAND, not both");
    if (o.program.empty() && fd_text.empty())
        usage_error("serve needs --qemu-fd N or a COMMAND");
    static std::string self;
    std::error_code ec;
    self = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec)
        refuse("cannot find this program to start the serving process: " + ec.message());
    static char fd_number[16];  // the serving process's socket, once there is one
    const std::vector<char *> command_line = o.program;
    o.program = {&self[0], const_cast<char *>(kServeChild), fd_number, nullptr};

    // Held from before COMMAND starts: one that comes before there is a
    // command to pass it to ends the run with nothing started, one that
    // comes later reaches the command.
    const CallerSignals caller = take_signals();
    pid_t command = -1;
    // COMMAND starts only once the board is made, so that a refused board,
    // state or trace leaves no QEMU running without its device.
    int serving_fd = -1;
    const auto take_socket = [&] {
        serving_fd = check_socket(fd_text);
        std::snprintf(fd_number, sizeof fd_number, "%d", serving_fd);
    };
    const auto start_command = [&]() -> int {
        if (const int early = signal_before_start())
            return early;
        command = start_with_socket(command_line, caller, fd_text);
        g_command = command;
        take_socket();
        return 0;
    };
    if (command_line.empty())
        take_socket();
    const int served = command_line.empty() ? run(o, caller) : run(o, caller, start_command);
    if (command < 0)
        return served;
    // The serving process has ended: COMMAND now finds its socket closed
    // rather than waiting for ever on the copy of the other end held here.
    close(serving_fd);
    int status = 0;
    while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
    }
    g_command = 0;
    if (served != 0)
        return served;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        help();
        return vbx::exit_status("vbxsim", 0, 2);
    }
    if (answered_version(argc, argv, "vbxsim"))
        return vbx::exit_status("vbxsim", 0, 2);
    if (argc >= 2 && std::strcmp(argv[1], "show") == 0)
        return show(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
        return serve(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], kServeChild) == 0)
        return serve_child(argc, argv);
    const Options o = parse(argc, argv, 1);
    return run(o, take_signals());
}
