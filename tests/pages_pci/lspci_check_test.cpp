// An independent check of the PCI page: the configuration header that
// pcidecode decodes, dumped as `lspci -x` prints it, must decode with
// `lspci -F` to the same flags, latency timer, base address and interrupt
// line. Skipped when lspci is not installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "busprobe.h"
#include "page_text.h"
#include "register_block_fixture.h"

namespace {

std::string find_lspci()
{
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/bin:/usr/sbin:/sbin";
    std::istringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/lspci";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// The line that starts with `prefix` once leading blanks are dropped.
std::string line_starting(const std::string &text, const std::string &prefix)
{
    for (const std::string &line : lines_of(text)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
            return line.substr(start);
    }
    return "";
}

// The text after `prefix` on the line that starts with it.
std::string value_after(const std::string &text, const std::string &prefix)
{
    const std::string line = line_starting(text, prefix);
    return line.empty() ? "" : line.substr(prefix.size());
}

// lspci writes a flag as a word followed by "+" or "-".
std::string lspci_flag(const std::string &line, const std::string &word)
{
    std::istringstream in(line);
    for (std::string token; in >> token;) {
        if (token == word + "+")
            return "Yes";
        if (token == word + "-")
            return "No";
    }
    return "(" + word + " not shown)";
}

// The PCI header as `lspci -x` prints it: offsets 0x00-0xFF, sixteen bytes
// a line, each register's bytes in PCI (little-endian) order.
std::string header_dump()
{
    std::string dump = "00:00.0 Bridge: bridge under test\n";
    char line[8];
    for (uint32_t row = 0; row < 0x100; row += 16) {
        snprintf(line, sizeof line, "%02x:", row);
        dump += line;
        for (uint32_t offset = row; offset < row + 16; offset += 4) {
            const uint32_t value = reg_read_at(offset);
            for (unsigned byte = 0; byte < 4; ++byte) {
                snprintf(line, sizeof line, " %02x", (value >> (8 * byte)) & 0xff);
                dump += line;
            }
        }
        dump += "\n";
    }
    return dump;
}

std::string run_lspci(const std::string &lspci, const std::string &dump)
{
    char path[] = "/tmp/vbx_lspci_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "";
    FILE *f = fdopen(fd, "w");
    fputs(dump.c_str(), f);
    fclose(f);

    const std::string command = lspci + " -n -vv -F " + path + " 2>/dev/null";
    std::string output;
    if (FILE *p = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, p)) > 0)
            output.append(chunk, n);
        pclose(p);
    }
    unlink(path);
    return output;
}

struct HeaderCase {
    const char *name;
    uint32_t stat_cmmd, head_mlat_clsz, mbarl, mbaru, mxla_mngn_intp_intl;
};

// Bus master stays enabled in every case: lspci shows the latency timer
// only then. Header type 0, so that lspci decodes the base address.
const HeaderCase kHeaders[] = {
    {"aborts received, 64-bit base", 0x30100006, 0x00004008, 0xfedcb00c, 0x00000000, 0x0000010b},
    {"errors and signalled abort, 32-bit base, memory off", 0xc9000004, 0x0000f800, 0x12345008,
     0x00000000, 0x00000105},
    {"every status flag, base above 4 GiB", 0xf9100006, 0x00002010, 0x8000000c, 0x00000002,
     0x0000020a},
};

// Our label, lspci's line and word for the same bit.
struct FlagPair {
    const char *label;
    const char *lspci_line;
    const char *lspci_word;
};
const FlagPair kFlags[] = {
    {"Parity error:", "Status:", "<PERR"},
    {"System error:", "Status:", ">SERR"},
    {"Master abort received:", "Status:", "<MAbort"},
    {"Target abort received:", "Status:", "<TAbort"},
    {"Target abort signalled:", "Status:", ">TAbort"},
    {"Data parity error:", "Status:", "ParErr"},
    {"Bus master enebled:", "Control:", "BusMaster"},
    {"Memory space enabled:", "Control:", "Mem"},
};

std::string trimmed(const std::string &text)
{
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

using LspciCrossCheck = RegisterBlockTest;

TEST_F(LspciCrossCheck, HeaderDecodesTheSame)
{
    const std::string lspci = find_lspci();
    if (lspci.empty())
        GTEST_SKIP() << "lspci is not installed (Debian package pciutils); cross-check skipped";

    for (const HeaderCase &c : kHeaders) {
        SCOPED_TRACE(c.name);
        set(0x000, 0x014810e3);  // device and vendor of the bridge
        set(0x008, 0x06800001);  // other bridge, revision 1
        set(0x004, c.stat_cmmd);
        set(0x00c, c.head_mlat_clsz);
        set(0x010, c.mbarl);
        set(0x014, c.mbaru);
        set(0x03c, c.mxla_mngn_intp_intl);

        const std::string page = output_of(pcidecode);
        const std::string theirs = run_lspci(lspci, header_dump());
        ASSERT_NE(line_starting(theirs, "Status:"), "") << "lspci gave:\n" << theirs;

        for (const FlagPair &flag : kFlags)
            EXPECT_EQ(trimmed(value_after(page, flag.label)),
                      lspci_flag(line_starting(theirs, flag.lspci_line), flag.lspci_word))
                << flag.label;

        // "Latency: 64, Cache Line Size: 32 bytes"
        EXPECT_EQ(value_after(page, "Master latency timer: "),
                  std::to_string(atoi(value_after(theirs, "Latency: ").c_str())));

        // "Region 0: Memory at fedcb000 (64-bit, prefetchable)"
        const std::string region = value_after(theirs, "Region 0: Memory at ");
        ASSERT_NE(region, "") << "lspci gave:\n" << theirs;
        const std::string ours = value_after(page, "PCI MEM base address of the registers: ");
        EXPECT_EQ(strtoull(ours.c_str(), nullptr, 16), strtoull(region.c_str(), nullptr, 16))
            << ours << " against " << region;

        // "Interrupt: pin A routed to IRQ 11"
        const std::string interrupt = line_starting(theirs, "Interrupt:");
        const size_t irq = interrupt.find("IRQ ");
        ASSERT_NE(irq, std::string::npos) << "lspci gave:\n" << theirs;
        EXPECT_EQ(value_after(page, "Interrupt line: "), interrupt.substr(irq + 4));
    }
}

}  // namespace
