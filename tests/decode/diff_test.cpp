// Reading vbxdecode documents and the differences that `vbxdecode diff`
// prints, on small documents made here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "diff.h"
#include "document.h"

namespace {

using json = nlohmann::ordered_json;
using vbxdecode::Document;

// Builds one entry of a register's "fields" list. `bits` is text, either a single bit such as "27"
// or a range such as "26:24".
json field(const char *label, const char *bits, unsigned value, const char *text)
{
    return {{"label", label}, {"bits", bits}, {"value", value}, {"text", text}};
}

// A document with two pages, in the shape vbxdecode writes. Lists are made
// with json::array: a braced list of one element is that element, not a
// list, with some compilers.
json sample()
{
    // The ordered json type keeps members as they are inserted. The page dma therefore comes
    // before board-registers, and the differences expected below follow that order.
    json doc;
    doc["format"] = "vbxdecode";
    doc["format_version"] = 1;
    doc["program_version"] = "1.0.0";
    doc["board"] = {{"name", "VE917"},     {"structure_version", 1}, {"board_type", 2},
                    {"board_id", {31, 0}}, {"id_offset", 4096},      {"id_offset_hex", "0x01000"}};
    doc["bridge"] = {{"revision", 1}, {"revision_known", true}};
    // The value and its fields agree: 0x02000000 has bit 25 set and bit 27 clear.
    json dsta = {{"name", "dsta0"},
                 {"offset", 0x504},
                 {"offset_hex", "0x504"},
                 {"value", 0x02000000},
                 {"value_hex", "0x02000000"}};
    dsta["fields"] = json::array(
        {field("DMA aborted", "27", 0, "No"), field("DMA done wihtout error", "25", 1, "Yes")});
    // Has no fields, so a change in it can be shown by its value alone.
    json dcnt = {{"name", "dcnt0"}, {"offset", 0x540},           {"offset_hex", "0x540"},
                 {"value", 0},      {"value_hex", "0x00000000"}, {"fields", json::array()}};
    json source = {{"name", "dsau0:dsal0"},
                   {"label", "Initial source address"},
                   {"value", 0},
                   {"value_hex", "0x0000000000000000"},
                   {"text", "0x0000000000000000"}};
    doc["pages"]["dma"] = {{"title", "DMA controller 0"},
                           {"registers", json::array({dsta, dcnt})},
                           {"values", json::array({source})}};
    // A board register is placed by "port" where a bridge register has "offset". Bit 5 of 0x04 is
    // clear, hence "No effect".
    json csr2 = {{"name", "csr2"},
                 {"port", 0x211},
                 {"port_hex", "0x211"},
                 {"value", 0x04},
                 {"value_hex", "0x04"}};
    csr2["fields"] = json::array({field("Effect of VMEbus SYSRESET#", "5", 0, "No effect")});
    doc["pages"]["board-registers"] = {{"title", "Board control and status registers"},
                                       {"registers", json::array({csr2})},
                                       {"values", json::array()}};
    return doc;
}

// Goes through text, so each comparison also exercises the parser. A refusal marks the test failed
// but does not stop it, and the caller then compares whatever `out` holds.
Document read(const json &doc)
{
    Document out;
    std::string error;
    EXPECT_TRUE(vbxdecode::read_document(doc.dump(), out, error)) << error;
    return out;
}

// The two file names appear only in the lines about a page or register that one side lacks.
std::vector<std::string> diff(const json &a, const json &b)
{
    return vbxdecode::differences(read(a), read(b), "a.json", "b.json");
}

// Each variant below breaks the sample in one place, and the error must name that place down to
// the page, register and field.
TEST(VbxdecodeDocument, RefusesWhatIsNoDocumentOfVersionOne)
{
    json no_pages = sample();
    no_pages.erase("pages");
    json text_value = sample();
    text_value["pages"]["dma"]["registers"][0]["fields"][0]["text"] = 3;
    json field_no_object = sample();
    field_no_object["pages"]["dma"]["registers"][0]["fields"][1] = "Yes";
    json negative_revision = sample();
    negative_revision["bridge"]["revision"] = -1;
    json version_two = sample();
    version_two["format_version"] = 2;
    json page_no_object = sample();
    page_no_object["pages"]["dma"] = json::array();

    // Each `error` is a part of the message, not the whole. The doubled keys are made by editing
    // the dumped text, because a json object cannot hold one key twice. The lengths 18 and 11 are
    // those of the replaced pieces, and they match because dump() without an indent writes no
    // spaces. In the last case "k" stands in three different objects, which is no repetition, so
    // the text is refused merely for lacking the format.
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"", "not JSON"},
        {"{\"format\": \"vbxdecode\", ", "not JSON"},
        {"[1, 2]", "not a vbxdecode document"},
        {"{\"format\": \"other\"}", "not a vbxdecode document"},
        {version_two.dump(), "format version 2 is not the version 1"},
        {no_pages.dump(), "document: no member \"pages\""},
        {text_value.dump(), "page dma dsta0 DMA aborted: no valid \"text\""},
        {field_no_object.dump(), "page dma dsta0: an entry of \"fields\" is no object"},
        {negative_revision.dump(), "bridge: no valid \"revision\""},
        {page_no_object.dump(), "page dma is no object"},
        {std::string(100000, '[') + std::string(100000, ']'), "nested deeper"},
        // Two members of one name: the parser would keep the last alone.
        {"{\"format\": \"vbxdecode\", \"format\": \"vbxdecode\"}",
         "the key \"format\" appears twice in one object"},
        {sample().dump().replace(sample().dump().find("\"board-registers\":"), 18, "\"dma\":"),
         "the key \"dma\" appears twice in one object"},
        {sample().dump().replace(sample().dump().find("\"bits\":\"25\""), 11,
                                 "\"label\":\"x\\ny\""),
         "the key \"label\" appears twice in one object"},
        {"{\"a\": {\"k\": 1}, \"b\": {\"k\": 2}, \"k\": 3}", "not a vbxdecode document"},
    };
    for (const auto &c : cases) {
        // Cut to 60 characters because the nesting case alone is 200000 long.
        SCOPED_TRACE(c.text.substr(0, 60));
        Document doc;
        // One page put in beforehand shows whether a refusal touches the caller's document.
        doc.pages.resize(1);
        std::string error;
        EXPECT_FALSE(vbxdecode::read_document(c.text, doc, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(doc.pages.size(), 1u) << "a refused document leaves the old one";
    }
}

TEST(VbxdecodeDiff, SameBoardHasNoDifference)
{
    EXPECT_EQ(diff(sample(), sample()), std::vector<std::string>{});
}

TEST(VbxdecodeDiff, OneLinePerChangedFieldByPageRegisterAndLabel)
{
    json b = sample();
    // Bit 27 is now set beside bit 25. The value differs as well, but no value line is expected
    // because the field "DMA aborted" already shows the change.
    b["pages"]["dma"]["registers"][0]["value"] = 0x0a000000;
    b["pages"]["dma"]["registers"][0]["value_hex"] = "0x0a000000";
    b["pages"]["dma"]["registers"][0]["fields"][0]["text"] = "Yes";
    // Only the text changes here, while the register's value stays 0x04: fields are compared by
    // what they say.
    b["pages"]["board-registers"]["registers"][0]["fields"][0]["text"] = "SBC reset";
    b["pages"]["dma"]["values"][0]["text"] = "0x0000000012345678";
    EXPECT_EQ(diff(sample(), b),
              (std::vector<std::string>{
                  "dma dsta0 DMA aborted: No -> Yes",
                  "dma dsau0:dsal0 Initial source address: 0x0000000000000000 -> "
                  "0x0000000012345678",
                  "board-registers csr2 Effect of VMEbus SYSRESET#: No effect -> SBC reset",
              }));
}

// A register with no field that shows the change, or with no field at all,
// differs by its value.
TEST(VbxdecodeDiff, RegisterValueWhenNoFieldShowsTheChange)
{
    // The new bit 0 of dsta0 belongs to none of its fields, and dcnt0 has no fields. Only
    // "value_hex" is changed and the number in "value" stays, so it is the hex text that is
    // compared and printed.
    json b = sample();
    b["pages"]["dma"]["registers"][0]["value_hex"] = "0x02000001";
    b["pages"]["dma"]["registers"][1]["value_hex"] = "0x00001000";
    EXPECT_EQ(diff(sample(), b), (std::vector<std::string>{
                                     "dma dsta0 value: 0x02000000 -> 0x02000001",
                                     "dma dcnt0 value: 0x00000000 -> 0x00001000",
                                 }));
}

TEST(VbxdecodeDiff, WhatOnlyOneSideHas)
{
    json b = sample();
    b["board"]["name"] = "VO717";
    b["bridge"]["revision"] = 2;
    // Appended before the erase below, so index 0 is still "DMA aborted". The field in the middle
    // is the same on both sides and gives no line.
    b["pages"]["dma"]["registers"][0]["fields"].push_back(field("Source of error", "20", 1, "PCI"));
    b["pages"]["dma"]["registers"][0]["fields"].erase(0);
    b["pages"]["dma"]["registers"].erase(1);
    b["pages"].erase("board-registers");
    b["pages"]["misc"] = {{"title", "t"}, {"registers", json::array()}, {"values", json::array()}};
    // Identification lines come first, then the pages in the order of the first document, and last
    // the page that only the second one has. A missing page or register gets a single line,
    // without its fields.
    EXPECT_EQ(diff(sample(), b), (std::vector<std::string>{
                                     "identification board name: VE917 -> VO717",
                                     "identification bridge revision: 1 -> 2",
                                     "dma dsta0 DMA aborted: No -> (not shown)",
                                     "dma dsta0 Source of error: (not shown) -> PCI",
                                     "dma dcnt0: register only in a.json",
                                     "board-registers: page only in a.json",
                                     "misc: page only in b.json",
                                 }));
}

// Fields are told apart by label and bits: two with one label stay apart.
TEST(VbxdecodeDiff, FieldsOfOneLabelAreToldApartByTheirBits)
{
    json a = sample();
    // A reference into `a`, so the assignment below changes the document itself. The copy `b` has
    // to be made after it.
    json &fields = a["pages"]["dma"]["registers"][0]["fields"];
    fields = json::array({field("Split response time out", "26:24", 7, "disabled"),
                          field("Split response time out", "10", 0, "Not seen")});
    json b = a;
    // Index 1 is the field of bit 10. Matching by label alone could pair it with the field of bits
    // 26:24, whose text is "disabled".
    b["pages"]["dma"]["registers"][0]["fields"][1]["text"] = "Seen";
    EXPECT_EQ(diff(a, b),
              std::vector<std::string>{"dma dsta0 Split response time out: Not seen -> Seen"});
}

// A register read twice on a page (a held capture) is compared read by
// read; a read that only one document has is named as that read.
TEST(VbxdecodeDiff, ARegisterReadTwiceIsComparedReadByRead)
{
    json a = sample();
    json &registers = a["pages"]["dma"]["registers"];
    // The list is now dsta0, dcnt0, dsta0, so the second read of dsta0 has index 2.
    registers.push_back(registers[0]);
    json b = a;
    b["pages"]["dma"]["registers"][2]["fields"][0]["text"] = "Yes";
    EXPECT_EQ(diff(a, b), std::vector<std::string>{"dma dsta0 (read 2) DMA aborted: No -> Yes"});
    // Reads are numbered by their order within each document. With its first dsta0 gone, the
    // changed read in `b` becomes read 1 and is compared with the first read in `a`, which leaves
    // read 2 of `a` without a partner.
    b["pages"]["dma"]["registers"].erase(0);
    EXPECT_EQ(diff(a, b),
              (std::vector<std::string>{"dma dsta0 DMA aborted: No -> Yes",
                                        "dma dsta0 (read 2): register only in a.json"}));
    // The file names go by argument position. With the documents swapped, `a` is called b.json,
    // and the arrow turns round as well.
    EXPECT_EQ(diff(b, a),
              (std::vector<std::string>{"dma dsta0 DMA aborted: Yes -> No",
                                        "dma dsta0 (read 2): register only in b.json"}));
}

}  // namespace
