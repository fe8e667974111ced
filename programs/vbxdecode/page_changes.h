// What changed between two readings of a page, field by field: the
// comparison behind vbxdecode watch.
#ifndef VBXDECODE_PAGE_CHANGES_H
#define VBXDECODE_PAGE_CHANGES_H

#include <cstdint>
#include <string>
#include <vector>

#include "decoded_page.h"

namespace vbxdecode {

// One field or value that differs between two readings of a page. A side
// on which it is not shown has `shown` false.
struct Change {
    struct Side {
        bool shown = false;
        uint64_t value = 0;
        std::string text;
    };
    std::string page, reg;  // reg: the register, or the registers of a value
    std::string label;      // the field's or value's label; "value" for the
                            // register's value as a whole
    std::string bits;       // "31", "14:12"; empty for a value or a whole register
    bool whole_register = false;
    bool port = false;
    Side old_side, new_side;
};

// What changed from `before` to `after`, two readings of the same page, in
// the order of `after` and then of what only `before` showed.
std::vector<Change> page_changes(const DecodedPage &before, const DecodedPage &after);

// Whether every register `page` read (bridge words and board ports) holds
// the value it read: then decoding the page again gives the same page, for
// a decoder reads nothing but these. False too when a port cannot be read
// (decoding the page again then says why).
bool registers_unchanged(const DecodedPage &page);

}  // namespace vbxdecode

#endif
