#include "console_line.h"

#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace kbd {

LineRead read_line(int fd, std::string &line, size_t limit)
{
    line.clear();
    bool too_long = false;
    bool got_any = false;
    for (;;) {
        char c;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;  // the quit key or another caught signal: not the end
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor left non-blocking by someone else: wait for input.
            pollfd ready = {fd, POLLIN, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (n <= 0) {
            if (!got_any)
                return LineRead::End;
            break;  // a last line without its line end
        }
        got_any = true;
        if (c == '\n')
            break;
        if (line.size() < limit)
            line.push_back(c);
        else
            too_long = true;  // keep reading to the line end, keep nothing
    }
    if (too_long) {
        line.clear();
        return LineRead::TooLong;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return LineRead::Line;
}

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Digits of `base` only, at least one; the magnitude must not exceed `most`.
Parsed parse_magnitude(std::string_view digits, unsigned base, unsigned long long most,
                       unsigned long long &magnitude)
{
    if (digits.empty())
        return Parsed::NotNumber;
    unsigned long long value = 0;
    bool too_large = false;
    for (char c : digits) {
        const int d = digit_value(c);
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return Parsed::NotNumber;
        if (value > (most - static_cast<unsigned>(d)) / base)
            too_large = true;  // go on: a later non-digit makes it no number at all
        else
            value = value * base + static_cast<unsigned>(d);
    }
    if (too_large)
        return Parsed::TooLarge;
    magnitude = value;
    return Parsed::Value;
}

}  // namespace

Parsed parse_decimal(std::string_view text, long long &value)
{
    text = trimmed(text);
    if (text.empty())
        return Parsed::Empty;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude of LLONG_MIN is one more than LLONG_MAX.
    const unsigned long long most =
        negative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    unsigned long long magnitude = 0;
    const Parsed parsed = parse_magnitude(text, 10, most, magnitude);
    if (parsed != Parsed::Value)
        return parsed;
    if (negative)
        value = magnitude == most ? LLONG_MIN : -static_cast<long long>(magnitude);
    else
        value = static_cast<long long>(magnitude);
    return Parsed::Value;
}

Parsed parse_hex(std::string_view text, unsigned long long &value)
{
    text = trimmed(text);
    if (text.empty())
        return Parsed::Empty;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return parse_magnitude(text, 16, ULLONG_MAX, value);
}

}  // namespace kbd
