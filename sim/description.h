// A board description (TOML) as read from its text, checked and complete,
// and the board it makes.
#ifndef VBXSIM_DESCRIPTION_H
#define VBXSIM_DESCRIPTION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board.h"

namespace vbxsim {

struct Description {
    struct Patch {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    struct Area {
        uint64_t base, size;
    };
    struct Slave {
        uint32_t space;  // VmeSpace
        uint64_t base, size;
    };
    struct Pci {
        uint32_t vendor, device;
        std::vector<uint8_t> config;
    };

    bool has_id = false;
    uint32_t id_offset = 0;
    uint8_t id[4] = {};
    std::vector<Patch> patches;

    std::map<uint32_t, uint8_t> ports;
    std::map<uint32_t, uint8_t> cmos;
    std::map<uint32_t, uint32_t> tsi148;  // decoded values by offset

    std::vector<Slave> slaves;
    std::vector<uint32_t> interrupts;
    std::vector<Area> regions;
    std::vector<Pci> pci;

    uint32_t cpu_mode = kCpuReal;
    std::string cpu_text;  // the rate for kCpuMhz, the whole file for kCpuText

    Area pbuf = {kPbufDefaultBase, kPbufDefaultSize};

    Faults faults = {};
};

// Read a description. `name` is what messages call the text (its file
// name). On a fault, `error` is one line "NAME:LINE: what is wrong".
bool parse_description(const std::string &text, const std::string &name, Description &out,
                       std::string &error);

// Read a description file; `error` as above, or naming a file that cannot be read.
bool load_description_file(const std::string &path, Description &out, std::string &error);

// Set a new board's contents from a description: firmware window, ports,
// CMOS, bridge registers, interrupts, PCI devices, processor and faults.
// The memory areas are the state file's to lay out (create_board).
void fill_board(Board &b, const Description &d);

// The default board (the text of sim/boards/ve917.toml, built in).
extern const char kDefaultBoardText[];
extern const char kDefaultBoardName[];

}  // namespace vbxsim

#endif
