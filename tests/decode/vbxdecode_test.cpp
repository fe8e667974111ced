// vbxdecode end to end under the board simulator: its JSON against the
// schema and against its text pages, its text pages against busprobe's,
// what diff names after a change, its start-up failures, and that it
// writes no register.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "own_file_system.h"
#include "page_text.h"
#include "private_tmp.h"
#include "schema_check.h"
#include "simulated_board.h"
#include "startup_texts.h"
#include "temp_dir.h"
#include "tsi148_registers.h"

namespace {

using json = nlohmann::json;

const char *const kVbxdecode = VBX_VBXDECODE_PATH;

const char *const kPageNames[] = {
    "pci",        "pci-error", "board-registers", "outbound", "dma",
    "interrupts", "misc",      "exception",       "inbound",  "outbound-raw"};

// A VE917 on which every field differs from the default board: every
// register from 0x100 up reads all ones (so the DMA error details and the
// exception capture are shown), the PCI header's status words too, the
// board ports hold other bits, the identification structure is of
// version 2 and the bridge is of revision 2.
std::string every_field_set_board()
{
    std::string toml =
        "[firmware]\nid_offset = 0x100\nid = [2, 2, 31, 0]\n"
        "[ports]\n0x210 = 0x7e\n0x211 = 0xdb\n0x212 = 0x02\n0x214 = 0x00\n0x31e = 0x3e\n"
        "[tsi148]\n0x000 = 0x014810e3\n0x004 = 0xffffffff\n0x008 = 0x06800002\n"
        "0x00c = 0x0000ff00\n0x010 = 0xfeb00004\n0x03c = 0x000001ff\n0x044 = 0xffffffff\n";
    for (const Tsi148NamedRegister &r : tsi148_named_registers()) {
        if (r.offset >= kTsi148ReversedFrom) {
            char line[32];
            std::snprintf(line, sizeof line, "0x%03x = 0xffffffff\n", r.offset);
            toml += line;
        }
    }
    return toml;
}

json decode_json(SimulatedBoard &board, std::vector<std::string> extra = {})
{
    std::vector<std::string> command = {kVbxdecode, "--format", "json"};
    command.insert(command.end(), extra.begin(), extra.end());
    const RunResult run = board.run("", command);
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out, nullptr, false);
}

std::string decode_text(SimulatedBoard &board, const std::string &page)
{
    const RunResult run = board.run("", {kVbxdecode, "--page", page});
    EXPECT_EQ(run.status, 0) << run.err;
    // The first line names the board; the page follows.
    return run.out.substr(run.out.find('\n') + 1);
}

// A VE917 of revision 1 and nothing else, with `more` after its [tsi148]
// lines.
std::string plain_ve917(const std::string &more = "")
{
    return startup::board_with(startup::structure_at(0x1000, startup::kVE917), 1, more);
}

