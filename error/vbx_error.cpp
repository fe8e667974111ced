// libvbx_error: the package registry and the printing of error codes.
#include "vbx_error.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// Codes of package 1, this library.
constexpr unsigned int kNotOpened = 0x101;
constexpr unsigned int kNoTextFunction = 0x102;
constexpr unsigned int kStreamNotWriteable = 0x103;
constexpr unsigned int kNoSuchCode = 0x104;

constexpr unsigned int kOwnPackage = 1;

// Slot per package number; all null at load. Filled by the libraries'
// opening functions and never emptied by them.
vbx_error_text_function get_err[256];

// Moved only by vbx_error_open/close; nothing else consults it.
uint32_t vbx_error_opened;

const char kAllOk[] = "All OK";
const char kFirstNotCalled[] =
    "<vbx_error_init not called. Maybe you have called a function of another library "
    "without opening it.>";
const char kSecondNotCalled[] =
    "<vbx_error_init not called Maybe you have called a function of another library "
    "without opening it.>";

struct OwnText {
    unsigned int code;
    const char *text;
};
constexpr OwnText kOwnTexts[] = {
    {kNotOpened, "no open performed"},
    {kNoTextFunction, "packX_err_get is NULL pointer"},
    {kStreamNotWriteable, "stream not writeable"},
    {kNoSuchCode, "no such error code"},
};

// Package 1's own text function.
unsigned int vbx_error_err_get(unsigned int code, char *package_text, char *error_text)
{
    strcpy(package_text, "VBX Error");
    for (const OwnText &own : kOwnTexts) {
        if (own.code == code) {
            strcpy(error_text, own.text);
            return 0;
        }
    }
    strcpy(error_text, "no such error code");
    return kNoSuchCode;
}

bool is_two_level(unsigned int code)
{
    const unsigned int major = code >> 16;
    return major != 0 && major != (code & 0xffff);
}

// Where the printed characters go: a stream, or a character buffer that
// the caller has made large enough. No heap is used either way.
class Output {
public:
    explicit Output(FILE *stream) : stream_(stream) {}
    explicit Output(char *buffer) : buffer_(buffer)
    {
        if (buffer_)
            buffer_[0] = '\0';
    }

    // False when nothing could be written.
    __attribute__((format(printf, 2, 3))) bool put(const char *format, ...)
    {
        va_list args;
        va_start(args, format);
        int written = -1;
        if (stream_)
            written = vfprintf(stream_, format, args);
        else if (buffer_)
            written = vsprintf(buffer_ + length_, format, args);
        va_end(args);
        if (written < 0)
            return false;
        length_ += static_cast<size_t>(written);
        return true;
    }

private:
    FILE *stream_ = nullptr;
    char *buffer_ = nullptr;
    size_t length_ = 0;
};

// Keeps a text inside its limit even if a text function forgot its NUL,
// then appends ": " to a non-empty package name.
void prepare_package(char *package)
{
    package[VBX_ERROR_TEXT_SIZE - 3] = '\0';
    if (package[0] != '\0')
        strcat(package, ": ");
}

void prepare_text(char *text)
{
    text[VBX_ERROR_TEXT_SIZE - 1] = '\0';
}

// The one formatting routine behind vbx_error_print and vbx_error_string.
// Only the labels decide 0x103; the lines that begin "Error" are not checked.
unsigned int format_code(Output &out, unsigned int code)
{
    if (code == 0)
        return out.put("error: 0x0        => All OK\n") ? 0 : kStreamNotWriteable;

    const bool two_level = is_two_level(code);
    if (!out.put("error: 0x%-8x => %s: ", code, two_level ? "minor" : "major"))
        return kStreamNotWriteable;

    char major_package[VBX_ERROR_TEXT_SIZE];
    char major_text[VBX_ERROR_TEXT_SIZE];
    char minor_package[VBX_ERROR_TEXT_SIZE];
    char minor_text[VBX_ERROR_TEXT_SIZE];
    const unsigned int result =
        vbx_error_get(code, major_package, major_text, minor_package, minor_text);
    prepare_package(major_package);
    prepare_package(minor_package);
    prepare_text(major_text);
    prepare_text(minor_text);

    out.put("Error %3u in package %3u => %s%s\n", code & 0xff, (code >> 8) & 0xff, minor_package,
            minor_text);
    if (!two_level)
        return result;

    if (!out.put("                  => major: "))
        return kStreamNotWriteable;
    out.put("Error %3u in package %3u => %s%s\n", (code >> 16) & 0xff, code >> 24, major_package,
            major_text);
    return result;
}

}  // namespace

unsigned int vbx_error_open(void)
{
    ++vbx_error_opened;
    return 0;
}

unsigned int vbx_error_close(void)
{
    if (vbx_error_opened == 0)
        return kNotOpened;
    --vbx_error_opened;
    return 0;
}

unsigned int vbx_error_init(unsigned int package, vbx_error_text_function function)
{
    get_err[package & 0xff] = function;
    return 0;
}

unsigned int iom_error_init(unsigned int package, vbx_error_text_function function)
{
    get_err[package & 0xff] = function;
    return 0;
}

unsigned int vbx_error_get(unsigned int code, char *major_package, char *major_text,
                           char *minor_package, char *minor_text)
{
    // Package 1 is always this library, whatever was registered there.
    get_err[kOwnPackage] = vbx_error_err_get;

    major_package[0] = '\0';
    minor_package[0] = '\0';
    strcpy(major_text, kAllOk);
    strcpy(minor_text, kAllOk);
    if (code == 0)
        return 0;

    // The major half, if there is one, is looked up first; else the minor.
    const bool has_major = (code >> 16) != 0;
    const unsigned int first_code = has_major ? code >> 16 : code;
    const vbx_error_text_function first = get_err[first_code >> 8];
    if (!first) {
        const vbx_error_text_function second = get_err[(code >> 8) & 0xff];
        strcpy(major_text, kFirstNotCalled);
        if ((code & 0xff) == 0)
            return kNoTextFunction;
        if (second)
            second(code & 0xffff, minor_package, minor_text);
        else
            strcpy(minor_text, kSecondNotCalled);
        return kNoTextFunction;
    }

    const unsigned int r1 = first(first_code, major_package, major_text);
    if ((code & 0xff) == 0)
        return r1 ? vbx_error_compose(r1, kNoSuchCode) : 0;

    const vbx_error_text_function second = get_err[(code >> 8) & 0xff];
    if (!second) {
        minor_package[0] = '\0';
        strcpy(minor_text, kSecondNotCalled);
        return kNoTextFunction;
    }
    const unsigned int r2 = second(code & 0xffff, minor_package, minor_text);
    if (r1)
        return vbx_error_compose(r1, kNoSuchCode);
    if (r2)
        return vbx_error_compose(r2, kNoSuchCode);
    return 0;
}

unsigned int vbx_error_print(FILE *stream, unsigned int code)
{
    Output out(stream);
    return format_code(out, code);
}

unsigned int vbx_error_string(char *buffer, unsigned int code)
{
    Output out(buffer);
    return format_code(out, code);
}
