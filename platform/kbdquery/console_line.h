// Reading and parsing one console line: the parts of the console-input
// library that work without a terminal, so that they can be tested alone.
#ifndef KBDQUERY_CONSOLE_LINE_H
#define KBDQUERY_CONSOLE_LINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kbd {

enum class LineRead {
    Line,     // a line (its line end removed)
    TooLong,  // longer than the limit; consumed up to its line end, nothing kept
    End,      // end of input, or a read error other than an interrupted read
};

// Reads one line from `fd`, byte by byte, so that nothing beyond the line
// is taken from the descriptor. A read interrupted by a signal is retried,
// and so is one of a non-blocking descriptor that has nothing yet.
// A last line without a line end counts as a line. At most `limit`
// characters are kept; a "\r" before the line end is dropped.
LineRead read_line(int fd, std::string &line, size_t limit);

enum class Parsed {
    Value,      // a number, stored in the result
    Empty,      // nothing but blanks: the caller takes its default
    NotNumber,  // anything else
    TooLarge,   // a number that does not fit 64 bits
};

// A decimal number with an optional sign, blanks around it allowed.
Parsed parse_decimal(std::string_view text, long long &value);
// A hexadecimal number with an optional "0x" or "0X", blanks around it
// allowed, digits in either case.
Parsed parse_hex(std::string_view text, unsigned long long &value);

}  // namespace kbd

#endif
