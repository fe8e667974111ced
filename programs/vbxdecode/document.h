// A vbxdecode JSON document as `vbxdecode diff` compares it: the board's
// identification, and for each page its registers with their fields and
// its values made of several registers, all in the order of the document.
#ifndef VBXDECODE_DOCUMENT_H
#define VBXDECODE_DOCUMENT_H

#include <string>
#include <utility>
#include <vector>

namespace vbxdecode {

struct DocumentField {
    std::string label;
    std::string bits;  // "31" or "14:12"
    std::string text;
};

struct DocumentRegister {
    std::string name;
    std::string value_hex;
    std::vector<DocumentField> fields;
};

struct DocumentValue {
    std::string name;  // the registers it is made of
    std::string label;
    std::string text;
};

struct DocumentPage {
    std::string name;
    std::vector<DocumentRegister> registers;
    std::vector<DocumentValue> values;
};

struct Document {
    // What identifies the board and bridge, as (label, text) pairs.
    std::vector<std::pair<std::string, std::string>> identification;
    std::vector<DocumentPage> pages;
};

// Reads the text of a document; false with `error` set when it is no JSON
// or no vbxdecode document of format version 1.
bool read_document(const std::string &text, Document &document, std::string &error);

}  // namespace vbxdecode

#endif