std::string trim(const std::string &text)
{
    const size_t begin = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// ---- every text of a text page is in the JSON, for the same field ----------

class PageAgainstJson {
public:
    explicit PageAgainstJson(const json &page) : page_(page) {}

    // The lines of `text` that the JSON page does not account for.
    std::vector<std::string> unexplained(const std::string &text)
    {
        std::vector<std::string> left;
        std::vector<std::string> headings;
        for (const std::string &line : lines_of(text)) {
            if (line.find('|') != std::string::npos) {
                if (line.find('=') != std::string::npos)
                    continue;  // a column rule
                std::vector<std::string> cells = cells_of(line);
                if (headings.empty() || cells[1] == headings[1])
                    headings = cells;
                else if (!row_explained(headings, cells))
                    left.push_back(line);
            } else if (!line_explained(line)) {
                left.push_back(line);
            }
        }
        return left;
    }

private:
    static std::vector<std::string> cells_of(const std::string &line)
    {
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
            cells.push_back(trim(line.substr(start, bar - start)));
        cells.push_back(trim(line.substr(start)));
        return cells;
    }

    // Rules, blank lines, titles and notes, headings whose every number is
    // the value of a register read, and "label text" lines of a field or
    // value of that label and text.
    bool line_explained(const std::string &line) const
    {
        if (line.empty() || line.find_first_not_of("=-") == std::string::npos)
            return true;
        for (const char *literal : {"PCI configuration registers", "Other PCI registers", "NOTE: "})
            if (line.rfind(literal, 0) == 0)
                return true;
        // A field may also stand alone, its text the whole line ("No PCI
        // error detected").
        for (const json &reg : page_["registers"]) {
            for (const json &field : reg["fields"])
                if (labelled(line, field["label"], field["text"]) || line == field["text"])
                    return true;
        }
        for (const json &value : page_["values"])
            if (labelled(line, value["label"], value["text"]))
                return true;
        return register_dump(line);
    }

    static bool labelled(const std::string &line, const std::string &label, const std::string &text)
    {
        if (label.empty() ? line != text : line.rfind(label, 0) != 0)
            return false;
        std::string rest = line.substr(label.size());
        if (!rest.empty() && rest[0] == ':')
            rest.erase(0, 1);
        return trim(rest) == text;
    }

    // "stat_cmmd (0x02b00146):" names a register and its value; in other
    // lines ("inten = 0x...", "mbarl/u (0x... / 0x...):", "Decoder 0:
    // otsau = 0x...") each hexadecimal number is the value of a register
    // of the page, one whose name starts with the name before "=" if any.
    bool register_dump(const std::string &line) const
    {
        static const std::regex heading("^([a-z0-9_]+) \\((0x[0-9a-f]+)\\):$");
        static const std::regex number("(?:([a-z_][a-z0-9_]*) = )?(0x[0-9a-f]+)");
        std::smatch m;
        if (std::regex_match(line, m, heading))
            return has_register(m[1], m[2], true);
        bool any = false;
        for (std::sregex_iterator n(line.begin(), line.end(), number), end; n != end; ++n) {
            any = true;
            if (!has_register((*n)[1], (*n)[2], false))
                return false;
        }
        return any;
    }

    bool has_register(const std::string &name, const std::string &hex, bool whole_name) const
    {
        for (const json &reg : page_["registers"]) {
            const std::string reg_name = reg["name"];
            const bool named = whole_name ? reg_name == name : reg_name.rfind(name, 0) == 0;
            if (named && reg["value_hex"] == hex)
                return true;
        }
        return false;
    }

    // A row of a table: each cell is the text of the field named by its
    // column heading, in the register that the row stands for.
    bool row_explained(const std::vector<std::string> &headings,
                       const std::vector<std::string> &cells) const
    {
        if (cells.size() != headings.size())
            return false;
        std::string row_label;
        std::vector<std::string> texts = cells;
        if (texts[0].find(':') != std::string::npos) {  // "Enabled:  No": label and first cell
            row_label = texts[0].substr(0, texts[0].find(':'));
            texts[0] = trim(texts[0].substr(texts[0].find(':') + 1));
        }
        for (size_t i = 0; i < headings.size(); ++i) {
            if (!cell_explained(row_label, cells[0], headings[i], texts[i]))
                return false;
        }
        return true;
    }

    bool cell_explained(const std::string &row_label, const std::string &first,
                        const std::string &heading, const std::string &text) const
    {
        if (page_.contains("windows")) {
            const json &row = page_["windows"][std::stoul(first)];
            if (heading == "LSI")
                return text == first;
            if (heading == "VME address range")
                return text ==
                       std::string(row["vme_start_hex"]) + " - " + std::string(row["vme_end_hex"]);
            if (heading == "PCI address range")
                return text ==
                       std::string(row["pci_start_hex"]) + " - " + std::string(row["pci_end_hex"]);
            return has_field(std::string(row["attributes"]).substr(0, 2), "_" + first, heading,
                             text);
        }
        // The interrupt tables: one row per register, the routing row over
        // two of them.
        static const std::map<std::string, std::vector<std::string>> kRowRegisters = {
            {"Enabled", {"inten"}},
            {"En. out", {"inteo"}},
            {"Pending", {"ints"}},
            {"Mapping", {"intm1", "intm2"}}};
        const auto registers = kRowRegisters.find(row_label);
        if (registers == kRowRegisters.end())
            return false;
        for (const std::string &name : registers->second)
            if (has_field(name, "", heading, text))
                return true;
        return false;
    }

    // A field of `label` and `text` in a register named `prefix`... (with
    // `window` as its number, when given as "_N").
    bool has_field(const std::string &prefix, const std::string &window, const std::string &label,
                   const std::string &text) const
    {
        for (const json &reg : page_["registers"]) {
            const std::string name = reg["name"];
            if (name.rfind(prefix, 0) != 0)
                continue;
            if (!window.empty() &&
                name.substr(name.size() - (window.size() - 1)) != window.substr(1))
                continue;
            for (const json &field : reg["fields"])
                if (field["label"] == label && field["text"] == text)
                    return true;
        }
        return false;
    }

    const json &page_;
};

void expect_pages_match_json(SimulatedBoard &board)
{
    const json doc = decode_json(board);
    ASSERT_FALSE(doc.is_discarded());
    for (const char *name : kPageNames) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(doc["pages"].contains(name));
        PageAgainstJson check(doc["pages"][name]);
        EXPECT_EQ(check.unexplained(decode_text(board, name)), std::vector<std::string>{});
    }
}

