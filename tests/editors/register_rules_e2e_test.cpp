// The register editor (main menu choice 6) against the access rules of the
// simulated bridge: a store made through busprobe's mapping of the block
// leaves what the chip would leave, at once, and the trace shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_text.h"
#include "simulated_board.h"

namespace {

// A VE917 whose bridge answers as revision 1, with `more` [tsi148] lines.
std::string board(const std::string &more = "")
{
    return "[firmware]\nid_offset = 0x1000\nid = [1, 2, 31, 0]\n"
           "[tsi148]\n0x000 = 0x014810e3\n0x008 = 0x06800001\n" +
           more;
}

// Store `value` at `offset` with the register editor, then quit.
std::string setreg(const char *offset, const char *value)
{
    return std::string("6\n") + offset + "\n" + value + "\n0\n";
}

TEST(RegisterRules, EachStoreLeavesWhatItsRuleLeaves)
{
    struct Case {
        const char *what;
        const char *held;    // [tsi148] line(s) before the store
        const char *offset;  // as typed
        const char *value;   // as typed
        uint32_t register_offset, after;
    };
    const Case cases[] = {
        {"read-only: identification", "", "0", "0", 0x000, 0x014810e3},
        {"read-only: revision", "", "8", "06800000", 0x008, 0x06800001},
        {"read-only: capture address", "0x264 = 0x08100004\n", "264", "0", 0x264, 0x08100004},
        {"read-only bits: vstat keeps its status and address, takes bit 14", "0x23c = 0x0000113f\n",
         "23c", "00005000", 0x23c, 0x0000513f},
        {"vstat: bit 15 clears the power-up reset status and reads 0", "0x23c = 0x0000113f\n",
         "23c", "00008000", 0x23c, 0x0000013f},
        {"write 1 to clear: the error flag written 1 goes, status and command stay",
         "0x004 = 0x82b00146\n", "4", "80000006", 0x004, 0x02b00006},
        {"write 1 to clear: flags written 0 stay", "0x044 = 0x200c0000\n", "44", "00040000", 0x044,
         0x20080000},
        {"self-clearing: veat's re-arm releases the capture", "0x268 = 0xc00acd00\n", "268",
         "20000000", 0x268, 0x00000000},
        {"self-clearing: edpat's clear releases the capture", "0x280 = 0xc0000000\n", "280",
         "20000000", 0x280, 0x00000000},
        {"self-clearing: the DMA go bit reads back as 0", "", "500", "02800000", 0x500, 0x00800000},
        {"reserved word", "", "26c", "ffffffff", 0x26c, 0x00000000},
        {"crgat's address space is bits 6:4: the A64 code 4 stays", "", "414", "000000c5", 0x414,
         0x000000c5},
        {"plain read-write", "", "234", "12345678", 0x234, 0x12345678},
        {"intc: a 1 clears that source's interrupt status", "0x448 = 0x1008\n0x450 = 0x1008\n",
         "454", "00001000", 0x450, 0x00000008},
        {"intc is write-only: it reads 0", "", "454", "00001000", 0x454, 0x00000000},
        {"csrbsr sets CR/CSR bits, and csrbcr reads them too", "0xff4 = 0x10\n0xff8 = 0x10\n",
         "ff8", "00000088", 0xff4, 0x00000098},
        {"csrbcr clears CR/CSR bits, and csrbsr reads them too", "0xff4 = 0x98\n0xff8 = 0x98\n",
         "ff4", "00000090", 0xff8, 0x00000008},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard sim(board(c.held));
        const RunResult run = sim.run(setreg(c.offset, c.value));
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sim.reg(c.register_offset), c.after);
    }
}

// What those stores leave is what busprobe's own pages then show: the
// power-up reset status cleared through vstat, the CR/CSR bits set through
// csrbsr in both headings, an interrupt source cleared through intc.
TEST(RegisterRules, PagesShowWhatTheStoresLeft)
{
    SimulatedBoard sim(board("0x23c = 0x0000113f\n0xff4 = 0x10\n0xff8 = 0x10\n"
                             "0x448 = 0x1008\n0x450 = 0x1008\n"));
    const RunResult run = sim.run("6\n23c\n00008000\n6\nff8\n00000088\n6\n454\n00001000\n"
                                  "2\n5\n4\n0\n0\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lines_after(run.out, "vstat (0x0000013f):", 1),
              std::vector<std::string>{"Power up reset:       Not set"})
        << run.out;
    EXPECT_NE(run.out.find("\ncsrbcr (0x00000098):\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\ncsrbsr (0x00000098):\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("inten = 0x00001008, inteo = 0x00000000, ints = 0x00000008,"),
              std::string::npos)
        << run.out;
}

// Writing the identification and revision words changes nothing: the next
// start finds the bridge as before and warns about nothing.
TEST(RegisterRules, IdentificationStoreLeavesTheNextStartAlone)
{
    SimulatedBoard sim(board());
    const RunResult first = sim.run("0\n");
    ASSERT_EQ(sim.run("6\n0\n0\n6\n8\n06800000\n0\n").status, 0);
    EXPECT_EQ(sim.reg(0x000), 0x014810e3u);
    EXPECT_EQ(sim.reg(0x008), 0x06800001u);
    const RunResult next = sim.run("0\n");
    EXPECT_EQ(next.out, first.out);
    EXPECT_EQ(next.out.find("WARNING"), std::string::npos) << next.out;
    EXPECT_EQ(next.out.find("revision is"), std::string::npos) << next.out;
}

// With --trace-registers each store has its line, the value after the rule
// last; loads have none.
TEST(RegisterRules, TraceShowsEachStoreAfterItsRule)
{
    SimulatedBoard sim(board("0x268 = 0xc00acd00\n"));
    sim.trace_registers = true;
    ASSERT_EQ(sim.run("2\n6\n0\n" + setreg("0", "12345678")).status, 0);
    const std::string trace = sim.trace();
    const std::string rearm =
        "vme register_write offset=0x268 name=veat value=0x20000000 -> 0x00000000\n";
    const std::string ignored =
        "vme register_write offset=0x0 name=devi_veni value=0x12345678 -> 0x014810e3\n";
    const size_t at = trace.find(rearm);
    ASSERT_NE(at, std::string::npos) << trace;
    EXPECT_NE(trace.find(ignored, at), std::string::npos) << trace;
    size_t lines = 0;
    for (size_t p = trace.find("register_write"); p != std::string::npos;
         p = trace.find("register_write", p + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << trace;
}

}  // namespace
