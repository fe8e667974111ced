// The board's present state as a board description in canonical form:
// every section, keys in ascending order. Reading it back gives the same
// board (memory contents of RAM regions, slaves and the pbuf region aside,
// which a description does not hold).
#include "show.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "description.h"
#include "description_writer.h"
#include "errno_name.h"
#include "register_store.h"

namespace vbxsim {

namespace {

using namespace description_writer;

void firmware(std::string &out, const Board &b)
{
    section(out, "firmware");
    // What the window holds without patches: erased bytes and the structure.
    std::vector<uint8_t> plain(kFirmwareSize, 0xFF);
    // A structure cut off by the window's end is no structure: its bytes
    // are patches like any other.
    const long id = find_board_id(b.firmware);
    BoardId found{};
    if (id >= 0 && read_board_id(b.firmware, static_cast<unsigned int>(id), found)) {
        id_key(out, found);
        hex_key(out, "id_offset", static_cast<uint64_t>(id));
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
        patches += "  { hex = \"" + hex_bytes(b.firmware + i, end - i) + "\", ";
        append(patches, "offset = 0x%05x },\n", i);
        i = end;
    }
    if (!patches.empty())
        out += "patches = [\n" + patches + "]\n";
}

void faults(std::string &out, const Faults &f)
{
    section(out, "faults");
    if (f.io_open)
        append(out, "io_open = \"%s\"\n", errno_name(f.io_open).c_str());
    auto list = [&](const char *name, uint32_t count, auto *items, const char *format) {
        if (!count)
            return;
        append(out, "%s = [", name);
        for (uint32_t i = 0; i < count && i < kMaxFaultAddresses; ++i) {
            out += i ? ", " : "";
            append(out, format, static_cast<unsigned long long>(items[i]));
        }
        out += "]\n";
    };
    auto flag = [&](const char *name, uint8_t set) {
        if (set)
            append(out, "%s = true\n", name);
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
    std::string out = "# Board state written by vbxsim show\n";
    firmware(out, b);

    section(out, "ports");
    for (uint32_t port = 0; port < kPortCount; ++port)
        if (b.ports[port] != 0xFF)
            port_entry(out, port, b.ports[port]);

    section(out, "cmos");
    for (uint32_t index = 0; index < kCmosSize; ++index)
        if (b.cmos[index])
            cmos_entry(out, index, b.cmos[index]);

    section(out, "tsi148");
    // Every non-zero register, and devi_veni also when it is zero: left
    // out, it would load as the bridge's identification.
    for (uint32_t offset = 0; offset < kTsi148BlockSize; offset += 4)
        if (uint32_t value = register_read(b, offset);
            value || offset == offsetof(Tsi148Registers, devi_veni))
            register_entry(out, offset, value);

    section(out, "vme");
    // The vectors not yet delivered.
    if (b.interrupt_cursor < b.interrupt_count) {
        out += "interrupts = [";
        for (uint32_t i = b.interrupt_cursor; i < b.interrupt_count && i < kMaxInterrupts; ++i)
            append(out, "%s%u", i > b.interrupt_cursor ? ", " : "", b.interrupts[i]);
        out += "]\n";
    }
    if (b.slave_count) {
        out += "slaves = [\n";
        for (uint32_t i = 0; i < b.slave_count && i < kMaxSlaves; ++i)
            append(out, "  { base = 0x%08" PRIx64 ", size = 0x%" PRIx64 ", space = \"%s\" },\n",
                   b.slaves[i].memory.base, b.slaves[i].memory.size,
                   vme_space_name(b.slaves[i].space));
        out += "]\n";
    }

    section(out, "memory");
    if (b.region_count) {
        out += "regions = [\n";
        for (uint32_t i = 0; i < b.region_count && i < kMaxRegions; ++i)
            append(out, "  { base = 0x%08" PRIx64 ", size = 0x%" PRIx64 " },\n", b.regions[i].base,
                   b.regions[i].size);
        out += "]\n";
    }

    section(out, "pci");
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
                out += "config = \"" + hex_bytes(config, used) + "\", ";
            append(out, "device = 0x%04x, vendor = 0x%04x },\n", device, vendor);
        }
        out += "]\n";
    }

    section(out, "cpu");
    std::string cpu(b.cpu_text, b.cpu_text_length < kCpuTextMax ? b.cpu_text_length : 0);
    if (b.cpu_mode == kCpuMhz)
        out += "mhz = " + toml_string(cpu) + "\n";
    else if (b.cpu_mode == kCpuText)
        out += "text = " + toml_string(cpu) + "\n";
    else if (b.cpu_mode == kCpuMissing)
        out += "missing = true\n";

    section(out, "pbuf");
    hex_key(out, "base", b.pbuf.base, 8);
    hex_key(out, "size", b.pbuf.size);

    faults(out, b.faults);
    return out;
}

}  // namespace vbxsim
