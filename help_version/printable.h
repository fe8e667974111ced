// Text a program did not write itself (an argument, a file name), made fit
// for a message of one line: a control character, such as a line end or
// the escape that starts a terminal's control sequence, is shown as \xNN.
// Other bytes, those of a UTF-8 name among them, are kept as they are.
#ifndef VBX_PRINTABLE_H
#define VBX_PRINTABLE_H

#include <cstdio>
#include <string>
#include <string_view>

namespace vbx {

inline std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    }
    return out;
}

}  // namespace vbx

#endif