TEST(VbxdecodeJson, FitsTheSchemaOnTheExampleAndEveryFieldBoards)
{
    SchemaCheck schema(json::parse(read_file(VBX_VBXDECODE_SCHEMA)));
    std::vector<SimulatedBoard> boards;
    boards.push_back(SimulatedBoard());
    boards.push_back(SimulatedBoard::file(VBX_EXAMPLE_BOARDS "/vo717.toml"));
    boards.push_back(SimulatedBoard(every_field_set_board()));
    for (SimulatedBoard &board : boards) {
        const json doc = decode_json(board);
        ASSERT_FALSE(doc.is_discarded());
        EXPECT_EQ(schema.violations(doc), std::vector<std::string>{});
        EXPECT_EQ(doc["pages"].size(), std::size(kPageNames));
    }
}

// The schema check itself sees a document that breaks the schema.
TEST(VbxdecodeJson, SchemaCheckFindsWhatBreaksTheSchema)
{
    SchemaCheck schema(json::parse(read_file(VBX_VBXDECODE_SCHEMA)));
    SimulatedBoard board;
    json doc = decode_json(board, {"--page", "dma"});
    doc["pages"]["dma"]["registers"][0]["fields"][0]["bits"] = "32";
    doc["pages"]["dma"]["registers"][1]["port"] = 0x211;  // beside its offset
    doc["pages"]["dma"]["registers"][1]["port_hex"] = "0x211";
    doc["pages"]["dma"]["extra"] = 1;
    doc["board"]["name"] = "VX000";
    EXPECT_EQ(schema.violations(doc).size(), 4u);
}

TEST(VbxdecodeJson, EveryTextOfTheDefaultBoardsPagesIsInTheJson)
{
    SimulatedBoard board;
    expect_pages_match_json(board);
}

TEST(VbxdecodeJson, EveryTextOfAPageWithEveryFieldSetIsInTheJson)
{
    SimulatedBoard board(every_field_set_board());
    expect_pages_match_json(board);
    const json doc = decode_json(board);
    EXPECT_EQ(doc["bridge"], json::parse(R"({"revision": 2, "revision_known": false})"));
    EXPECT_EQ(doc["board"]["structure_version"], 2);
    // The conditional parts are there: DMA error details, exception capture.
    EXPECT_EQ(doc["pages"]["dma"]["registers"][1]["fields"].size(), 7u);
    EXPECT_EQ(doc["pages"]["exception"]["values"][0]["value_hex"], "0xffffffffffffffff");
}

// ---- the text pages are busprobe's -----------------------------------------

