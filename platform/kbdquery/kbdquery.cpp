// Console input: one line from standard input per call, after the caller's
// own prompt. An empty line gives the caller's default; on a terminal the
// default is shown as "[default] " first. Input that is no number gets one
// short line and a new read. At the end of input the program ends with
// status 0, so that no menu loop spins on a closed input and no prompt
// invents an answer.
#include "kbdquery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "console_line.h"

namespace {

// Longest line kept; a longer one is refused as a whole.
constexpr size_t kLineLimit = KBD_STRING_MAX - 1;

bool on_terminal()
{
    return isatty(STDIN_FILENO) == 1;
}

// One line of input; ends the program at the end of input.
kbd::LineRead next_line(std::string &line)
{
    fflush(stdout);  // the caller's prompt has no line end
    const kbd::LineRead read = kbd::read_line(STDIN_FILENO, line, kLineLimit);
    if (read == kbd::LineRead::End) {
        putchar('\n');
        fflush(stdout);
        exit(0);
    }
    return read;
}

template <typename Number, typename Parse>
Number get_number(Number default_value, const char *shown_default, Parse parse,
                  const char *not_number)
{
    for (;;) {
        if (on_terminal())
            printf("[%s] ", shown_default);
        std::string line;
        if (next_line(line) == kbd::LineRead::TooLong) {
            puts("That line is too long, please try again.");
            continue;
        }
        Number value = 0;
        switch (parse(line, value)) {
        case kbd::Parsed::Value:
            return value;
        case kbd::Parsed::Empty:
            return default_value;
        case kbd::Parsed::NotNumber:
            puts(not_number);
            break;
        case kbd::Parsed::TooLarge:
            puts("That number does not fit in 64 bits, please try again.");
            break;
        }
    }
}

}  // namespace

long long getdecd(long long default_value)
{
    char shown[32];
    snprintf(shown, sizeof shown, "%lld", default_value);
    return get_number(default_value, shown, kbd::parse_decimal,
                      "That is not a decimal number, please try again.");
}

unsigned long long gethexd(unsigned long long default_value)
{
    char shown[32];
    snprintf(shown, sizeof shown, "0x%llx", default_value);
    return get_number(default_value, shown, kbd::parse_hex,
                      "That is not a hexadecimal number, please try again.");
}

int getstrd(char *buffer, const char *default_value)
{
    for (;;) {
        if (on_terminal())
            printf("[%s] ", default_value);
        std::string line;
        if (next_line(line) == kbd::LineRead::TooLong) {
            printf("That text is longer than %d characters, please try again.\n",
                   KBD_STRING_MAX - 1);
            continue;
        }
        const char *text = line.empty() ? default_value : line.c_str();
        const size_t length = strnlen(text, KBD_STRING_MAX - 1);
        memcpy(buffer, text, length);
        buffer[length] = '\0';
        return 0;
    }
}
