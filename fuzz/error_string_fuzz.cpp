// vbx_error_string against package text functions that write texts up to
// the longest allowed (253 characters of package name, 255 of error text):
// the result must fit VBX_ERROR_STRING_SIZE and be exactly what
// vbx_error_print writes for the same code, with the same result.
//
// The input chooses the code, which package slots hold a text function,
// and for each such package the lengths and bytes of its texts and what it
// returns.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vbx_error.h"

namespace {

constexpr size_t kLongestPackage = VBX_ERROR_TEXT_SIZE - 3;  // ": " is appended
constexpr size_t kLongestText = VBX_ERROR_TEXT_SIZE - 1;

// Takes bytes from the front of the input; zeros once it is used up.
struct Input {
    const uint8_t *data;
    size_t size;
    uint8_t byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    uint32_t word() { return byte() | byte() << 8 | byte() << 16 | uint32_t(byte()) << 24; }
};

struct PackageTexts {
    size_t package_length, text_length;
    char package_fill, text_fill;
    unsigned int result;
};
PackageTexts g_texts[256];

// A length that is often the longest allowed, else anything up to it.
size_t length(uint8_t choice, size_t longest)
{
    return choice >= 0x80 ? longest : choice * longest / 0x7f;
}

// A byte of text: anything but NUL, "%" included.
char fill(uint8_t choice)
{
    return choice ? static_cast<char>(choice) : '%';
}

unsigned int text_function(unsigned int code, char *package_text, char *error_text)
{
    const PackageTexts &t = g_texts[(code >> 8) & 0xff];
    memset(package_text, t.package_fill, t.package_length);
    package_text[t.package_length] = '\0';
    memset(error_text, t.text_fill, t.text_length);
    // The last character tells which code was asked for.
    if (t.text_length)
        error_text[t.text_length - 1] = static_cast<char>('A' + code % 26);
    error_text[t.text_length] = '\0';
    return t.result;
}

[[noreturn]] void fail(const char *what, unsigned int code)
{
    fprintf(stderr, "fuzz_error_string: code 0x%x: %s\n", code, what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    const unsigned int code = in.word();
    for (unsigned int package = 0; package < 256; ++package)
        vbx_error_init(package, nullptr);
    // The packages the code names, and two more, get a text function.
    const unsigned int packages[] = {code >> 24, (code >> 8) & 0xff, in.byte(), in.byte()};
    for (unsigned int package : packages) {
        if (in.byte() & 1)
            continue;  // this one stays unregistered
        PackageTexts &t = g_texts[package];
        t.package_length = length(in.byte(), kLongestPackage);
        t.text_length = length(in.byte(), kLongestText);
        t.package_fill = fill(in.byte());
        t.text_fill = fill(in.byte());
        t.result = in.byte() & 1 ? in.word() : 0;
        vbx_error_init(package, text_function);
    }

    // Exactly the room the header promises, so that one byte more is caught.
    char *buffer = static_cast<char *>(malloc(VBX_ERROR_STRING_SIZE));
    const unsigned int string_result = vbx_error_string(buffer, code);
    const std::string formatted(buffer, strnlen(buffer, VBX_ERROR_STRING_SIZE));
    free(buffer);
    if (formatted.size() >= VBX_ERROR_STRING_SIZE)
        fail("vbx_error_string left no terminating NUL", code);

    char *printed = nullptr;
    size_t printed_size = 0;
    FILE *stream = open_memstream(&printed, &printed_size);
    const unsigned int print_result = vbx_error_print(stream, code);
    fclose(stream);
    const std::string written(printed, printed_size);
    free(printed);

    if (formatted != written)
        fail("vbx_error_string differs from vbx_error_print", code);
    if (string_result != print_result)
        fail("vbx_error_string returns another result than vbx_error_print", code);
    return 0;
}