// The page that busprobe prints for a menu path, from its output: what
// follows the last prompt before it, up to the next menu.
std::string busprobe_page(SimulatedBoard &board, const std::string &choices, int prompts)
{
    const RunResult run = board.run(choices);
    EXPECT_EQ(run.status, 0);
    size_t start = 0;
    for (int i = 0; i < prompts; ++i)
        start = run.out.find("Your choice: ", start) + std::string("Your choice: ").size();
    return run.out.substr(start, run.out.find("\nSelect an option:", start) - start);
}

TEST(VbxdecodeText, EachPageIsBusprobesPageLineForLine)
{
    const struct {
        const char *page;
        const char *choices;
        int prompts;
    } cases[] = {
        {"pci", "3\n1\n0\n0\n", 2},          {"pci-error", "3\n2\n0\n0\n", 2},
        {"board-registers", "4\n0\n", 1},    {"outbound", "2\n2\n0\n0\n", 2},
        {"dma", "2\n3\n0\n0\n", 2},          {"interrupts", "2\n4\n0\n0\n", 2},
        {"misc", "2\n5\n0\n0\n", 2},         {"inbound", "2\n7\n0\n0\n", 2},
        {"outbound-raw", "2\n8\n0\n0\n", 2},
    };
    for (const char *path : {"", VBX_EXAMPLE_BOARDS "/vo717.toml"}) {
        SimulatedBoard board = *path ? SimulatedBoard::file(path) : SimulatedBoard();
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.page);
            EXPECT_EQ(decode_text(board, c.page), busprobe_page(board, c.choices, c.prompts));
        }
    }
}

// The exception page is busprobe's but for its note, and re-arms nothing:
// a held capture is still held after vbxdecode, and busprobe shows it.
TEST(VbxdecodeText, ExceptionCaptureIsShownAndNotRearmed)
{
    SimulatedBoard board(
        plain_ve917("0x260 = 0x00000001\n0x264 = 0x23456780\n0x268 = 0x80080d00\n"));
    const std::string page = decode_text(board, "exception");
    EXPECT_EQ(board.reg(0x268), 0x80080d00u);
    EXPECT_NE(page.find("NOTE: The registers are shown as read and not reset"), std::string::npos);
    EXPECT_NE(page.find("VMEbus address:             0x0000000123456780\n"), std::string::npos);

    std::string shown = busprobe_page(board, "2\n6\n0\n0\n", 2);
    const std::string note = "NOTE: After dumping the information the registers will be reset to "
                             "prepare them for capturing the next error\n";
    ASSERT_NE(shown.find(note), std::string::npos);
    shown.replace(shown.find(note), note.size(),
                  "NOTE: The registers are shown as read and not reset: a held error stays held "
                  "until busprobe shows it or the capture is re-armed\n");
    EXPECT_EQ(page, shown);
    EXPECT_EQ(board.reg(0x268) & kVeatHeld, 0u) << "busprobe re-arms it";
}

// ---- diff -------------------------------------------------------------------

struct Compared {
    int status;
    std::string out;
};

Compared diff(SimulatedBoard &board, const json &a, const json &b)
{
    TempDir dir("vbxdecode-diff");
    const std::string pa = dir.path + "/before.json", pb = dir.path + "/after.json";
    FILE *f = std::fopen(pa.c_str(), "w");
    std::fputs(a.dump().c_str(), f);
    std::fclose(f);
    f = std::fopen(pb.c_str(), "w");
    std::fputs(b.dump().c_str(), f);
    std::fclose(f);
    const RunResult run = board.run("", {kVbxdecode, "diff", pa, pb});
    return {run.status, run.out};
}

