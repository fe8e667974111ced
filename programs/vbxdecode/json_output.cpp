/*
 * Builds the JSON document from decoded pages and the board's identification. document_json writes
 * the head and calls page_json for each page, which in turn builds its registers, values and
 * windows. Members come out in the order they are assigned. What read_document requires must keep
 * its name and type here, or documents written by this code can no longer be compared.
 */
#include "json_output.h"

namespace vbxdecode {

namespace {

using json = nlohmann::ordered_json;

// Numbers go out as numbers and, where a person reads hex, as hex text too.
void with_hex(json &out, const char *key, uint64_t value, const char *format)
{
    // Port 0x72 with the format "0x%03llx" gives "port": 114 and "port_hex": "0x072".
    out[key] = value;
    out[std::string(key) + "_hex"] = format_text(format, static_cast<unsigned long long>(value));
}

json register_json(const DecodedRegister &reg)
{
    json out;
    out["name"] = reg.name;
    if (reg.port)
        with_hex(out, "port", reg.address, "0x%03llx");
    else
        with_hex(out, "offset", reg.address, "0x%03llx");
    with_hex(out, "value", reg.value, reg.port ? "0x%02llx" : "0x%08llx");
    // Set even when there are no fields, because read_register requires the array.
    out["fields"] = json::array();
    for (const DecodedField &f : reg.fields) {
        json field;
        field["label"] = f.label;
        // A single bit gives "31", a range "14:12"; diff pairs fields by this text together with
        // the label.
        field["bits"] = f.hi == f.lo ? format_text("%u", f.hi) : format_text("%u:%u", f.hi, f.lo);
        field["value"] = f.value;
        field["text"] = f.text;
        out["fields"].push_back(std::move(field));
    }
    return out;
}

json window_json(const WindowRow &row)
{
    json out;
    out["window"] = row.window;
    with_hex(out, "vme_start", row.vme_start, "0x%016llx");
    with_hex(out, "vme_end", row.vme_end, "0x%016llx");
    with_hex(out, "pci_start", row.pci_start, "0x%016llx");
    with_hex(out, "pci_end", row.pci_end, "0x%016llx");
    with_hex(out, "offset", row.offset, "0x%016llx");
    out["attributes"] = row.attributes;
    return out;
}

}  // namespace

json page_json(const DecodedPage &page)
{
    json out;
    out["title"] = page.title;
    // Notes and windows are left out when empty, whereas registers and values are always written,
    // as read_page needs both.
    if (!page.notes.empty())
        out["notes"] = page.notes;
    out["registers"] = json::array();
    for (const DecodedRegister &reg : page.registers)
        out["registers"].push_back(register_json(reg));
    out["values"] = json::array();
    for (const DecodedValue &v : page.values) {
        json value;
        value["name"] = v.name;
        value["label"] = v.label;
        with_hex(value, "value", v.value, "0x%016llx");
        value["text"] = v.text;
        out["values"].push_back(std::move(value));
    }
    if (!page.windows.empty()) {
        out["windows"] = json::array();
        for (const WindowRow &row : page.windows)
            out["windows"].push_back(window_json(row));
    }
    return out;
}

json document_json(const Identification &id, const std::vector<DecodedPage> &pages)
{
    json out;
    out["format"] = "vbxdecode";
    // read_document accepts only this number, so the two must change together.
    out["format_version"] = 1;
    out["program_version"] = VBX_VERSION;
    // An ordered_json object stores its members in a vector, so adding one to out can move board;
    // the reference is used up before "bridge" is added.
    json &board = out["board"];
    board["name"] = id.board_name;
    board["structure_version"] = id.structure_version;
    board["board_type"] = id.board_type;
    board["board_id"] = {id.id0, id.id1};
    with_hex(board, "id_offset", id.id_offset, "0x%05llx");
    out["bridge"]["revision"] = id.revision;
    out["bridge"]["revision_known"] = id.revision_known;
    // Assigned first so that a document without pages still has an empty object.
    out["pages"] = json::object();
    for (const DecodedPage &page : pages)
        out["pages"][page.name] = page_json(page);
    return out;
}

}  // namespace vbxdecode
