// pbuf_vbx_bpa_test end to end under the board simulator: the run with all
// defaults, with the test data checked through the buffers' physical
// addresses while the program waits; second-buffer sizes that are no
// multiple of 4; and the failures that end or do not end the test.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "page_text.h"
#include "simulated_board.h"

namespace {

const char *const kPbufTest = VBX_PBUF_TEST_PATH;
const char *const kPhysicalWords = VBX_PHYSICAL_WORDS_PATH;

// Every prompt up to the allocations, with the line printed between them.
const std::string kOpenPrompts = "Enter the debug level: Enter the debug package: ";
const std::string kPrompts = kOpenPrompts + "Testing BPA based memory allocation\n"
                                            "Enter the memory type (4 = Default BPA, 4 = GFPBPA): "
                                            "Enter the size [in bytes] of the first buffer: "
                                            "Enter the name of the first buffer: "
                                            "Enter the size [in bytes] of the second buffer: "
                                            "Enter the name of the second buffer: ";
const std::string kAllocated = "First PBUF_BPASegmentAllocate returns handle = 0\n"
                               "Second PBUF_BPASegmentAllocate returns handle = 1\n";
const std::string kPressReturn = "Press <return> to release the buffer\n";
const std::string kReturned = "handle 0 returned\nhandle 1 returned\n";

// A board with nothing but the 16 MiB region at 0x40000000.
const std::string kEmptyBoard = "# an empty board\n";

// Seven answers before the buffers are allocated.
const std::string kAllDefaults = "\n\n\n\n\n\n\n";

// The buffers of a fresh board with the region at 0x40000000: first fit.
constexpr uint64_t kFirstPhysical = 0x40000000;
constexpr uint64_t kSecondPhysical = 0x40001000;

std::string format(const char *pattern, unsigned long long value)
{
    char text[128];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string segment(const char *title, uint64_t physical, uint64_t virtual_address, uint64_t size)
{
    return std::string(title) + "\n" + format("Physical address = 0x%016llx\n", physical) +
           format("Virtual address  = 0x%016llx\n", virtual_address) +
           format("Actual size      = 0x%016llx\n", size);
}

// The virtual addresses are the process's own: take them from the page,
// in the order printed.
std::vector<uint64_t> virtual_addresses(const std::string &out)
{
    static const std::regex line("Virtual address  = 0x([0-9a-f]{16})\n");
    std::vector<uint64_t> found;
    for (std::sregex_iterator at(out.begin(), out.end(), line), end; at != end; ++at)
        found.push_back(std::stoull((*at)[1].str(), nullptr, 16));
    return found;
}

// Words as physical_words prints them.
std::string words(const std::vector<uint32_t> &values)
{
    std::string text;
    for (uint32_t value : values)
        text += format("0x%08llx\n", value);
    return text;
}

std::vector<uint32_t> counting_then_zero(uint32_t counting, uint32_t total)
{
    std::vector<uint32_t> values(total, 0);
    for (uint32_t i = 0; i < counting; ++i)
        values[i] = i;
    return values;
}

// The contiguous-buffer driver's lines of a trace.
std::string pbuf_trace(const std::string &trace)
{
    std::string lines;
    for (const std::string &line : lines_of(trace))
        if (line.rfind("pbuf ", 0) == 0)
            lines += line + "\n";
    return lines;
}

// The program is held at its last prompt while the buffers' memory is read
// through their physical addresses by a second program on the same board.
struct HeldRun {
    RunResult run;
    RunResult first_words, second_words;
};

HeldRun run_held(SimulatedBoard &board, const std::string &input, uint64_t first_bytes,
                 uint64_t second_bytes)
{
    HeldRun held;
    RunningProgram program = board.start({kPbufTest});
    program.send(input);
    EXPECT_TRUE(program.wait_for(kPressReturn)) << "the program did not reach its last prompt";
    held.first_words = board.run(
        "", {kPhysicalWords, format("0x%llx", kFirstPhysical), format("0x%llx", first_bytes)});
    held.second_words = board.run(
        "", {kPhysicalWords, format("0x%llx", kSecondPhysical), format("0x%llx", second_bytes)});
    program.send("\n");
    held.run = program.finish();
    return held;
}

TEST(PbufBpaTest, AllDefaults)
{
    SimulatedBoard board;
    const HeldRun held = run_held(board, kAllDefaults, 40, 0x10000);
    const RunResult &run = held.run;

    const std::vector<uint64_t> virt = virtual_addresses(run.out);
    ASSERT_EQ(virt.size(), 2u) << run.out;
    EXPECT_NE(virt[0], 0u);
    EXPECT_NE(virt[1], 0u);
    const std::string expected = kPrompts + kAllocated +
                                 format("Test data = 0x11223300 at 0x%16llx\n", virt[0]) +
                                 segment("First segment:", kFirstPhysical, virt[0], 0x1000) +
                                 segment("Second segment:", kSecondPhysical, virt[1], 0x10000) +
                                 "PBUF buffers: 2\n"
                                 "handle  name             physical address    size\n"
                                 "     0  pbuf_vbx_test_1  0x0000000040000000  0x1000\n"
                                 "     1  pbuf_vbx_test_2  0x0000000040001000  0x10000\n" +
                                 kPressReturn + kReturned;
    EXPECT_EQ(run.out, expected) << run.err;
    EXPECT_EQ(run.status, 0);

    // Ten words of test data in the first buffer, the counting words 0 to
    // 0x3fff filling the second.
    EXPECT_EQ(held.first_words.out,
              words({0x11223300, 0x11223301, 0x11223302, 0x11223303, 0x11223304, 0x11223305,
                     0x11223306, 0x11223307, 0x11223308, 0x11223309}))
        << held.first_words.err;
    EXPECT_EQ(held.second_words.out, words(counting_then_zero(0x4000, 0x4000)))
        << held.second_words.err;

    EXPECT_EQ(pbuf_trace(board.trace()),
              "pbuf open -> ok\n"
              "pbuf alloc size=0x1000 name=\"pbuf_vbx_test_1\" -> handle=0x0 physical=0x40000000 "
              "actual_size=0x1000\n"
              "pbuf mmap offset=0x40000000 length=0x1000 -> ok\n"
              "pbuf alloc size=0x10000 name=\"pbuf_vbx_test_2\" -> handle=0x1 physical=0x40001000 "
              "actual_size=0x10000\n"
              "pbuf mmap offset=0x40001000 length=0x10000 -> ok\n"
              "pbuf free handle=0x0 -> ok\n"
              "pbuf munmap length=0x1000 -> ok\n"
              "pbuf free handle=0x1 -> ok\n"
              "pbuf munmap length=0x10000 -> ok\n"
              "pbuf close -> ok\n");
}

// The counting words fill size / 4 words of the second buffer, rounded
// down; the rest of its pages stays as allocated, cleared.
TEST(PbufBpaTest, SecondSizesThatAreNoMultipleOfFour)
{
    struct Case {
        const char *size;
        uint32_t counting_words;
        uint64_t actual_size;
    };
    const Case cases[] = {
        {"0x1003", 0x400, 0x2000}, {"3", 0, 0x1000}, {"0", 0, 0x1000}, {"0x7", 1, 0x1000}};
    for (const Case &c : cases) {
        SimulatedBoard board;
        const std::string input = std::string("\n\n\n\n\n") + c.size + "\n\n";
        const HeldRun held = run_held(board, input, 40, c.actual_size);
        const std::vector<uint64_t> virt = virtual_addresses(held.run.out);
        ASSERT_EQ(virt.size(), 2u) << c.size << "\n" << held.run.out;
        EXPECT_NE(
            held.run.out.find(segment("Second segment:", kSecondPhysical, virt[1], c.actual_size)),
            std::string::npos)
            << c.size << "\n"
            << held.run.out;
        EXPECT_EQ(
            held.second_words.out,
            words(counting_then_zero(c.counting_words, static_cast<uint32_t>(c.actual_size / 4))))
            << c.size;
        EXPECT_EQ(held.run.status, 0) << c.size;
    }
}

// Failures that end the test with -1: nothing after the failing call but
// the close, and the close releases what was allocated.
TEST(PbufBpaTest, FailuresThatEndTheTest)
{
    const std::string long_name(64, 'n');
    struct Case {
        const char *what;
        std::string board;
        std::string input;
        std::string out;
        std::string trace_end;  // last lines of the pbuf trace
    };
    const Case cases[] = {
        {"the node cannot be opened", "[faults]\npbuf_open = true\n", kAllDefaults,
         kOpenPrompts + "error: 0x402      => major: Error   2 in package   4 => PBUF VBX library: "
                        "Failed to open /dev/pbuf_vbx\n",
         "pbuf open -> errno=ENODEV\n"},
        {"the driver refuses the first allocation", "[faults]\npbuf_alloc = true\n", kAllDefaults,
         kPrompts + "error: 0x40b      => major: Error  11 in package   4 => PBUF VBX library: "
                    "Failed to allocate the buffer\n",
         "pbuf alloc size=0x1000 name=\"pbuf_vbx_test_1\" -> errno=EIO\npbuf close -> ok\n"},
        {"a first name longer than the library takes", kEmptyBoard,
         "\n\n\n\n" + long_name + "\n\n\n",
         kPrompts + "error: 0x405      => major: Error   5 in package   4 => PBUF VBX library: "
                    "Buffer name longer than 63 characters\n",
         "pbuf open -> ok\npbuf close -> ok\n"},
        {"no room for the second buffer", kEmptyBoard, "\n\n\n\n\n0x1000000\n\n",
         kPrompts + "First PBUF_BPASegmentAllocate returns handle = 0\n" +
             "error: 0x406      => major: Error   6 in package   4 => PBUF VBX library: "
             "Not enough contiguous memory left for the buffer\n",
         "pbuf alloc size=0x1000000 name=\"pbuf_vbx_test_2\" -> errno=ENOMEM\n"
         "pbuf munmap length=0x1000 -> ok\npbuf close -> ok\n"},
    };
    for (const Case &c : cases) {
        SimulatedBoard board(c.board);
        const RunResult run = board.run(c.input, {kPbufTest});
        EXPECT_EQ(run.out, c.out) << c.what << "\n" << run.err;
        EXPECT_EQ(run.status, 255) << c.what;
        const std::string trace = pbuf_trace(board.trace());
        ASSERT_GE(trace.size(), c.trace_end.size()) << c.what << "\n" << trace;
        EXPECT_EQ(trace.substr(trace.size() - c.trace_end.size()), c.trace_end) << c.what << "\n"
                                                                                << trace;
    }
}

// A free that fails is reported, its line printed all the same, and the
// second free still tried; the close then releases both, and the test
// ends normally. A failing close at the end ends it with -1.
TEST(PbufBpaTest, FailingFreeAndClose)
{
    const std::string free_failed =
        "error: 0x40c      => major: Error  12 in package   4 => PBUF VBX library: "
        "Failed to free the buffer\n";
    struct Case {
        const char *fault;
        std::string end;  // the page after the last prompt
        int status;
        std::string trace_end;
    };
    const Case cases[] = {
        {"pbuf_free", free_failed + "handle 0 returned\n" + free_failed + "handle 1 returned\n", 0,
         "pbuf free handle=0x0 -> errno=EIO\npbuf free handle=0x1 -> errno=EIO\n"
         "pbuf munmap length=0x1000 -> ok\npbuf munmap length=0x10000 -> ok\n"
         "pbuf close -> ok\n"},
        {"pbuf_close",
         kReturned + "error: 0x403      => major: Error   3 in package   4 => PBUF VBX library: "
                     "Failed to close /dev/pbuf_vbx\n",
         255, "pbuf munmap length=0x10000 -> ok\npbuf close -> errno=EIO\n"},
    };
    for (const Case &c : cases) {
        SimulatedBoard board(std::string("[faults]\n") + c.fault + " = true\n");
        const RunResult run = board.run(kAllDefaults + "\n", {kPbufTest});
        const size_t last_prompt = run.out.find(kPressReturn);
        ASSERT_NE(last_prompt, std::string::npos) << c.fault << "\n" << run.out;
        EXPECT_EQ(run.out.substr(last_prompt + kPressReturn.size()), c.end) << c.fault;
        EXPECT_EQ(run.status, c.status) << c.fault;
        const std::string trace = pbuf_trace(board.trace());
        ASSERT_GE(trace.size(), c.trace_end.size()) << c.fault << "\n" << trace;
        EXPECT_EQ(trace.substr(trace.size() - c.trace_end.size()), c.trace_end) << c.fault << "\n"
                                                                                << trace;
    }
}

}  // namespace
