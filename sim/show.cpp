// The board's present state as a board description in canonical form:
// every section, keys in ascending order. Reading it back gives the same
// board (memory contents of RAM regions, slaves and the pbuf region aside,
// which a description does not hold).
#include "show.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "description.h"
#include "errno_name.h"
#include "register_store.h"

namespace vbxsim {

namespace {

void add(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string &out, const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

std::string hex_text(const uint8_t *bytes, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        add(text, "%02x", bytes[i]);
    return text;
}

// The code point of the well-formed UTF-8 sequence at text[i] and its
// length, or 0 when the bytes there are none.
size_t utf8_at(const std::string &text, size_t i, uint32_t &code)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (lead >= 0xF8 || length == 0 || i + length > text.size())
        return 0;
    code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shortest form only
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < kLeast[length] || code > 0x10FFFF || surrogate ? 0 : length;
}

// A TOML basic string, escaped here so that it is ASCII, as a description
// is. (toml++ 3.3 would print a text with a line end as a multi-line
// literal string even when the text holds three single quotes in a row,
// which then does not read back.) Text from a description is UTF-8; a byte
// that is not, which only a damaged state holds, shows as its own code point.
std::string quoted(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (const size_t length = c >= 0x80 ? utf8_at(text, i, code) : 0; length > 0) {
            add(out, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
            i += length - 1;
        } else {
            add(out, "\\u%04X", c);
        }
    }
    return out + "\"";
}

void firmware(std::string &out, const Board &b)
{
    out += "[firmware]\n";
    // What the window holds without patches: erased bytes and the structure.
    std::vector<uint8_t> plain(kFirmwareSize, 0xFF);
    // A structure cut off by the window's end is no structure: its bytes
    // are patches like any other.
    const long id = find_board_id(b.firmware);
    BoardId found{};
    if (id >= 0 && read_board_id(b.firmware, static_cast<unsigned int>(id), found)) {
        add(out, "id = [%u, %u, %u, %u]\n", found.version, found.type, found.id0, found.id1);
        add(out, "id_offset = 0x%lx\n", id);
        std::memcpy(plain.data() + id, b.firmware + id, kBoardIdStructureSize);
    }
    // Every other difference is a patch; runs closer than 8 bytes join.
    std::string patches;
    for (uint32_t i = 0; i < kFirmwareSize;) {
        if (b.firmware[i] == plain[i]) {
            ++i;
            continue;
        }
        uint32_t end = i + 1, same = 0;
        for (uint32_t j = end; j < kFirmwareSize && same < 8; ++j) {
            if (b.firmware[j] == plain[j]) {
                ++same;
            } else {
                same = 0;
                end = j + 1;
            }
        }
        patches += "  { hex = \"" + hex_text(b.firmware + i, end - i) + "\", ";
        add(patches, "offset = 0x%05x },\n", i);
        i = end;
    }
    if (!patches.empty())
        out += "patches = [\n" + patches + "]\n";
}

void faults(std::string &out, const Faults &f)
{
    out += "\n[faults]\n";
    if (f.io_open)
        add(out, "io_open = \"%s\"\n", errno_name(f.io_open).c_str());
    auto list = [&](const char *name, uint32_t count, auto *items, const char *format) {
        if (!count)
            return;
        add(out, "%s = [", name);
        for (uint32_t i = 0; i < count && i < kMaxFaultAddresses; ++i) {
            out += i ? ", " : "";
            add(out, format, static_cast<unsigned long long>(items[i]));
        }
        out += "]\n";
    };
    auto flag = [&](const char *name, uint8_t set) {
        if (set)
            add(out, "%s = true\n", name);
    };
    list("mmap", f.mmap_count, f.mmap, "0x%llx");
    flag("pbuf_alloc", f.pbuf_alloc);
    flag("pbuf_close", f.pbuf_close);
    flag("pbuf_free", f.pbuf_free);
    flag("pbuf_open", f.pbuf_open);
    list("port_read", f.port_read_count, f.port_read, "0x%03llx");
    list("port_write", f.port_write_count, f.port_write, "0x%03llx");
    flag("vme_master_map", f.vme_master_map);
    flag("vme_open", f.vme_open);
    flag("vme_tsi148_map", f.vme_tsi148_map);
    flag("vme_update", f.vme_update);
}

}  // namespace

std::string show_board(const Board &live)
{
    // Other processes may change the board meanwhile: print one view of it.
    const auto copy = std::make_unique<Board>();
    copy_board(live, *copy);
    const Board &b = *copy;
    std::string out = "# Board state written by vbxsim show\n\n";
    firmware(out, b);

    out += "\n[ports]\n";
    for (uint32_t port = 0; port < kPortCount; ++port)
        if (b.ports[port] != 0xFF)
            add(out, "0x%03x = 0x%02x\n", port, b.ports[port]);

    out += "\n[cmos]\n";
    for (uint32_t index = 0; index < kCmosSize; ++index)
        if (b.cmos[index])
            add(out, "0x%02x = 0x%02x\n", index, b.cmos[index]);

    out += "\n[tsi148]\n";
    // Every non-zero register, and devi_veni also when it is zero: left
    // out, it would load as the bridge's identification.
    for (uint32_t offset = 0; offset < kTsi148BlockSize; offset += 4)
        if (uint32_t value = register_read(b, offset);
            value || offset == offsetof(Tsi148Registers, devi_veni))
            add(out, "0x%03x = 0x%08x\n", offset, value);

    out += "\n[vme]\n";
    // The vectors not yet delivered.
    if (b.interrupt_cursor < b.interrupt_count) {
        out += "interrupts = [";
        for (uint32_t i = b.interrupt_cursor; i < b.interrupt_count && i < kMaxInterrupts; ++i)
            add(out, "%s%u", i > b.interrupt_cursor ? ", " : "", b.interrupts[i]);
        out += "]\n";
    }
    if (b.slave_count) {
        out += "slaves = [\n";
        for (uint32_t i = 0; i < b.slave_count && i < kMaxSlaves; ++i)
            add(out, "  { base = 0x%08" PRIx64 ", size = 0x%" PRIx64 ", space = \"%s\" },\n",
                b.slaves[i].memory.base, b.slaves[i].memory.size,
                vme_space_name(b.slaves[i].space));
        out += "]\n";
    }

    out += "\n[memory]\n";
    if (b.region_count) {
        out += "regions = [\n";
        for (uint32_t i = 0; i < b.region_count && i < kMaxRegions; ++i)
            add(out, "  { base = 0x%08" PRIx64 ", size = 0x%" PRIx64 " },\n", b.regions[i].base,
                b.regions[i].size);
        out += "]\n";
    }

    out += "\n[pci]\n";
    if (b.pci_count) {
        out += "devices = [\n";
        for (uint32_t i = 0; i < b.pci_count && i < kMaxPciDevices; ++i) {
            const uint8_t *config = b.pci[i].config;
            uint32_t vendor = config[0] | (config[1] << 8), device = config[2] | (config[3] << 8);
            size_t used = kPciConfigSize;
            while (used > 0 && config[used - 1] == 0)
                --used;
            out += "  { ";
            if (used > 4)
                out += "config = \"" + hex_text(config, used) + "\", ";
            add(out, "device = 0x%04x, vendor = 0x%04x },\n", device, vendor);
        }
        out += "]\n";
    }

    out += "\n[cpu]\n";
    std::string cpu(b.cpu_text, b.cpu_text_length < kCpuTextMax ? b.cpu_text_length : 0);
    if (b.cpu_mode == kCpuMhz)
        out += "mhz = " + quoted(cpu) + "\n";
    else if (b.cpu_mode == kCpuText)
        out += "text = " + quoted(cpu) + "\n";
    else if (b.cpu_mode == kCpuMissing)
        out += "missing = true\n";

    out += "\n[pbuf]\n";
    add(out, "base = 0x%08" PRIx64 "\nsize = 0x%" PRIx64 "\n", b.pbuf.base, b.pbuf.size);

    faults(out, b.faults);
    return out;
}

}  // namespace vbxsim
