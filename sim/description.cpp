// Reading and checking board descriptions, and the board one makes.
#include "description.h"

#include <toml++/toml.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "errno_name.h"
#include "register_store.h"

namespace vbxsim {

namespace {

// A fault in the description: where and what.
struct Refusal {
    // Line of the description, counted from 1, that the error message names.
    uint32_t line;
    // Reason in plain words. It may echo keys or values from the text, so parse_description passes
    // it through printable before showing it.
    std::string what;
};

// Ends the reading by throwing a Refusal that parse_description catches. Since it never returns,
// the helpers below may use a pointer straight after `if (!value) refuse(...)` without an else
// branch. Only the first line of `where` is kept.
[[noreturn]] void refuse(const toml::source_region &where, const std::string &what)
{
    throw Refusal{where.begin.line, what};
}

// Formats for messages, in lower case and without leading zeros: 528 becomes "0x210". The longest
// result is "0x" and 16 digits, which fits the buffer with its terminator.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Reads a whole number from 0 to `max`, both included. Callers that narrow the result rely on
// `max` being within the narrower type, so raise a limit only together with the field it fills.
uint64_t integer(const toml::node &node, const std::string &what, uint64_t max)
{
    const auto *value = node.as_integer();
    if (!value)
        refuse(node.source(), what + " must be an integer");
    int64_t number = value->get();
    // Tested before the conversion to unsigned: -1 would turn into 0xffffffffffffffff and be
    // reported as above the limit instead of as negative.
    if (number < 0)
        refuse(node.source(), what + " must not be negative");
    if (static_cast<uint64_t>(number) > max)
        refuse(node.source(), what + " " + hex(number) + " is above " + hex(max));
    return static_cast<uint64_t>(number);
}

std::string string(const toml::node &node, const std::string &what)
{
    const auto *value = node.as_string();
    if (!value)
        refuse(node.source(), what + " must be a string");
    return value->get();
}

bool boolean(const toml::node &node, const std::string &what)
{
    const auto *value = node.as_boolean();
    if (!value)
        refuse(node.source(), what + " must be true or false");
    return value->get();
}

// Returns a reference into the parsed tree, so it is valid only as long as the root table in
// parse_description. The size check here is what bounds the loops and counters of the callers.
const toml::array &array(const toml::node &node, const std::string &what, size_t max_items)
{
    const auto *value = node.as_array();
    if (!value)
        refuse(node.source(), what + " must be an array");
    if (value->size() > max_items)
        refuse(node.source(), what + " has more than " + std::to_string(max_items) + " entries");
    return *value;
}

const toml::table &table(const toml::node &node, const std::string &what)
{
    const auto *value = node.as_table();
    if (!value)
        refuse(node.source(), what + " must be a table");
    return *value;
}

// A key that is an address: 0x-prefixed hexadecimal or decimal.
uint32_t address_key(const toml::key &key, const std::string &what, uint64_t max)
{
    // A key has no number type in TOML, so its spelling is converted here. The base is given
    // explicitly, hence a leading zero does not mean octal: "0210" is 210, while "0x0210" is 528.
    std::string text(key.str());
    // A bare "0x" is too short to count as hexadecimal. It is then checked as decimal and refused
    // for its 'x'.
    bool is_hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string digits = is_hex ? text.substr(2) : text;
    const char *allowed = is_hex ? "0123456789abcdefABCDEF" : "0123456789";
    // With at most 16 digits, all from the allowed set, std::stoull can neither overflow 64 bits
    // nor fail to convert, so it throws nothing. The limit counts leading zeros too: a longer
    // spelling of a small address is refused.
    if (digits.empty() || digits.size() > 16 ||
        digits.find_first_not_of(allowed) != std::string::npos)
        refuse(key.source(), "key '" + text + "' is not a " + what + " (write it as 0x...)");
    uint64_t number = std::stoull(digits, nullptr, is_hex ? 16 : 10);
    if (number > max)
        refuse(key.source(), what + " " + hex(number) + " is above " + hex(max));
    return static_cast<uint32_t>(number);
}

// Keys spelled differently (0x210, 0x0210, 528) may name one address: the
// later of two is refused, as TOML refuses a key given twice. The parser
// hands keys out in its own order, so `lines` keeps where each one stood.
template <typename Value>
void put_once(std::map<uint32_t, Value> &entries, std::map<uint32_t, uint32_t> &lines,
              uint32_t address, Value value, const toml::key &key, const std::string &what)
{
    const uint32_t line = key.source().begin.line;
    if (auto [earlier, added] = lines.emplace(address, line); !added) {
        const uint32_t first = std::min(earlier->second, line),
                       second = std::max(earlier->second, line);
        throw Refusal{second, what + " " + hex(address) + " is given twice (also on line " +
                                  std::to_string(first) + ")"};
    }
    // Reached only for an address not seen before, so nothing is overwritten as long as `entries`
    // and `lines` are filled by the same loop.
    entries[address] = value;
}

// Turns pairs of digits into bytes in the order written: "0aFF" gives 0x0a, 0xff. An empty string
// passes and gives no bytes. Spaces or a 0x prefix are refused.
std::vector<uint8_t> hex_bytes(const toml::node &node, const std::string &what, size_t max_bytes)
{
    std::string text = string(node, what);
    // Must come before the conversion below: it guarantees that each substr holds two hexadecimal
    // digits, so std::stoul cannot throw.
    if (text.size() % 2 != 0 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        refuse(node.source(), what + " must be an even number of hexadecimal digits");
    if (text.size() / 2 > max_bytes)
        refuse(node.source(), what + " holds more than " + std::to_string(max_bytes) + " bytes");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every key of `t` must be one of `known`.
void known_keys(const toml::table &t, const std::string &section,
                std::initializer_list<std::string_view> known)
{
    // A misspelt optional key would otherwise go unnoticed and leave its default in force, so an
    // unknown name is a refusal and not a warning.
    for (auto &&[key, node] : t) {
        bool found = false;
        for (auto name : known)
            found = found || key.str() == name;
        if (!found)
            refuse(key.source(), "unknown key '" + std::string(key.str()) + "' in " + section);
    }
}

// Calls `read` with the table and the position of each array entry, in the order written. The
// position is handed on because a missing key has none of its own, and because the cross checks
// need it later.
template <typename F>
void each_entry(const toml::node &node, const std::string &what, size_t max_items, F &&read)
{
    for (const toml::node &entry : array(node, what, max_items))
        read(table(entry, "each entry of " + what), entry.source());
}

// Fetches a key that must be present. An absent key has no place in the text, so the refusal
// points at `where`, the table that lacks it.
const toml::node &required(const toml::table &t, const toml::source_region &where,
                           std::string_view key, const std::string &what)
{
    const toml::node *node = t.get(key);
    if (!node)
        refuse(where, what + " needs '" + std::string(key) + "'");
    return *node;
}

// The parser quotes the character it stumbled on, which may be a line end
// or any other control byte: the message stays one line of plain text.
std::string printable(std::string_view text)
{
    // Backslashes are copied unchanged, so the result is for people to read and cannot be turned
    // back into the original. Bytes from 0x80 up pass through as they are, which keeps UTF-8 in
    // file names intact.
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The first characters of the string that starts at `at`, as they stand
// on its line: enough to find it.
std::string string_start(std::string_view text, size_t at)
{
    constexpr size_t kShown = 24;
    // Cuts at the line end, or at the end of the text when there is none: find then returns npos,
    // and std::min picks the size.
    std::string_view start = text.substr(at, std::min(text.find('\n', at), text.size()) - at);
    if (!start.empty() && start.back() == '\r')
        start.remove_suffix(1);
    return printable(start.substr(0, kShown)) + (start.size() > kShown ? "..." : "");
}

// Bounds that keep the parser's recursion shallow whatever the text: the
// parts of one dotted key, and arrays and tables open at once. A board
// description needs two parts and three levels at most.
constexpr int kMaxKeyParts = 16;
constexpr int kMaxNesting = 16;

// A board description is ASCII text. Every byte outside printable ASCII,
// tab and line ends is refused before the parser sees it (toml++ 3.3 runs
// into undefined behaviour while it refuses some of them), and so are keys
// and nesting deeper than the bounds above (its recursion has no bound).
// The scan skips strings and comments, where dots and brackets are text.
void check_text(std::string_view text)
{
    // Looked for first because the scan below would refuse its first byte, 0xEF, with a message
    // that does not tell the reader which invisible thing to remove.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        throw Refusal{1, "the text starts with a UTF-8 byte-order mark: a board description is "
                         "ASCII text without one"};
    uint32_t line = 1;
    // First pass: every byte, including those in strings and comments. It finishes before the
    // second pass starts, so a bad byte is reported ahead of any fault of structure, even one on
    // an earlier line.
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x7F)
            throw Refusal{line, "byte " + hex(c) +
                                    " is not printable ASCII: a board description is ASCII text"};
        if (c == '\n')
            ++line;
    }

    // Second pass: a small scanner that knows just enough TOML to tell strings and comments from
    // the rest. It does not check the grammar, which is left to the parser.
    line = 1;
    // `dots` counts the dots since the last separator, so it measures one key or value. `depth`
    // counts the brackets open at this point, those of table headers included.
    int dots = 0, depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Stops in front of the line end, so that the '\n' branch below still sees it, counts the
        // line and resets the dots.
        if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n')
                ++i;
        } else if (c == '"' || c == '\'') {
            // The empty string "" is not taken for a multi-line one, since its third character
            // differs. Near the end of the text compare sees fewer than three characters and so
            // finds no match.
            const bool multi_line = text.compare(i, 3, std::string(3, c)) == 0;
            const size_t quotes = multi_line ? 3 : 1;
            // The start and its line are kept because the loop moves both `i` and `line` on. A
            // string that is never closed is reported where it opens, not where the text runs out.
            const size_t opened = i;
            const uint32_t opened_on = line;
            bool closed = false;
            for (i += quotes; i < text.size() && !closed; ++i) {
                if (text[i] == '\n') {
                    if (!multi_line)
                        break;  // a string of one line ends on it
                    ++line;
                } else if (c == '"' && text[i] == '\\') {
                    if (i + 1 < text.size() && text[i + 1] == '\n') {
                        if (!multi_line)
                            break;  // a line end escaped only in a multi-line string
                        ++line;
                    }
                    ++i;
                } else if (text.compare(i, quotes, std::string(quotes, c)) == 0) {
                    // Example: in """a""""" five quotes follow the a. This step and the loop below
                    // take all five, so the last two are not mistaken for the start of a new
                    // string.
                    i += quotes - 1;
                    // Up to two more quotes still belong to a multi-line string.
                    for (int more = 0;
                         multi_line && more < 2 && i + 1 < text.size() && text[i + 1] == c; ++more)
                        ++i;
                    closed = true;
                }
            }
            // Said here, where the string starts: what follows it is no TOML
            // the parser would read, and its faults are no faults of this text.
            if (!closed)
                throw Refusal{opened_on,
                              "the string " + string_start(text, opened) + " has no closing quote"};
            --i;  // the loop above stepped past the closing quote
        } else if (c == '.') {
            // A value holds a dot or two (1.5, a time); a dotted key one less than its parts.
            if (++dots >= kMaxKeyParts)
                throw Refusal{line, "a key of more than " + std::to_string(kMaxKeyParts) +
                                        " dotted parts"};
        } else if (c == '[' || c == '{') {
            dots = 0;
            if (++depth > kMaxNesting)
                throw Refusal{line, "arrays and tables nested more than " +
                                        std::to_string(kMaxNesting) + " deep"};
        } else if (c == ']' || c == '}') {
            dots = 0;
            // A closing bracket without an opening one leaves the depth at 0 instead of going
            // negative, which would allow deeper nesting later. The parser reports the stray
            // bracket.
            depth = depth > 0 ? depth - 1 : 0;
        } else if (c == '=' || c == ',' || c == '\n') {
            dots = 0;
            // Adds one for a line end and nothing for '=' or ','. Line ends inside strings are
            // counted in the string branch, so together the two keep `line` right.
            line += c == '\n';
        }
    }
}

