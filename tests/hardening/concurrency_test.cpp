// Many programs started together on one board, round after round, as a
// crate full of users would: busprobe sessions writing registers, interrupt
// loops, contiguous-buffer tests, a program that allocates a buffer, forks
// and ends (its child, the daemon, holds the buffer on), a snapshot and
// `show` while they run.
// Each round checks that no two buffers overlap, that no vector arrives
// twice, that every register write is kept, that every show and snapshot
// loads, and that no sanitizer spoke.
//
// VBX_CONCURRENCY_ROUNDS sets the number of rounds (default 3); no new
// round starts once two minutes have passed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "description.h"
#include "simulated_board.h"

namespace {

const char *const kPbufTest = VBX_PBUF_TEST_PATH;
const char *const kInterruptLoop = VBX_INTERRUPT_LOOP_PATH;
const char *const kSnapshot = VBX_SNAPSHOT_PATH;
const char *const kProbe = VBX_PROBE_PATH;
constexpr const char *kDaemonPort = "0x300";  // a plain port: the daemon's signal and answer

constexpr int kSessions = 4;    // busprobe sessions, one outbound window each
constexpr int kEachVector = 8;  // vectors 130 and 131 listed this often, in turn
constexpr uint32_t kOtsau0 = 0x100, kWindowStride = 0x20;

bool loads(const std::string &description, std::string &error)
{
    vbxsim::Description d;
    return vbxsim::parse_description(description, "shown.toml", d, error);
}

struct Buffer {
    unsigned long long physical, size;
};

// The buffers a contiguous-buffer test printed.
std::vector<Buffer> buffers_of(const std::string &out)
{
    static const std::regex segment(
        "Physical address = 0x([0-9a-f]+)\\n.*\\nActual size += 0x([0-9a-f]+)");
    std::vector<Buffer> found;
    for (std::sregex_iterator m(out.begin(), out.end(), segment), end; m != end; ++m)
        found.push_back({std::stoull((*m)[1], nullptr, 16), std::stoull((*m)[2], nullptr, 16)});
    return found;
}

// The buffer the daemon's parent printed.
std::vector<Buffer> daemon_buffer(const std::string &out)
{
    static const std::regex line("daemon buffer physical=0x([0-9a-f]+) size=0x([0-9a-f]+)");
    std::smatch m;
    if (!std::regex_search(out, m, line))
        return {};
    return {{std::stoull(m[1], nullptr, 16), std::stoull(m[2], nullptr, 16)}};
}

// The default board, with vectors 130 and 131 to come.
std::string board_text()
{
    std::string text = read_file(VBXSIM_BOARDS "/ve917.toml");
    std::string list = "interrupts = [";
    for (int i = 0; i < kEachVector; ++i)
        list += std::string(i ? ", " : "") + "130, 131";
    const size_t listed = text.find("\ninterrupts = ");
    if (listed == std::string::npos)
        return "";
    return text.replace(listed + 1, text.find('\n', listed + 1) - listed - 1, list + "]");
}

uint32_t round_value(int round, int session)
{
    return 0x5a000000u | (round << 8) | session;
}

// What the rounds saw, for the summary line.
struct Figures {
    size_t programs = 0, shows = 0, buffers = 0, vectors = 0, writes = 0;
};

void one_round(int round, Figures &figures)
{
    const std::string description = board_text();
    ASSERT_FALSE(description.empty());
    SimulatedBoard board(description);
    ASSERT_EQ(board.run("0\n").status, 0);  // the state, before the crowd

    std::vector<RunningProgram> programs;
    for (int s = 0; s < kSessions; ++s) {
        char input[64];
        std::snprintf(input, sizeof input, "6\n%x\n%x\n0\n", kOtsau0 + s * kWindowStride,
                      round_value(round, s));
        programs.push_back(board.start());
        programs.back().send(input);
    }
    for (int vector : {130, 131}) {
        programs.push_back(board.start({kInterruptLoop}));
        programs.back().send("1\n" + std::to_string(vector) + "\n1\n1\n40\n");
    }
    const size_t daemon = programs.size();
    programs.push_back(board.start({kProbe, "daemon", "0x10000", kDaemonPort}));
    const size_t first_pbuf = programs.size();
    for (int i = 0; i < 2; ++i)
        programs.push_back(board.start({kPbufTest}));
    programs.push_back(board.start({kSnapshot}));

    // Shows while they run.
    for (int i = 0; i < 3; ++i) {
        std::string error;
        const std::string shown = board.show();
        EXPECT_TRUE(loads(shown, error)) << "round " << round << ": " << error;
        ++figures.shows;
    }
    // Both buffer tests hold their two buffers at their last prompt.
    std::vector<Buffer> held;
    for (size_t i = first_pbuf; i < first_pbuf + 2; ++i) {
        programs[i].send("\n\n\n\n\n\n\n");
        EXPECT_TRUE(programs[i].wait_for("Press <return> to release the buffer"))
            << "round " << round;
    }

    std::vector<RunResult> runs;
    for (size_t i = 0; i < programs.size(); ++i) {
        if (i == first_pbuf || i == first_pbuf + 1)
            programs[i].send("\n");
        runs.push_back(programs[i].finish());
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].status, 0) << "round " << round << ", program " << i << ":\n"
                                     << runs[i].err;
        EXPECT_FALSE(sanitizer_spoke(runs[i].err)) << runs[i].err;
    }
    for (size_t i = first_pbuf; i < first_pbuf + 2; ++i)
        for (const Buffer &b : buffers_of(runs[i].out))
            held.push_back(b);
    for (const Buffer &b : daemon_buffer(runs[daemon].out))
        held.push_back(b);
    EXPECT_EQ(held.size(), 5u) << "round " << round;
    // The daemon, whose parent has long ended, still has its buffer's bytes.
    EXPECT_EQ(board.start({kProbe, "poke", kDaemonPort, "1"}).finish().status, 0);
    EXPECT_EQ(board.start({kProbe, "wait", kDaemonPort, "2"}).finish().status, 0)
        << "round " << round << ": the daemon's buffer was lost";
    for (size_t i = 0; i < held.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(held[i].physical < held[j].physical + held[j].size &&
                         held[j].physical < held[i].physical + held[i].size)
                << "round " << round << ": buffers at 0x" << std::hex << held[i].physical
                << " and 0x" << held[j].physical << " overlap";
    std::string error;
    EXPECT_TRUE(loads(runs.back().out, error)) << "round " << round << ": the snapshot: " << error;

    // Every write kept; each vector delivered at most once, and what was
    // not delivered is still listed.
    const std::string shown = board.show();
    const std::map<unsigned, unsigned long long> registers = section_entries(shown, "tsi148");
    for (int s = 0; s < kSessions; ++s) {
        const auto found = registers.find(kOtsau0 + s * kWindowStride);
        EXPECT_TRUE(found != registers.end() && found->second == round_value(round, s))
            << "round " << round << ": the write of session " << s << " is lost";
    }
    const std::string trace = board.trace();
    const size_t delivered = count_of(trace, "-> vector=0x82") + count_of(trace, "-> vector=0x83");
    vbxsim::Description left;
    ASSERT_TRUE(vbxsim::parse_description(shown, "shown.toml", left, error)) << error;
    EXPECT_LE(count_of(trace, "-> vector=0x82"), static_cast<size_t>(kEachVector));
    EXPECT_LE(count_of(trace, "-> vector=0x83"), static_cast<size_t>(kEachVector));
    EXPECT_EQ(delivered + left.interrupts.size(), 2u * kEachVector) << "round " << round;
    figures.programs += programs.size();
    figures.shows += 1;
    figures.buffers += held.size();
    figures.vectors += delivered;
    figures.writes += kSessions;
}

TEST(Concurrency, ProgramsStartedTogetherOnOneBoard)
{
    const char *given = std::getenv("VBX_CONCURRENCY_ROUNDS");
    const int rounds = given && *given ? std::atoi(given) : 3;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::minutes(2);
    Figures f;
    int done = 0;
    for (; done < rounds && std::chrono::steady_clock::now() < end && !HasFatalFailure(); ++done)
        one_round(done, f);
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d rounds in %.1f s: %zu programs, %zu shows, %zu buffers, %zu vectors delivered, "
                "%zu register writes checked\n",
                done, seconds, f.programs, f.shows, f.buffers, f.vectors, f.writes);
    EXPECT_GT(done, 0);
}

}  // namespace