TEST(VbxdecodeDiff, OneRegisterChangedNamesExactlyItsFields)
{
    // The default board with dctl0 (0 there) set: direct mode, buffered
    // data delivered on a VMEbus error, 1024-byte VMEbus blocks, 8 us
    // VMEbus back-off, 32 us PCI back-off.
    std::string changed = read_file(VBX_EXAMPLE_BOARDS "/ve917.toml");
    changed.replace(changed.find("[tsi148]\n"), 9, "[tsi148]\n0x500 = 0x00825406\n");
    SimulatedBoard before, after(changed);
    const Compared result = diff(before, decode_json(before), decode_json(after));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "dma dctl0 DMA mode: Linked list -> Direct\n"
                          "dma dctl0 Deliver buffered data on VMEbus error: No -> Yes\n"
                          "dma dctl0 VMEbus (read) block size: 32 bytes -> 1024 bytes\n"
                          "dma dctl0 VMEbus back off time: 0 us -> 8 us\n"
                          "dma dctl0 PCI back off time: 0 us -> 32 us\n");
    EXPECT_EQ(diff(before, decode_json(before), decode_json(before)).status, 0);
}

// One board at two times: SYSRESET toggled and outbound window 0 edited
// through busprobe in between.
TEST(VbxdecodeDiff, BoardBeforeAndAfterSysresetAndAWindowEdit)
{
    SimulatedBoard board;
    const json before = decode_json(board);
    // Toggle SYSRESET; then window 0: start 0x0:0x90000000, end
    // 0x0:0x9fff0000, offset unchanged, enabled.
    board.run("5\n2\n9\n0\n90000000\n0\n9fff0000\n\n\n1\n0\n0\n");
    const json after = decode_json(board);
    const Compared result = diff(board, before, after);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "board-registers csr2 Effect of VMEbus SYSRESET#: SBC reset -> No effect\n"
              "outbound otsal0 value: 0x80000000 -> 0x90000000\n"
              "outbound oteal0 value: 0x8fff0000 -> 0x9fff0000\n"
              "outbound-raw otsal0 value: 0x80000000 -> 0x90000000\n"
              "outbound-raw oteal0 value: 0x8fff0000 -> 0x9fff0000\n");
}

TEST(VbxdecodeDiff, FilesThatAreNoDocumentsAreErrors)
{
    SimulatedBoard board;
    TempDir dir("vbxdecode-diff");
    const std::string text = dir.path + "/page.txt";
    FILE *f = std::fopen(text.c_str(), "w");
    std::fputs("dctl0 (0x00000000):\n", f);
    std::fclose(f);
    const RunResult not_json = board.run("", {kVbxdecode, "diff", text, text});
    EXPECT_EQ(not_json.status, 2);
    EXPECT_EQ(not_json.err, "vbxdecode: " + text + ": not JSON\n");
    const RunResult missing = board.run("", {kVbxdecode, "diff", dir.path + "/none.json", text});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "vbxdecode: " + dir.path + "/none.json: No such file or directory\n");
    EXPECT_EQ(board.run("", {kVbxdecode, "diff", text}).status, 2);
}

