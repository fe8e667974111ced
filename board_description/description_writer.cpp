/*
 * Builds description text at the end of a string the caller owns. The entry writers format through
 * append(), and those that accept a note leave the line end to append_note(). hex_bytes() and
 * toml_string() instead return a new string to be placed in an entry. Nothing is kept between
 * calls, so the text comes out in call order.
 */
#include "description_writer.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace description_writer {

namespace {

void append_note(std::string &out, const std::string &note)
{
    out += note.empty() ? "\n" : "  # " + note + "\n";
}

// The code point of the well-formed UTF-8 sequence at text[i] and its
// length, or 0 when the bytes there are none.
size_t utf8_at(const std::string &text, size_t i, uint32_t &code)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // A continuation byte (0x80-0xBF) cannot start a sequence, so it gets length 0 and is refused
    // below.
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (lead >= 0xF8 || length == 0 || i + length > text.size())
        return 0;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for lengths 2, 3 and 4. For E2 82
    // AC the code grows 0x2, 0x82, 0x20AC.
    code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shortest form only
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < kLeast[length] || code > 0x10FFFF || surrogate ? 0 : length;
}

}  // namespace

void append(std::string &out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring the length uses up `args`, so the second pass needs its own copy.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // An empty result or a formatting error (negative length) appends nothing.
    if (length > 0) {
        std::vector<char> text(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        out.append(text.data(), static_cast<size_t>(length));
    }
    va_end(again);
}

void section(std::string &out, const char *name)
{
    append(out, "\n[%s]\n", name);
}

void hex_key(std::string &out, const char *key, uint64_t value, int digits)
{
    append(out, "%s = 0x%0*llx\n", key, digits, static_cast<unsigned long long>(value));
}

void id_key(std::string &out, const BoardId &id)
{
    append(out, "id = [%u, %u, %u, %u]\n", id.version, id.type, id.id0, id.id1);
}

void port_entry(std::string &out, uint32_t port, uint8_t value, const std::string &note)
{
    append(out, "0x%03x = 0x%02x", port, value);
    append_note(out, note);
}

void cmos_entry(std::string &out, uint32_t index, uint8_t value)
{
    append(out, "0x%02x = 0x%02x\n", index, value);
}

void register_entry(std::string &out, uint32_t offset, uint32_t value, const std::string &note)
{
    append(out, "0x%03x = 0x%08x", offset, value);
    append_note(out, note);
}

std::string hex_bytes(const uint8_t *bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        append(text, "%02x", bytes[i]);
    return text;
}

// Escaped here rather than by a TOML library: toml++ 3.3 would print a text
// with a line end as a multi-line literal string even when the text holds
// three single quotes in a row, which then does not read back.
std::string toml_string(const std::string &text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        // Tested before the printable range, which contains both characters and would let them
        // through unescaped.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (const size_t length = c >= 0x80 ? utf8_at(text, i, code) : 0; length > 0) {
            append(out, code > 0xFFFF ? "\\U%08X" : "\\u%04X", code);
            // The loop's own ++i steps over the last byte of the sequence.
            i += length - 1;
        } else {
            append(out, "\\u%04X", c);
        }
    }
    return out + "\"";
}

}  // namespace description_writer
