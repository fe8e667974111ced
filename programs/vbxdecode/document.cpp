/*
 * Turns JSON text into a Document and refuses text that lacks what the comparison needs.
 * read_document parses under a callback that watches nesting and repeated keys, checks the format
 * and its version, then reads the identification and the pages through member, which tests
 * presence and type. The readers stop at the first failure with the error saying where, and their
 * callers pass that up unchanged. Members that are not asked for, such as a page's title, notes or
 * windows, are passed over and so do not count as differences.
 */
#include "document.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_set>
#include <vector>

namespace vbxdecode {

namespace {

// Kept in the order of the document, so that differences come out in it.
using json = nlohmann::ordered_json;

// Documents nest four levels below the top; anything deeper is no
// document, and is not built in memory.
constexpr int kDeepestLevel = 8;

// Member `key` of `object` when it has the type (a number that is not
// negative reads as number_unsigned); null otherwise, with the error naming
// where it was looked for.
const json *member(const json &object, const char *key, json::value_t type,
                   const std::string &where, std::string &error)
{
    const auto found = object.find(key);
    if (found == object.end() || found->type() != type) {
        // A missing member reads as: board: no member "name"; one of the wrong type as: board: no
        // valid "name".
        error = where + ": no " + (found == object.end() ? "member" : "valid") + " \"" + key + "\"";
        return nullptr;
    }
    // Points into the parsed document, so it may be used only while that document lives.
    return &*found;
}

bool text_member(const json &object, const char *key, const std::string &where, std::string &out,
                 std::string &error)
{
    const json *value = member(object, key, json::value_t::string, where, error);
    if (value)
        out = value->get<std::string>();
    return value != nullptr;
}

// A list member whose every entry is an object.
const json *object_list(const json &object, const char *key, const std::string &where,
                        std::string &error)
{
    const json *list = member(object, key, json::value_t::array, where, error);
    if (!list)
        return nullptr;
    for (const json &entry : *list) {
        if (!entry.is_object()) {
            error = where + ": an entry of \"" + key + "\" is no object";
            return nullptr;
        }
    }
    return list;
}

bool read_register(const json &in, const std::string &where, DocumentRegister &out,
                   std::string &error)
{
    // The name is read first because the later messages contain it; || guarantees that out.name is
    // filled before the second call builds its text, such as: page P edpat: no member "value_hex".
    if (!text_member(in, "name", where, out.name, error) ||
        !text_member(in, "value_hex", where + " " + out.name, out.value_hex, error))
        return false;
    const std::string here = where + " " + out.name;
    const json *fields = object_list(in, "fields", here, error);
    if (!fields)
        return false;
    for (const json &field : *fields) {
        DocumentField f;
        if (!text_member(field, "label", here, f.label, error) ||
            !text_member(field, "bits", here + " " + f.label, f.bits, error) ||
            !text_member(field, "text", here + " " + f.label, f.text, error))
            return false;
        out.fields.push_back(std::move(f));
    }
    return true;
}

bool read_page(const std::string &name, const json &in, DocumentPage &out, std::string &error)
{
    out.name = name;
    const std::string where = "page " + name;
    // The members of "pages" can be of any type, and this check gives the message that names the
    // real cause.
    if (!in.is_object()) {
        error = where + " is no object";
        return false;
    }
    const json *registers = object_list(in, "registers", where, error);
    // Skipped when the registers failed, so that error keeps the first message; a null here stands
    // for either failure.
    const json *values = registers ? object_list(in, "values", where, error) : nullptr;
    if (!values)
        return false;
    for (const json &reg : *registers) {
        DocumentRegister r;
        if (!read_register(reg, where, r, error))
            return false;
        out.registers.push_back(std::move(r));
    }
    for (const json &value : *values) {
        DocumentValue v;
        if (!text_member(value, "name", where, v.name, error) ||
            !text_member(value, "label", where + " " + v.name, v.label, error) ||
            !text_member(value, "text", where + " " + v.name, v.text, error))
            return false;
        out.values.push_back(std::move(v));
    }
    return true;
}

bool read_identification(const json &top, Document &out, std::string &error)
{
    // Both objects are looked up before anything is added. The order of the additions below is the
    // order in which differences in the identification are listed.
    const json *board = member(top, "board", json::value_t::object, "document", error);
    const json *bridge =
        board ? member(top, "bridge", json::value_t::object, "document", error) : nullptr;
    if (!bridge)
        return false;
    const json *name = member(*board, "name", json::value_t::string, "board", error);
    const json *id =
        name ? member(*board, "board_id", json::value_t::array, "board", error) : nullptr;
    if (!id)
        return false;
    out.identification.emplace_back("board name", name->get<std::string>());
    for (const char *key : {"structure_version", "board_type"}) {
        const json *n = member(*board, key, json::value_t::number_unsigned, "board", error);
        if (!n)
            return false;
        out.identification.emplace_back(std::string("board ") + key, n->dump());
    }
    // The array is kept whole as compact JSON, such as "[18,52]", so one changed entry shows both
    // complete arrays.
    out.identification.emplace_back("board board_id", id->dump());
    const json *revision =
        member(*bridge, "revision", json::value_t::number_unsigned, "bridge", error);
    if (!revision)
        return false;
    out.identification.emplace_back("bridge revision", revision->dump());
    return true;
}

}  // namespace

bool read_document(const std::string &text, Document &document, std::string &error)
{
    // The parser keeps the last of two members of one name: such a
    // document is refused instead, naming the key. Each open object's keys
    // are kept until it closes.
    bool too_deep = false;
    std::vector<std::unordered_set<std::string>> keys;
    std::string duplicate;
    bool has_duplicate = false;
    const json::parser_callback_t guard = [&](int depth, json::parse_event_t event, json &parsed) {
        // Returning false only discards a value while the parser reads on, so both flags stay set
        // once raised and turn away all later events before keys is touched.
        too_deep = too_deep || depth > kDeepestLevel;
        if (too_deep || has_duplicate)
            return false;
        // Arrays push no set, since keys occur only in objects and the last set is that of the
        // innermost open one. Thus "name" may recur in sibling registers, while {"a":1,"a":2}
        // fails at the second insert.
        if (event == json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == json::parse_event_t::key && !keys.empty() &&
                 !keys.back().insert(parsed.get<std::string>()).second) {
            has_duplicate = true;
            duplicate = parsed.get<std::string>();
        }
        return !has_duplicate;
    };
    const json top = json::parse(text, guard, /*allow_exceptions=*/false);
    // Both flags are tested before is_discarded: what the guard turns away is discarded too, and
    // would otherwise be reported as "not JSON".
    if (too_deep) {
        error = "nested deeper than a vbxdecode document";
        return false;
    }
    if (has_duplicate) {
        // Quoted as JSON, so that a control character in it stays on the line.
        constexpr size_t kLongestShown = 64;
        const bool cut = duplicate.size() > kLongestShown;
        error = "the key " + json(duplicate.substr(0, kLongestShown)).dump() + (cut ? "..." : "") +
                " appears twice in one object";
        return false;
    }
    if (top.is_discarded()) {
        error = "not JSON";
        return false;
    }
    // The object test must come first, because value() throws on any other type. A missing
    // "format" reads as null, which is unequal to the string.
    if (!top.is_object() || top.value("format", json()) != "vbxdecode") {
        error = "not a vbxdecode document (no \"format\": \"vbxdecode\")";
        return false;
    }
    // A missing version also reads as null, and the message then says "format version null".
    if (top.value("format_version", json()) != 1) {
        error = "format version " + top.value("format_version", json()).dump() +
                " is not the version 1 that this vbxdecode reads";
        return false;
    }
    // Filled apart and moved over at the very end, so a failed read leaves the caller's document
    // as it was.
    Document out;
    const json *pages = nullptr;
    if (!read_identification(top, out, error) ||
        !(pages = member(top, "pages", json::value_t::object, "document", error)))
        return false;
    // The names are unique here, since the guard has refused repeated keys.
    for (const auto &[name, page] : pages->items()) {
        DocumentPage p;
        if (!read_page(name, page, p, error))
            return false;
        out.pages.push_back(std::move(p));
    }
    document = std::move(out);
    return true;
}

}  // namespace vbxdecode
