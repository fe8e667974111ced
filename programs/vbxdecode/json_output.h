// The JSON form of decoded pages (the keys are those of
// vbxdecode.schema.json and the manual page).
#ifndef VBXDECODE_JSON_OUTPUT_H
#define VBXDECODE_JSON_OUTPUT_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "decoded_page.h"

namespace vbxdecode {

// The board and bridge as identified at start-up.
struct Identification {
    const char *board_name;
    unsigned structure_version, board_type, id0, id1;
    unsigned long id_offset;
    unsigned revision;
    bool revision_known;
};

nlohmann::ordered_json page_json(const DecodedPage &page);

// The whole document: identification, then one member per page.
nlohmann::ordered_json document_json(const Identification &id,
                                     const std::vector<DecodedPage> &pages);

}  // namespace vbxdecode

#endif
