// A decoded page: the registers a page decoder read, in the order read,
// what it makes of them (fields, values made of several registers, window
// rows), and the layout of the page as busprobe prints it. A decoder
// builds one; print_page renders it as text (busprobe's menus and
// vbxdecode's text format), vbxdecode renders the same value as JSON.
#ifndef PAGES_DECODED_PAGE_H
#define PAGES_DECODED_PAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "decode.h"
#include "tsi148.h"

// Bits hi..lo of a register, their value and the page's text for it.
struct DecodedField {
    const char *label;  // bare: no colon, no padding
    unsigned hi;
    unsigned lo;
    uint32_t value;
    std::string text;
};

// A bridge register (offset in the block, value after the byte-order
// rule) or an 8-bit board port.
struct DecodedRegister {
    std::string name;
    uint32_t address;
    bool port;
    uint32_t value;
    std::vector<DecodedField> fields;
};

// A value made of whole registers, such as a 64-bit address; `name` names
// them ("dsau0:dsal0", upper word first).
struct DecodedValue {
    std::string name;
    const char *label;  // bare: no colon, no padding
    uint64_t value;
    std::string text;
};

// One row of a window table.
struct WindowRow {
    unsigned window;
    uint64_t vme_start, vme_end, pci_start, pci_end, offset;
    std::string attributes;  // the register whose fields are the row's attribute cells
};

// One line of the text page.
struct PageLine {
    enum Kind {
        kText,       // `text` as it stands
        kRule,       // `count` copies of `rule_char`
        kHeading,    // "name (0x%08x):" of register `index`
        kField,      // label and text of field `field` of register `index`
        kValue,      // label and text of value `index`
                     // (both laid out by `value_column`, `value_width`
                     // and `label_end`, as DecodedPage::value_column says)
        kTableHead,  // headings and column rule of `columns`
        kTableRow,   // `cells` in `columns`
    };
    explicit PageLine(Kind line_kind, std::string line_text = {})
        : kind(line_kind), text(std::move(line_text))
    {
    }
    Kind kind;
    std::string text;
    char rule_char = '=';
    int count = 0;
    size_t index = 0;
    size_t field = 0;
    int value_column = 0;
    int value_width = 0;
    LabelEnd label_end = LabelEnd::kColon;
    Columns columns{nullptr, 0};
    std::vector<std::string> cells;
};

struct DecodedPage {
    const char *name;   // the page's key in vbxdecode ("dma")
    const char *title;  // what it shows
    std::vector<DecodedRegister> registers;
    std::vector<DecodedValue> values;
    std::vector<WindowRow> windows;
    std::vector<std::string> notes;
    // A read that failed (an error code of the hardware-access library):
    // the page is that error alone.
    unsigned int failure = 0;
    std::vector<PageLine> lines;

    DecodedPage(const char *page_name, const char *page_title) : name(page_name), title(page_title)
    {
    }

    // Reading: each call is one read of a bridge register, recorded in
    // order under the register's name. Returns the register's index.
    size_t read(const reg32 &reg);
    // The same, and the register's heading line.
    size_t read_with_heading(const reg32 &reg)
    {
        const size_t index = read(reg);
        heading(index);
        return index;
    }
    // A register whose value was read elsewhere (a port, or a value handed
    // to a row printer).
    size_t add_register(std::string reg_name, uint32_t address, bool port, uint32_t value);

    // Decoding: each adds a field to a register and a line for it: from its
    // table, with a text of its own, or the field's value in decimal or as
    // "0x%08x".
    void field(size_t reg, const Field &which);
    template <size_t N>
    void fields(size_t reg, const Field (&list)[N])
    {
        for (const Field &which : list)
            field(reg, which);
    }
    void field(size_t reg, const char *label, uint32_t mask, std::string text);
    void number(size_t reg, const char *label, uint32_t mask);
    void hex(size_t reg, const char *label, uint32_t mask);
    // A value of several registers and its line.
    void value(std::string value_name, const char *label, uint64_t number, std::string text);
    // A 64-bit address of an upper and a lower register, "0x%08x%08x".
    void address(size_t upper, size_t lower, const char *label, uint32_t lower_mask = ~0u);
    // A field added without a line of its own (a table cell, or a field
    // that decides what a page shows); returns its text, which stays valid
    // until the register's next field is added.
    const std::string &cell_field(size_t reg, const Field &which);
    const std::string &cell_field(size_t reg, const char *label, uint32_t mask, std::string text);

    // Layout.
    // Where the values of the field and value lines that follow start: each
    // label with its colon is padded so that its value starts in `column`
    // (1 is a line's first character), yet keeps at least one blank after
    // it, so that kAfterLabel (where a page starts) puts the value one blank
    // after the label. The value is right-aligned in `value_width`
    // characters where that is not 0.
    static constexpr int kAfterLabel = 0;
    void value_column(int column, int value_width = 0)
    {
        value_column_ = column;
        value_width_ = value_width;
    }
    void heading(size_t reg);
    void text(std::string line);
    void text_printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void blank() { text(""); }
    void rule(char c, int count);
    void table_head(Columns columns);
    void table_row(Columns columns, std::vector<std::string> cells);

    uint32_t value_of(size_t reg) const { return registers[reg].value; }

private:
    PageLine &add_line(PageLine::Kind kind)
    {
        lines.emplace_back(kind);
        return lines.back();
    }
    // A field line or value line in the present value column.
    PageLine &add_label_line(PageLine::Kind kind, LabelEnd label_end);
    void field(size_t reg, const char *label, uint32_t mask, std::string text, LabelEnd label_end);

    int value_column_ = 0;
    int value_width_ = 0;
};

// "0x%08x" and friends into a string.
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The page as busprobe prints it, on standard output.
void print_page(const DecodedPage &page);

#endif