// The text of line `number` (counted from 1), without its line end.
std::string_view line_of(std::string_view text, uint32_t number)
{
    // Walks from line end to line end. A number past the last line gives an empty view, so a
    // position the parser reports at the end of the text does no harm here.
    size_t start = 0;
    for (uint32_t n = 1; n < number && start != std::string_view::npos; ++n) {
        start = text.find('\n', start);
        start = start == std::string_view::npos ? start : start + 1;
    }
    if (start == std::string_view::npos || start > text.size())
        return {};
    // Without a further line end, find gives npos; the difference is still larger than what is
    // left, and substr cuts it to the rest of the text.
    std::string_view line = text.substr(start, text.find('\n', start) - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    return line;
}

// The parser's message for a fault on `line`. Its message for a key given
// twice quotes a key it has half rebuilt ('"0x0x210" ' for "0x210"): the
// line itself says better which one.
std::string parser_message(const toml::parse_error &e, std::string_view text, uint32_t line)
{
    // Recognises the fault by the wording of the toml++ message. If a library update changes that
    // wording, the parser's own message is shown instead, so look at this string when updating.
    if (e.description().find("cannot redefine existing") != std::string_view::npos)
        return "a key or table is given twice (each may be given once): " +
               printable(line_of(text, line));
    return printable(e.description());
}

// Physical addresses are 48 bits wide: an area ends at or below the limit.
constexpr uint64_t kPhysicalLimit = 1ull << 48;

// Expects `base` at or below the limit, which callers get from integer() with a maximum of
// kPhysicalLimit - 1; otherwise the subtraction would wrap. Example: an area at 0xfffffffff000 may
// have 0x1000 bytes and end exactly at the limit, while 0x2000 bytes are refused.
void below_physical_limit(const toml::source_region &at, const std::string &what, uint64_t base,
                          uint64_t size)
{
    if (size > kPhysicalLimit - base)
        refuse(at, what + " at " + hex(base) + " ends at " + hex(base + size) +
                       ", above the 48-bit physical address limit " + hex(kPhysicalLimit));
}

// Areas are half open, so neighbours that touch do not overlap: for 0x1000 bytes at 0x1000 and at
// 0x2000 the second test is 0x2000 < 0x2000, which is false.
bool overlap(uint64_t base1, uint64_t size1, uint64_t base2, uint64_t size2)
{
    return base1 < base2 + size2 && base2 < base1 + size1;
}

// Fills a Description from the parsed tree. read() sends each section to the method of its name,
// in whatever order the parser hands them out, so no section method may rely on another having
// run. What depends on several sections waits for cross_checks. The object is made for one
// reading: the lists and positions are never reset.
struct Reader {
    // Belongs to the caller. When a Refusal is thrown it is left half filled, which is why
    // parse_description reads into a local one.
    Description &d;
    // Lines of the memory regions and slaves, for the cross checks at the end.
    std::vector<toml::source_region> region_at, slave_at;
    toml::source_region pbuf_at{};       // line 0: the default region
    toml::source_region bar_at{};        // the [tsi148] key of mbarl or mbaru
    toml::source_region last_area_at{};  // the last memory area read

    // `id` and `id_offset` are only accepted together, and a lone one is refused at its own line.
    // Patches are independent of them.
    void firmware(const toml::table &t)
    {
        known_keys(t, "[firmware]", {"id_offset", "id", "patches"});
        const toml::node *offset = t.get("id_offset");
        const toml::node *id = t.get("id");
        if (offset) {
            d.has_id = true;
            d.id_offset = static_cast<uint32_t>(
                integer(*offset, "id_offset", kFirmwareSize - kBoardIdStructureSize));
            if (!id)
                refuse(offset->source(),
                       "id_offset needs 'id' (structure version, board type, two id bytes)");
        }
        if (id) {
            if (!offset)
                refuse(id->source(), "id needs 'id_offset' (where the structure starts)");
            const toml::array &bytes = array(*id, "id", 4);
            // array() has already refused more than four entries, so this catches fewer, the empty
            // array included.
            if (bytes.size() != 4)
                refuse(id->source(),
                       "id must hold four bytes: structure version, board type, two id bytes");
            for (size_t i = 0; i < 4; ++i)
                d.id[i] = static_cast<uint8_t>(integer(*bytes.get(i), "id byte", 0xFF));
        }
        if (const toml::node *patches = t.get("patches"))
            each_entry(*patches, "patches", 4096,
                       [&](const toml::table &p, const toml::source_region &at) {
                           known_keys(p, "a patch", {"offset", "hex"});
                           Description::Patch patch;
                           patch.offset =
                               static_cast<uint32_t>(integer(required(p, at, "offset", "a patch"),
                                                             "patch offset", kFirmwareSize - 1));
                           patch.bytes = hex_bytes(required(p, at, "hex", "a patch"), "patch hex",
                                                   kFirmwareSize);
                           // Offset and length are each in range by now, but their sum may not be.
                           // With the window of 0x20000 bytes, two bytes at 0x1fffe just fit and
                           // three are refused.
                           if (patch.offset + patch.bytes.size() > kFirmwareSize)
                               refuse(at, "patch at " + hex(patch.offset) +
                                              " reaches beyond the 128 KiB firmware window");
                           d.patches.push_back(std::move(patch));
                       });
    }

    void ports(const toml::table &t)
    {
        std::map<uint32_t, uint32_t> lines;
        for (auto &&[key, node] : t) {
            uint32_t port = address_key(key, "port", kPortCount - 1);
            // These ports are refused because a fixed value for them would compete with the CMOS
            // bytes and PCI devices that the description gives elsewhere.
            if (port == kCmosIndexPort || port == kCmosDataPort)
                refuse(key.source(),
                       "port " + hex(port) +
                           " is the CMOS index or data port: give CMOS bytes under [cmos]");
            // The data port is four bytes wide, so all four addresses are covered.
            if (port >= kPciDataPort && port < kPciDataPort + 4)
                refuse(key.source(), "port " + hex(port) + " is the PCI configuration data port");
            put_once(d.ports, lines, port, static_cast<uint8_t>(integer(node, "port value", 0xFF)),
                     key, "port");
        }
    }

    void cmos(const toml::table &t)
    {
        std::map<uint32_t, uint32_t> lines;
        for (auto &&[key, node] : t) {
            uint32_t index = address_key(key, "CMOS index", kCmosSize - 1);
            put_once(d.cmos, lines, index, static_cast<uint8_t>(integer(node, "CMOS byte", 0xFF)),
                     key, "CMOS index");
        }
    }

    void tsi148(const toml::table &t)
    {
        std::map<uint32_t, uint32_t> lines;
        for (auto &&[key, node] : t) {
            // The last offset accepted is that of the last 32-bit register of the block.
            uint32_t offset = address_key(key, "register offset", kTsi148BlockSize - 4);
            if (offset % 4 != 0)
                refuse(key.source(), "register offset " + hex(offset) + " is not a multiple of 4");
            put_once(d.tsi148, lines, offset,
                     static_cast<uint32_t>(integer(node, "register value", 0xFFFFFFFF)), key,
                     "register offset");
            // The two registers together hold the base address of the register block. Remembering
            // the line of the first one met gives cross_checks a place to point at when that block
            // collides with the default pbuf region, which has no line.
            const bool bar_register = offset == offsetof(Tsi148Registers, mbarl) ||
                                      offset == offsetof(Tsi148Registers, mbaru);
            if (bar_register && bar_at.begin.line == 0)
                bar_at = key.source();
        }
    }

    void vme(const toml::table &t)
    {
        known_keys(t, "[vme]", {"slaves", "interrupts"});
        if (const toml::node *slaves = t.get("slaves"))
            each_entry(
                *slaves, "slaves", kMaxSlaves,
                [&](const toml::table &s, const toml::source_region &at) {
                    known_keys(s, "a slave", {"space", "base", "size"});
                    const toml::node &space_node = required(s, at, "space", "a slave");
                    std::string space = string(space_node, "space");
                    // Zeroed so that a space of 0 after the loop means that no name matched. The
                    // comparison is exact, so "a16" is refused.
                    Description::Slave slave{};
                    for (uint32_t v : {kA16, kA24, kA32})
                        if (space == vme_space_name(v))
                            slave.space = v;
                    if (!slave.space)
                        refuse(space_node.source(), "space '" + space + "' is not A16, A24 or A32");
                    uint64_t span = vme_space_size(slave.space);
                    slave.base =
                        integer(required(s, at, "base", "a slave"), "slave base", span - 1);
                    slave.size = integer(required(s, at, "size", "a slave"), "slave size", span);
                    // The base is below `span` and the size at most `span`, so only the sum
                    // remains to be tested. With a span of 0x10000, a slave at 0xf000 may be
                    // 0x1000 bytes long but not 0x2000.
                    if (slave.size == 0 || slave.base + slave.size > span)
                        refuse(at, "slave at " + hex(slave.base) + " does not fit the " + space +
                                       " space");
                    // `slaves` and `slave_at` grow together: cross_checks uses one index for both.
                    d.slaves.push_back(slave);
                    slave_at.push_back(at);
                    last_area_at = at;
                });
        // Vectors are kept in the order written, and a repeated one stays in the list.
        if (const toml::node *vectors = t.get("interrupts"))
            for (const toml::node &v : array(*vectors, "interrupts", kMaxInterrupts))
                d.interrupts.push_back(static_cast<uint32_t>(integer(v, "interrupt vector", 0xFF)));
    }

    // Reads a base and a size that must both be given, in whole pages. The base is limited first,
    // as below_physical_limit requires. A base of 0 is accepted, a size of 0 is not.
    Description::Area area(const toml::table &t, const toml::source_region &at,
                           const std::string &what)
    {
        Description::Area a;
        a.base = integer(required(t, at, "base", what), what + " base", kPhysicalLimit - 1);
        a.size = integer(required(t, at, "size", what), what + " size", kMaxMemoryTotal);
        if (a.base % kPageSize != 0 || a.size % kPageSize != 0 || a.size == 0)
            refuse(at, what + " must start on a 4 KiB page and span whole pages");
        below_physical_limit(at, what, a.base, a.size);
        return a;
    }

    void memory(const toml::table &t)
    {
        known_keys(t, "[memory]", {"regions"});
        if (const toml::node *regions = t.get("regions"))
            each_entry(*regions, "regions", kMaxRegions,
                       [&](const toml::table &r, const toml::source_region &at) {
                           known_keys(r, "a region", {"base", "size"});
                           // Kept in step with `region_at`, which cross_checks reads by the same
                           // index.
                           d.regions.push_back(area(r, at, "a region"));
                           region_at.push_back(at);
                           last_area_at = at;
                       });
    }

    void pci(const toml::table &t)
    {
        known_keys(t, "[pci]", {"devices"});
        if (const toml::node *devices = t.get("devices"))
            each_entry(*devices, "devices", kMaxPciDevices,
                       [&](const toml::table &p, const toml::source_region &at) {
                           known_keys(p, "a device", {"vendor", "device", "config"});
                           Description::Pci dev;
                           dev.vendor = static_cast<uint32_t>(
                               integer(required(p, at, "vendor", "a device"), "vendor", 0xFFFF));
                           dev.device = static_cast<uint32_t>(
                               integer(required(p, at, "device", "a device"), "device", 0xFFFF));
                           // Optional, and may be shorter than the full configuration space. Its
                           // first four bytes have no effect, since fill_board writes the vendor
                           // and device over them.
                           if (const toml::node *config = p.get("config"))
                               dev.config = hex_bytes(*config, "config", kPciConfigSize);
                           d.pci.push_back(std::move(dev));
                       });
    }

    // Accepts at most one of the three ways to describe the processor; with none, the defaults of
    // Description stay. `given` counts the ways used, so a conflict is refused at the end
    // whichever keys make it up.
    void cpu(const toml::table &t)
    {
        known_keys(t, "[cpu]", {"mhz", "text", "missing"});
        int given = 0;
        if (const toml::node *mhz = t.get("mhz")) {
            d.cpu_mode = kCpuMhz;
            // Stays a string so that the digits reach the board as written: "2400.000" keeps its
            // zeros.
            d.cpu_text = string(*mhz, "mhz");
            char *end = nullptr;
            std::strtod(d.cpu_text.c_str(), &end);
            // Two tests that complete each other. std::strtod alone would take "1e3", "inf" or
            // leading spaces, which the character set excludes; the character set alone would take
            // "1.2.3", where std::strtod stops at the second dot.
            if (d.cpu_text.empty() || *end != '\0' ||
                d.cpu_text.find_first_not_of("0123456789.") != std::string::npos)
                refuse(mhz->source(), "mhz must be a rate in MHz such as \"2400.000\"");
            ++given;
        }
        if (const toml::node *text = t.get("text")) {
            d.cpu_mode = kCpuText;
            d.cpu_text = string(*text, "text");
            if (d.cpu_text.size() >= kCpuTextMax)
                refuse(text->source(),
                       "text is longer than " + std::to_string(kCpuTextMax - 1) + " bytes");
            ++given;
        }
        if (const toml::node *missing = t.get("missing")) {
            // `missing = false` says the same as leaving the key out, so it is not counted and may
            // stand beside mhz or text.
            if (boolean(*missing, "missing")) {
                d.cpu_mode = kCpuMissing;
                d.cpu_text.clear();
                ++given;
            }
        }
        if (given > 1)
            refuse(t.source(), "[cpu] takes one of mhz, text or missing");
    }

    void pbuf(const toml::table &t)
    {
        known_keys(t, "[pbuf]", {"base", "size"});
        // Noted before the keys are read. A line other than 0 in `pbuf_at` is how cross_checks
        // knows that the region was given and is not the default.
        pbuf_at = last_area_at = t.source();
        if (const toml::node *base = t.get("base"))
            d.pbuf.base = integer(*base, "pbuf base", kPhysicalLimit - 1);
        if (const toml::node *size = t.get("size"))
            d.pbuf.size = integer(*size, "pbuf size", kMaxMemoryTotal);
        // Either key may be left out, so this checks the values that result, such as a given base
        // with the default size. That is why area(), which needs both keys, is not used.
        if (d.pbuf.base % kPageSize != 0 || d.pbuf.size % kPageSize != 0 || d.pbuf.size == 0)
            refuse(t.source(), "the pbuf region must start on a 4 KiB page and span whole pages");
        below_physical_limit(t.source(), "the pbuf region", d.pbuf.base, d.pbuf.size);
    }

    template <typename T>
    void address_list(const toml::node &node, const std::string &what, uint64_t max,
                      uint32_t &count, T *list)
    {
        for (const toml::node &v : array(node, what, kMaxFaultAddresses))
            list[count++] = static_cast<T>(integer(v, what + " entry", max));
    }

    void faults(const toml::table &t)
    {
        known_keys(t, "[faults]",
                   {"io_open", "port_read", "port_write", "mmap", "vme_open", "vme_tsi148_map",
                    "vme_update", "vme_master_map", "pbuf_open", "pbuf_alloc", "pbuf_free",
                    "pbuf_close"});
        Faults &f = d.faults;
        if (const toml::node *io_open = t.get("io_open")) {
            std::string name = string(*io_open, "io_open");
            f.io_open = errno_from_name(name);
            // errno_from_name gives 0 for a name it does not know, so 0 is never stored as a fault
            // to inject.
            if (!f.io_open)
                refuse(io_open->source(),
                       "io_open: '" + name + "' is not an error name such as \"ENOENT\"");
        }
        if (const toml::node *n = t.get("port_read"))
            address_list(*n, "port_read", kPortCount - 1, f.port_read_count, f.port_read);
        if (const toml::node *n = t.get("port_write"))
            address_list(*n, "port_write", kPortCount - 1, f.port_write_count, f.port_write);
        if (const toml::node *n = t.get("mmap"))
            address_list(*n, "mmap", kPhysicalLimit - 1, f.mmap_count, f.mmap);
        // Pairs each key with the flag it sets. A new flag needs an entry here and in the
        // known_keys list above, or its key is refused as unknown.
        const std::pair<const char *, uint8_t *> flags[] = {
            {"vme_open", &f.vme_open},     {"vme_tsi148_map", &f.vme_tsi148_map},
            {"vme_update", &f.vme_update}, {"vme_master_map", &f.vme_master_map},
            {"pbuf_open", &f.pbuf_open},   {"pbuf_alloc", &f.pbuf_alloc},
            {"pbuf_free", &f.pbuf_free},   {"pbuf_close", &f.pbuf_close},
        };
        for (auto [name, flag] : flags)
            if (const toml::node *n = t.get(name))
                *flag = boolean(*n, name);
    }

    // Checks across sections: memory areas must not overlap one another.
    void cross_checks()
    {
        // Starts with the pbuf region, which counts towards the total even when it is the default
        // one.
        uint64_t total = d.pbuf.size;
        auto listed = [&](uint32_t offset) {
            // Asks count() first because operator[] alone would insert a register with value 0,
            // and fill_board would then write it to the bridge as if the description had listed
            // it.
            return d.tsi148.count(offset) ? d.tsi148[offset] : 0u;
        };
        // The upper register supplies bits 32 to 63. It is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined. For example, an upper value of 1 contributes
        // 0x100000000.
        uint64_t bar = (uint64_t(listed(offsetof(Tsi148Registers, mbaru))) << 32) |
                       (listed(offsetof(Tsi148Registers, mbarl)) & kMbarlAddressMask);
        for (size_t i = 0; i < d.regions.size(); ++i) {
            const auto &r = d.regions[i];
            total += r.size;
            if (overlap(r.base, r.size, kFirmwareBase, kFirmwareSize))
                refuse(region_at[i], "region at " + hex(r.base) + " overlaps the firmware window");
            // A `bar` of 0 means the description places the register block nowhere, so there is
            // nothing to collide with.
            if (bar && overlap(r.base, r.size, bar, kTsi148BlockSize))
                refuse(region_at[i],
                       "region at " + hex(r.base) + " overlaps the bridge's register block");
            if (overlap(r.base, r.size, d.pbuf.base, d.pbuf.size))
                refuse(region_at[i], "region at " + hex(r.base) + " overlaps the pbuf region");
            // Looking only at earlier entries compares each pair once and never a region with
            // itself. The refusal lands on the one written later.
            for (size_t j = 0; j < i; ++j)
                if (overlap(r.base, r.size, d.regions[j].base, d.regions[j].size))
                    refuse(region_at[i], "region at " + hex(r.base) + " overlaps another region");
        }
        if (overlap(d.pbuf.base, d.pbuf.size, kFirmwareBase, kFirmwareSize))
            refuse(pbuf_at, "the pbuf region overlaps the firmware window");
        if (bar && overlap(d.pbuf.base, d.pbuf.size, bar, kTsi148BlockSize)) {
            // The default region has no line to point at. The register that moved the block there
            // does: `bar` is not 0 only if mbarl or mbaru was listed, and then `bar_at` is set.
            const bool given = pbuf_at.begin.line != 0;
            refuse(given ? pbuf_at : bar_at,
                   "the bridge's register block at " + hex(bar) +
                       " (mbaru:mbarl) lies in the pbuf region " + hex(d.pbuf.base) + "-" +
                       hex(d.pbuf.base + d.pbuf.size - 1) +
                       (given ? "" : ", the default one: give [pbuf] a base elsewhere"));
        }
        for (size_t i = 0; i < d.slaves.size(); ++i) {
            const auto &s = d.slaves[i];
            total += s.size;
            for (size_t j = 0; j < i; ++j)
                if (s.space == d.slaves[j].space &&
                    overlap(s.base, s.size, d.slaves[j].base, d.slaves[j].size))
                    refuse(slave_at[i], "slave at " + hex(s.base) + " overlaps another slave");
        }
        // The area blamed is the last one read, which need not be the largest. Sections arrive in
        // the parser's order, so it need not be the last in the text either.
        if (total > kMaxMemoryTotal)
            refuse(last_area_at, "all memory together exceeds " + hex(kMaxMemoryTotal) + " bytes");
    }

    // Entry point: reads every section first and compares them afterwards, because a region may be
    // read before the pbuf region or bridge registers it must not overlap.
    void read(const toml::table &root)
    {
        using Section = void (Reader::*)(const toml::table &);
        // The section names accepted at the top level. A new section needs a method of this
        // signature and an entry here.
        static const std::pair<std::string_view, Section> sections[] = {
            {"firmware", &Reader::firmware}, {"ports", &Reader::ports}, {"cmos", &Reader::cmos},
            {"tsi148", &Reader::tsi148},     {"vme", &Reader::vme},     {"memory", &Reader::memory},
            {"pci", &Reader::pci},           {"cpu", &Reader::cpu},     {"pbuf", &Reader::pbuf},
            {"faults", &Reader::faults},
        };
        // A known name with a plain value, such as `cpu = 5`, passes the lookup and is then
        // refused by table().
        for (auto &&[key, node] : root) {
            Section section = nullptr;
            for (auto &[name, reader] : sections)
                if (key.str() == name)
                    section = reader;
            if (!section)
                refuse(key.source(),
                       node.is_table()
                           ? "unknown section [" + std::string(key.str()) + "]"
                           : "unknown key '" + std::string(key.str()) + "' outside any section");
            (this->*section)(table(node, "[" + std::string(key.str()) + "]"));
        }
        cross_checks();
    }
};

}  // namespace

