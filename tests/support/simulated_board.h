// Runs programs end to end under the board simulator `vbxsim`.
//
// A SimulatedBoard is one simulated board that lives in a temporary
// directory for the life of the object: its description, its state file
// (so that a second run sees what the first one changed) and its trace of
// driver requests. Each run starts `vbxsim --state ... --trace ... -- PROGRAM`
// with a scripted standard input and returns what the program printed and
// its exit status.
//
//   SimulatedBoard board(R"(
//       [firmware]
//       id_offset = 0x1000
//       id = [1, 2, 31, 0]
//   )");                                   // or SimulatedBoard::file(path), or
//                                          // SimulatedBoard() for the default VE917
//   RunResult run = board.run("1\n0\n");         // busprobe, with this standard input
//   EXPECT_EQ(run.status, 0);
//   EXPECT_EQ(run.out, expected_page);     // run.err: its standard error
//   EXPECT_EQ(board.reg(0x268), 0u);       // the board after the run
//   board.trace();                         // driver requests of all runs so far
//
// Other programs: board.run(input, {kPbufTest}) or any argument vector.
// The environment variable VBX_TEST_WRAPPER, when set, holds words put
// before the program (a valgrind command line, for example).
// To act while a program runs (send a signal at a prompt, answer in
// steps), start it instead:
//
//   RunningProgram p = board.start();
//   p.wait_for("Your choice: ");
//   p.signal(SIGQUIT);
//   p.send("0\n");
//   RunResult run = p.finish();
//
// A run with standard output on a full device, or closed:
//
//   board.start({kBusprobe}, {{STDOUT_FILENO, "/dev/full"}});
//   board.start({kBusprobe}, {{STDOUT_FILENO, ""}});
#ifndef VBX_TEST_SIMULATED_BOARD_H
#define VBX_TEST_SIMULATED_BOARD_H

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "temp_dir.h"

// The whole text of a file (empty when it cannot be read).
std::string read_file(const std::string &path);

// The "0x... = 0x..." entries of `[section]` of a board description, by key.
std::map<unsigned, unsigned long long> section_entries(const std::string &description,
                                                       const std::string &section);

// How often `what` occurs in `text` (overlapping occurrences counted).
size_t count_of(const std::string &text, const std::string &what);

// Whether a sanitizer reported something in a program's standard error.
bool sanitizer_spoke(const std::string &err);

// Paths of the built programs.
extern const char *const kVbxsim;
extern const char *const kBusprobe;

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error (vbxsim's and the program's)
    // The program's exit status as the shell sees it (so -1 is 255);
    // 128 + n when it was ended by signal n, -1 when the harness had to
    // stop it because it ran too long.
    int status = -1;
};

// Standard descriptors (0, 1, 2) that a run gets from elsewhere than the
// harness's pipes, by number: a file opened for it (such as "/dev/full"),
// or, for an empty path, none at all (the descriptor is closed).
using Redirections = std::map<int, std::string>;

// A program under vbxsim that the test feeds while it runs.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string> &command, int timeout_seconds,
                   const Redirections &redirections = {});
    RunningProgram(RunningProgram &&other) noexcept;
    RunningProgram(const RunningProgram &) = delete;
    RunningProgram &operator=(const RunningProgram &) = delete;
    RunningProgram &operator=(RunningProgram &&) = delete;
    ~RunningProgram();

    // Queue text for its standard input (written as the program reads).
    void send(const std::string &text);
    // Wait until its standard output, counted from the start, holds `text`
    // `times` times; false when it ended or the time ran out first.
    bool wait_for(const std::string &text, int times = 1);
    // Send a signal to vbxsim and the program (vbxsim passes on what it gets
    // from a sender other than the terminal, so the program may get it twice).
    void signal(int number);
    // The process the command started (vbxsim).
    pid_t pid() const { return pid_; }
    // Close its standard input, wait for its end and return what it did.
    RunResult finish();

private:
    void pump(int timeout_ms);
    void stop();

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pending_;
    RunResult run_;
    long long deadline_ms_ = 0;
};

class SimulatedBoard {
public:
    // The default board of the simulator.
    SimulatedBoard();
    // A board from the text of a description.
    explicit SimulatedBoard(const std::string &description);
    // A board from a description file.
    static SimulatedBoard file(const std::string &path);

    SimulatedBoard(SimulatedBoard &&other) noexcept;
    SimulatedBoard(const SimulatedBoard &) = delete;
    SimulatedBoard &operator=(const SimulatedBoard &) = delete;
    SimulatedBoard &operator=(SimulatedBoard &&) = delete;
    ~SimulatedBoard();

    // Run a program (busprobe by default) with `input` on standard input.
    RunResult run(const std::string &input, const std::vector<std::string> &program = {kBusprobe});
    RunningProgram start(const std::vector<std::string> &program = {kBusprobe},
                         const Redirections &redirections = {});

    // The board state as `vbxsim show` prints it; empty before the first run.
    std::string show() const;
    // A bridge register as the inspector decodes it (0 when not listed).
    uint32_t reg(uint32_t offset) const;
    // An I/O port (0xFF when not listed).
    uint8_t port(uint32_t port) const;
    // Trace lines of all runs so far.
    std::string trace() const;
    // The state file, there from the first run on.
    std::string state_path() const;

    // Longest time one run may take before it is stopped.
    int timeout_seconds = 60;
    // Runs trace the program's stores to the register block too
    // (vbxsim --trace-registers).
    bool trace_registers = false;

private:
    std::vector<std::string> command_for(const std::vector<std::string> &program) const;

    TempDir dir_;
    std::string board_file_;  // empty: the default board
};

#endif
