// Console input: any bytes as standard input, read line by line and each
// line parsed as a decimal and as a hexadecimal number.
//
// Checked against what the bytes plainly say: the lines that read_line
// hands out are the pieces between line ends (a "\r" before the end
// dropped, a piece longer than the limit refused whole), and a number the
// parsers accept is the one strtoll/strtoull read from the same text.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console_line.h"

namespace {

// What the console library keeps of a line (KBD_STRING_MAX - 1).
constexpr size_t kLimit = 255;

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_kbdquery: %s\n", what);
        abort();
    }
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string &text)
{
    size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first]))
        ++first;
    while (last > first && is_blank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

void check_parsers(const std::string &line)
{
    const std::string text = trimmed(line);
    // The C library stops at a NUL; such a text is never a number to us either.
    const bool plain = text.find('\0') == std::string::npos;

    long long decimal = 0;
    const kbd::Parsed d = kbd::parse_decimal(line, decimal);
    check((d == kbd::Parsed::Empty) == text.empty(), "decimal: empty iff only blanks");
    if (d == kbd::Parsed::Value || d == kbd::Parsed::TooLarge) {
        check(plain, "decimal: a number with a NUL in it");
        errno = 0;
        char *end = nullptr;
        const long long reference = strtoll(text.c_str(), &end, 10);
        check(end == text.c_str() + text.size(), "decimal: strtoll does not read the whole text");
        if (d == kbd::Parsed::Value)
            check(errno == 0 && reference == decimal, "decimal: value differs from strtoll");
        else
            check(errno == ERANGE, "decimal: too large, but strtoll reads it");
    }

    unsigned long long hex = 0;
    const kbd::Parsed h = kbd::parse_hex(line, hex);
    check((h == kbd::Parsed::Empty) == text.empty(), "hex: empty iff only blanks");
    if (h == kbd::Parsed::Value || h == kbd::Parsed::TooLarge) {
        check(plain, "hex: a number with a NUL in it");
        check(text[0] != '-' && text[0] != '+', "hex: a sign accepted");
        errno = 0;
        char *end = nullptr;
        const unsigned long long reference = strtoull(text.c_str(), &end, 16);
        check(end == text.c_str() + text.size(), "hex: strtoull does not read the whole text");
        if (h == kbd::Parsed::Value)
            check(errno == 0 && reference == hex, "hex: value differs from strtoull");
        else
            check(errno == ERANGE, "hex: too large, but strtoull reads it");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const int fd = memfd_create("stdin", MFD_CLOEXEC);
    check(fd >= 0, "memfd_create failed");
    check(write(fd, data, size) == static_cast<ssize_t>(size), "write to the memfd failed");
    lseek(fd, 0, SEEK_SET);

    size_t at = 0;  // start of the next piece of the input
    for (;;) {
        std::string line = "left over";
        const kbd::LineRead read = kbd::read_line(fd, line, kLimit);
        if (at == input.size()) {
            check(read == kbd::LineRead::End, "a line after the end of input");
            break;
        }
        const size_t end = input.find('\n', at);
        std::string piece =
            input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? input.size() : end + 1;

        if (piece.size() > kLimit) {
            check(read == kbd::LineRead::TooLong && line.empty(), "a long line not refused whole");
            continue;
        }
        check(read == kbd::LineRead::Line, "a line not read");
        if (!piece.empty() && piece.back() == '\r')
            piece.pop_back();
        check(line == piece, "the line read differs from the input");
        check_parsers(line);
    }
    close(fd);
    return 0;
}