// Checks the raw text, parses it, then reads the tree. On failure `error` gets one line of the
// form name:line: reason and `out` keeps its old content; on success `out` is replaced and `error`
// is not touched.
bool parse_description(const std::string &text, const std::string &name, Description &out,
                       std::string &error)
{
    Description d;
    try {
        // Has to run before toml::parse, since it keeps away the input the parser cannot handle.
        check_text(text);
        toml::table root = toml::parse(text, name);
        Reader reader{d, {}, {}};
        reader.read(root);
    } catch (const toml::parse_error &e) {
        const uint32_t line = e.source().begin.line;
        error = printable(name) + ":" + std::to_string(line) + ": " + parser_message(e, text, line);
        return false;
    } catch (const Refusal &r) {
        // A key or value echoed in the reason may hold a line end (TOML's
        // escapes make any character): the refusal stays one line.
        error = printable(name) + ":" + std::to_string(r.line) + ": " + printable(r.what);
        return false;
    }
    // The only write to `out`, made once nothing can be refused any more.
    out = std::move(d);
    return true;
}

// Far more than the largest description: a whole firmware window of
// patches is 256 KiB of text.
constexpr size_t kMaxDescriptionSize = 16u << 20;

bool load_description_file(const std::string &path, Description &out, std::string &error)
{
    // Plain reads, so that every failure has its error number: a stream
    // reads a folder as an empty file, which would be an empty board.
    auto cannot_read = [&] {
        // Uses errno, so nothing that could change it may run between the failed call and this
        // one.
        error = path + ": cannot read the board description: " + std::strerror(errno);
        return false;
    };
    // Opening a folder read-only succeeds; it is the first read that fails, and the loop below
    // reports it.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cannot_read();
    std::string text;
    char buffer[65536];
    ssize_t n;
    // Zero marks the end of the file. An empty file therefore gives an empty text, which is passed
    // on to parse_description like any other.
    while ((n = read(fd, buffer, sizeof buffer)) != 0) {
        // A signal arrived before any data; nothing is lost, so the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may set errno itself, which would put the wrong reason in the message.
            const int saved = errno;
            close(fd);
            errno = saved;
            return cannot_read();
        }
        text.append(buffer, static_cast<size_t>(n));
        // Checked after each piece, so at most one buffer beyond the limit is ever held in memory.
        if (text.size() > kMaxDescriptionSize) {  // such as /dev/zero, which never ends
            close(fd);
            error = path + ": the board description is larger than " +
                    std::to_string(kMaxDescriptionSize >> 20) + " MiB";
            return false;
        }
    }
    close(fd);
    return parse_description(text, path, out, error);
}