// ---- where the output goes ----------------------------------------------------

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    for (const std::filesystem::directory_entry &e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

mode_t kind_of(const char *path)
{
    struct stat st {};
    return lstat(path, &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Standard output or a named file that cannot be written is a failure with
// its message, whatever vbxdecode was writing.
TEST(VbxdecodeOutput, AFullOutputIsAFailureWithItsMessage)
{
    SimulatedBoard board;
    TempDir dir("vbxdecode-full");
    const std::string doc = dir.path + "/a.json";
    std::ofstream(doc) << board.run("", {kVbxdecode, "--format", "json", "--page", "misc"}).out;
    std::string other = read_file(doc);
    other.replace(other.find("\"1 us\""), 6, "\"2 us\"");
    std::ofstream(dir.path + "/b.json") << other;
    const std::string kFull = "vbxdecode: standard output: No space left on device\n";
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--page", "list"}, kFull},
        {{"--page", "misc"}, kFull},
        {{"diff", doc, dir.path + "/b.json"}, kFull},
        {{"--output", "/dev/full"}, "vbxdecode: /dev/full: No space left on device\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> command = {kVbxdecode};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const RunResult run = board.start(command, {{STDOUT_FILENO, "/dev/full"}}).finish();
        EXPECT_EQ(run.status, 2) << c.arguments[0];
        EXPECT_EQ(run.err, c.error);
    }
    EXPECT_EQ(kind_of("/dev/full"), static_cast<mode_t>(S_IFCHR)) << "the device stays";
}

// A folder on a full tmpfs of this test's own (skipped where the process
// gets no mount namespace), unmounted at the end.
class VbxdecodeFullFileSystem : public OwnFileSystem {
protected:
    void SetUp() override { mount("size=64k"); }
};

// A document larger than the file system: the file it would replace, or
// the link that names it, stays as it was and nothing else is left; a
// name for standard output is written in place and stays.
TEST_F(VbxdecodeFullFileSystem, TheOldFileStaysAndNothingIsLeft)
{
    SimulatedBoard board;
    const std::string file = dir_.path + "/board.json";
    std::ofstream(file) << "old board";
    ASSERT_EQ(symlink("board.json", (dir_.path + "/latest.json").c_str()), 0);
    const std::set<std::string> before = entries(dir_.path);
    for (const char *name : {"board.json", "latest.json", "new.json"}) {
        const std::string path = dir_.path + "/" + name;
        const RunResult run = board.run("", {kVbxdecode, "--format=json", "--output", path});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.err, "vbxdecode: " + path + ": No space left on device\n");
        EXPECT_EQ(read_file(file), "old board") << name;
        EXPECT_EQ(entries(dir_.path), before) << name;
    }
    EXPECT_EQ(kind_of((dir_.path + "/latest.json").c_str()), static_cast<mode_t>(S_IFLNK));

    const std::string out = dir_.path + "/out";
    std::ofstream(out).flush();
    const RunResult run =
        board
            .start({kVbxdecode, "--format=json", "--output", "/dev/stdout"}, {{STDOUT_FILENO, out}})
            .finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vbxdecode: /dev/stdout: No space left on device\n");
    EXPECT_EQ(kind_of("/dev/stdout"), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(kind_of(out.c_str()), static_cast<mode_t>(S_IFREG));
}

// ---- command line and start-up ---------------------------------------------

TEST(VbxdecodeCommandLine, PagesFormatAndOutput)
{
    SimulatedBoard board;
    const RunResult list = board.run("", {kVbxdecode, "--page", "list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(count_lines_starting(list.out, ""), std::size(kPageNames));
    EXPECT_EQ(board.trace(), "") << "listing the pages touches no driver";

    const json two = decode_json(board, {"--page", "misc", "--page=pci", "--page", "misc"});
    std::vector<std::string> names;
    for (const auto &[name, page] : two["pages"].items())
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"misc", "pci"}));

    TempDir dir("vbxdecode-out");
    const std::string path = dir.path + "/board.json";
    const RunResult written = board.run("", {kVbxdecode, "--format=json", "--output", path});
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(json::parse(read_file(path)), decode_json(board));

    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{"--page", "nope"}, {"--format", "xml"}, {"--page"}, {"extra"}}) {
        std::vector<std::string> command = {kVbxdecode};
        command.insert(command.end(), wrong.begin(), wrong.end());
        const RunResult run = board.run("", command);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: vbxdecode"), std::string::npos);
    }
}

TEST(VbxdecodeCommandLine, StartUpFailuresCarryBusprobesTexts)
{
    const struct {
        std::string description;
        std::string error;
    } cases[] = {
        {"[faults]\nio_open = \"ENOENT\"\n", "error"},
        {"[ports]\n0x210 = 0x81\n", "vbxdecode: Board Id structure not found !!\n"},
        {"[firmware]\nid_offset = 0x1000\nid = [1, 2, 28, 1]\n",
         "Board Id Structure Version:1\nBoard Type:2\nBoard Id:28,1\n"
         "vbxdecode: This type of DAD board is not supported\n"},
        {plain_ve917("[faults]\nvme_open = true\n"), "VME"},
        {plain_ve917("[faults]\nport_read = [0x211]\n"),
         "vbxdecode: cannot read page board-registers:\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        SimulatedBoard board(c.description);
        const RunResult run = board.run("", {kVbxdecode, "--format", "json"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

}  // namespace
