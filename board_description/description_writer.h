// The board-description format as text: sections and entries written as
// vbxsim reads them, for the two programs that write descriptions (vbxsim
// show and vbxsnapshot). Each call appends to `out`.
#ifndef BOARD_DESCRIPTION_WRITER_H
#define BOARD_DESCRIPTION_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "board_id.h"

namespace description_writer {

// printf-style text, appended as it is.
void append(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A section header after a blank line: "\n[name]\n".
void section(std::string &out, const char *name);

// "key = 0x...\n", with at least `digits` hex digits.
void hex_key(std::string &out, const char *key, uint64_t value, int digits = 0);

// The identification structure's four bytes: "id = [version, type, id0, id1]\n".
void id_key(std::string &out, const BoardId &id);

// One byte of [ports] ("0x210 = 0xa9"), of [cmos] ("0x35 = 0x01") and one
// register of [tsi148] ("0x004 = 0x02b00146"), each on its line, with a
// "  # note" after it when a note is given.
void port_entry(std::string &out, uint32_t port, uint8_t value, const std::string &note = "");
void cmos_entry(std::string &out, uint32_t index, uint8_t value);
void register_entry(std::string &out, uint32_t offset, uint32_t value,
                    const std::string &note = "");

// Bytes as the "hex" of a patch or a PCI configuration: two lower-case hex
// digits each.
std::string hex_bytes(const uint8_t *bytes, size_t count);

// A TOML basic string, escaped so that it is ASCII, as a description is.
// Text is UTF-8; a byte that is not shows as its own code point.
std::string toml_string(const std::string &text);

}  // namespace description_writer

#endif
