/*
 * Builds the record of a decoded page and prints it. Reading appends a register and returns its
 * index; decoding cuts fields out of the stored value and, for most of them, appends a line that
 * refers to register and field by index. Layout calls append lines to the same list, so the order
 * of calls is the order of the printed page. print_page then walks that list and looks the texts
 * up again through the indexes, without reading a register.
 */
#include "decoded_page.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "vbx_error.h"

// Formats in two passes: the first only measures, the second writes into a string of exactly that
// length.
static std::string vformat(const char *format, va_list args)
{
    va_list again;
    // A va_list cannot be used again once vsnprintf has walked it, so the measuring pass gets a
    // copy and args stays fresh for the writing pass.
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    // A negative length, vsnprintf's sign of a failed conversion, ends as an empty string, like a
    // length of 0.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, args);
    return text;
}

std::string format_text(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    return text;
}

// Reading ------------------------------------------------------------------

size_t DecodedPage::read(const reg32 &reg)
{
    const uint32_t offset = reg_offset(reg);
    // The value is fetched once and stored; fields decoded later use this copy, so they all
    // describe the same read.
    return add_register(tsi148_register_name(offset), offset, false, reg_read(reg));
}

// Callers keep the index, not a reference, because a later push_back may move the registers.
size_t DecodedPage::add_register(std::string reg_name, uint32_t address, bool port, uint32_t value)
{
    registers.push_back({std::move(reg_name), address, port, value, {}});
    return registers.size() - 1;
}

// Decoding -----------------------------------------------------------------

const std::string &DecodedPage::cell_field(size_t reg, const char *label, uint32_t mask,
                                           std::string text)
{
    DecodedRegister &r = registers[reg];
    // The label is kept as a pointer, so it must outlive the page; string literals and constant
    // tables do. The bit numbers come from the mask: 0x00030000 gives hi 17 and lo 16.
    r.fields.push_back({label, field_high_bit(mask), field_low_bit(mask),
                        field_value(r.value, mask), std::move(text)});
    return r.fields.back().text;
}

const std::string &DecodedPage::cell_field(size_t reg, const Field &which)
{
    return cell_field(reg, which.label, which.mask, field_text(registers[reg].value, which));
}

PageLine &DecodedPage::add_label_line(PageLine::Kind kind, LabelEnd label_end)
{
    PageLine &line = add_line(kind);
    // The column settings are copied into the line, so a later value_column call leaves lines
    // already added as they are.
    line.value_column = value_column_;
    line.value_width = value_width_;
    line.label_end = label_end;
    return line;
}

void DecodedPage::field(size_t reg, const char *label, uint32_t mask, std::string text,
                        LabelEnd label_end)
{
    // The field must be added before its line, whose field index is taken from the new size of the
    // list.
    cell_field(reg, label, mask, std::move(text));
    PageLine &line = add_label_line(PageLine::kField, label_end);
    line.index = reg;
    line.field = registers[reg].fields.size() - 1;
}

void DecodedPage::field(size_t reg, const char *label, uint32_t mask, std::string text)
{
    field(reg, label, mask, std::move(text), LabelEnd::kColon);
}

void DecodedPage::field(size_t reg, const Field &which)
{
    field(reg, which.label, which.mask, field_text(registers[reg].value, which), which.label_end);
}

void DecodedPage::number(size_t reg, const char *label, uint32_t mask)
{
    field(reg, label, mask, format_text("%u", field_value(registers[reg].value, mask)));
}

void DecodedPage::hex(size_t reg, const char *label, uint32_t mask)
{
    // Eight digits are printed whatever the width of the mask: a field value of 3 becomes
    // 0x00000003.
    field(reg, label, mask, format_text("0x%08x", field_value(registers[reg].value, mask)));
}

void DecodedPage::value(std::string value_name, const char *label, uint64_t number,
                        std::string text)
{
    values.push_back({std::move(value_name), label, number, std::move(text)});
    add_label_line(PageLine::kValue, LabelEnd::kColon).index = values.size() - 1;
}

void DecodedPage::address(size_t upper, size_t lower, const char *label, uint32_t lower_mask)
{
    // The mask affects the combined address only; the stored lower register keeps its full value.
    // With high 0x1, low 0x80000007 and mask 0xfffffff8 the text is 0x0000000180000000. Widening
    // to 64 bits before the shift is required, since shifting a 32-bit value by 32 is undefined.
    const uint32_t high = registers[upper].value, low = registers[lower].value & lower_mask;
    value(registers[upper].name + ":" + registers[lower].name, label, (uint64_t{high} << 32) | low,
          format_text("0x%08x%08x", high, low));
}

// Layout -------------------------------------------------------------------

void DecodedPage::heading(size_t reg)
{
    add_line(PageLine::kHeading).index = reg;
}

void DecodedPage::text(std::string line)
{
    lines.emplace_back(PageLine::kText, std::move(line));
}

void DecodedPage::text_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    text(vformat(format, args));
    va_end(args);
}

void DecodedPage::rule(char c, int count)
{
    PageLine &line = add_line(PageLine::kRule);
    line.rule_char = c;
    line.count = count;
}

void DecodedPage::table_head(Columns columns)
{
    // Columns holds a pointer to the column list, so that list must live until the page is
    // printed.
    add_line(PageLine::kTableHead).columns = columns;
}

void DecodedPage::table_row(Columns columns, std::vector<std::string> cells)
{
    PageLine &line = add_line(PageLine::kTableRow);
    line.columns = columns;
    line.cells = std::move(cells);
}

// Text ---------------------------------------------------------------------

// A field or value line: the label, its colon and the padding up to the
// line's value column, then the text.
static void print_label_line(const PageLine &line, const char *label, const std::string &text)
{
    std::string head = label;
    if (line.label_end == LabelEnd::kColon)
        head += ':';
    // With value column 22 the head is padded to 21 characters. A longer label, or column 0, falls
    // back to the label's length plus one blank.
    const int width = std::max(line.value_column - 1, static_cast<int>(head.size()) + 1);
    printf("%-*s%*s\n", width, head.c_str(), line.value_width, text.c_str());
}

void print_page(const DecodedPage &page)
{
    // Lines gathered before the failure are not printed.
    if (page.failure != 0) {
        vbx_error_print(stdout, page.failure);
        return;
    }
    for (const PageLine &line : page.lines) {
        switch (line.kind) {
        case PageLine::kText:
            puts(line.text.c_str());
            break;
        case PageLine::kRule:
            rule(line.rule_char, line.count);
            break;
        case PageLine::kHeading:
            printf("%s (0x%08x):\n", page.registers[line.index].name.c_str(),
                   page.registers[line.index].value);
            break;
        case PageLine::kField: {
            const DecodedField &f = page.registers[line.index].fields[line.field];
            print_label_line(line, f.label, f.text);
            break;
        }
        case PageLine::kValue:
            print_label_line(line, page.values[line.index].label, page.values[line.index].text);
            break;
        case PageLine::kTableHead:
            print_table_head(line.columns);
            break;
        case PageLine::kTableRow: {
            TableRow row(line.columns);
            for (const std::string &cell : line.cells)
                row.cell(cell.c_str());
            break;
        }
        }
    }
}