// ---- the board a description makes ----------------------------------------

void fill_board(Board &b, const Description &d)
{
    // The firmware is built in layers: erased flash, then the identification, then the patches.
    // Each layer overwrites the one before, so a patch may change the identification, and the
    // later of two overlapping patches wins. The regions, the slaves and the pbuf region of `d`
    // are not used in this function.
    std::memset(b.firmware, 0xFF, sizeof b.firmware);  // erased flash
    if (d.has_id) {
        // The structure begins with the signature, directly followed by the four bytes of `id`.
        std::memcpy(b.firmware + d.id_offset, kBoardIdSignature, kBoardIdSignatureSize);
        std::memcpy(b.firmware + d.id_offset + kBoardIdSignatureSize, d.id, sizeof d.id);
    }
    for (const auto &patch : d.patches)
        std::copy(patch.bytes.begin(), patch.bytes.end(), b.firmware + patch.offset);

    // A port the description does not list holds 0xFF.
    std::memset(b.ports, 0xFF, sizeof b.ports);
    for (auto [port, value] : d.ports)
        b.ports[port] = value;
    // Only listed bytes are written. Unlike the ports, the others are given no default here and
    // keep what `b` came with.
    for (auto [index, value] : d.cmos)
        b.cmos[index] = value;

    // The bridge always answers with its identification unless told otherwise.
    register_write(b, offsetof(Tsi148Registers, devi_veni), kTsi148DeviVeni);
    // Written after the default identification, so an entry for that same register has the last
    // word. The map hands the registers out by rising offset, not in the order of the text.
    for (auto [offset, value] : d.tsi148)
        register_write(b, offset, value);

    // The number of vectors was limited to kMaxInterrupts when they were read, and the PCI devices
    // below to kMaxPciDevices. A Description built in any other way must keep to the same limits.
    b.interrupt_count = static_cast<uint32_t>(d.interrupts.size());
    for (size_t i = 0; i < d.interrupts.size(); ++i)
        b.interrupts[i] = d.interrupts[i];

    b.pci_count = static_cast<uint32_t>(d.pci.size());
    for (size_t i = 0; i < d.pci.size(); ++i) {
        PciDevice &dev = b.pci[i];
        std::copy(d.pci[i].config.begin(), d.pci[i].config.end(), dev.config);
        // Device in the upper half, vendor in the lower: vendor 0x1234 and device 0x5678 give
        // 0x56781234, stored on a little-endian machine as 34 12 78 56, the order PCI uses. It is
        // copied after `config`, so the ids win over its first four bytes.
        uint32_t id = (d.pci[i].device << 16) | d.pci[i].vendor;
        std::memcpy(dev.config, &id, sizeof id);
    }

    b.cpu_mode = d.cpu_mode;
    // The length travels beside the bytes because the copy below adds no terminating zero.
    b.cpu_text_length = static_cast<uint32_t>(d.cpu_text.size());
    std::memcpy(b.cpu_text, d.cpu_text.data(), d.cpu_text.size());
    b.faults = d.faults;
}

}  // namespace vbxsim
