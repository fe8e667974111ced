// vbxpeek: reads, and when asked with --write, writes one I/O port or one
// 32-bit word of physical memory through libio_vbx, so that a board (or a
// simulated one) can be checked by hand.
//
//   vbxpeek port PORT [SIZE]              read a port of SIZE bytes (1, 2, 4)
//   vbxpeek mem ADDRESS                   read the 32-bit word at ADDRESS
//   vbxpeek --write VALUE port PORT [SIZE]
//   vbxpeek --write VALUE mem ADDRESS
//
// Nothing is written without --write. What was read goes to standard output;
// messages, with the library's error text, to standard error.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "help_version.h"
#include "printable.h"
#include "io_vbx.h"
#include "output_file.h"
#include "vbx_error.h"

namespace {

constexpr const char *kProgram = "vbxpeek";
constexpr int kFailed = 1;      // the driver or the library refused the access
constexpr int kUsageError = 2;  // wrong command line
constexpr unsigned long long kLastPort = 0xffff;
constexpr unsigned long long kLastAddress = 0xffffffff;

const char kUsage[] = "usage: vbxpeek [--write VALUE] port PORT [SIZE]\n"
                      "       vbxpeek [--write VALUE] mem ADDRESS\n"
                      "       vbxpeek --help | --version\n";

void help()
{
    std::printf(
        "vbxpeek - read or write one I/O port or one physical word through /dev/io_vbx\n\n%s\n"
        "  port PORT [SIZE]  the I/O port PORT (0 to 0xffff), SIZE bytes wide:\n"
        "                    1 (default), 2 or 4\n"
        "  mem ADDRESS       the 32-bit word at the physical ADDRESS (below 4 GiB,\n"
        "                    a multiple of 4)\n"
        "  --write VALUE     write VALUE instead of reading; without it nothing\n"
        "                    is written\n"
        "  --help            this text\n"
        "  --version         the version of the tool set\n\n"
        "Numbers are decimal, or hexadecimal with 0x. A read prints\n"
        "\"port 0x211 = 0x24\" or \"mem 0x40000000 = 0x00000000\"; a write prints\n"
        "\"port 0x70 <- 0x35\". On a board without the driver, run it under vbxsim.\n\n"
        "Exit status: 0 done; 1 the access failed (the library's error on standard\n"
        "error) or its line could not be written; 2 a wrong command line.\n",
        kUsage);
}

[[noreturn]] void usage_error(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n%sTry 'vbxpeek --help' for more.\n", kProgram,
                 vbx::printable(what).c_str(), kUsage);
    std::exit(kUsageError);
}

// A number, decimal or hexadecimal with 0x; nothing else around it.
std::optional<unsigned long long> number(const char *text)
{
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char *digits = hex ? text + 2 : text;
    if (*digits == '\0' || !std::isxdigit(static_cast<unsigned char>(*digits)))
        return std::nullopt;
    errno = 0;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return value;
}

unsigned long long number_or_usage(const char *text, const char *what, unsigned long long last)
{
    char limit[32];
    std::snprintf(limit, sizeof limit, "0x%llx", last);
    if (text[0] == '-')
        usage_error(std::string(what) + " '" + text + "' is negative: it is 0 to " + limit);
    std::optional<unsigned long long> value = number(text);
    if (!value)
        usage_error(std::string(what) + " '" + text +
                    "' is not a number (decimal, or hexadecimal with 0x)");
    if (*value > last)
        usage_error(std::string(what) + " '" + text + "' is above " + limit);
    return *value;
}

struct Request {
    bool memory = false;
    unsigned int address = 0;  // port or physical address
    unsigned int size = 4;     // bytes
    std::optional<unsigned int> write;
};

Request parse(int argc, char **argv)
{
    std::vector<const char *> words;
    const char *write = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write") {
            if (i + 1 >= argc)
                usage_error("--write needs a VALUE");
            if (write)
                usage_error("--write given twice");
            write = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-' &&
                   !std::isdigit(static_cast<unsigned char>(arg[1]))) {
            usage_error("unknown option '" + arg + "'");
        } else {
            words.push_back(argv[i]);
        }
    }
    if (words.empty())
        usage_error("say what to access: port or mem");

    Request r;
    const std::string what = words[0];
    if (what == "port") {
        if (words.size() < 2 || words.size() > 3)
            usage_error("port takes PORT and an optional SIZE");
        r.size = words.size() == 3 ? number_or_usage(words[2], "SIZE", 4) : 1;
        if (r.size != 1 && r.size != 2 && r.size != 4)
            usage_error("SIZE must be 1, 2 or 4");
        r.address = number_or_usage(words[1], "PORT", kLastPort + 1 - r.size);
    } else if (what == "mem") {
        if (words.size() != 2)
            usage_error("mem takes one ADDRESS");
        r.memory = true;
        r.address = number_or_usage(words[1], "ADDRESS", kLastAddress);
    } else {
        usage_error("unknown access '" + what + "' (port or mem)");
    }
    if (write) {
        const unsigned long long largest = r.size == 4 ? 0xffffffffull : (1ull << (8 * r.size)) - 1;
        r.write = number_or_usage(write, "VALUE", largest);
    }
    return r;
}

unsigned int read_port(unsigned int port, unsigned int size, unsigned int &value)
{
    unsigned int code = 0;
    if (size == 1) {
        unsigned char byte = 0;
        code = IO_IOPeekUChar(port, &byte);
        value = byte;
    } else if (size == 2) {
        unsigned short half = 0;
        code = IO_IOPeekUShort(port, &half);
        value = half;
    } else {
        code = IO_IOPeekUInt(port, &value);
    }
    return code;
}

unsigned int write_port(unsigned int port, unsigned int size, unsigned int value)
{
    if (size == 1)
        return IO_IOPokeUChar(port, static_cast<unsigned char>(value));
    if (size == 2)
        return IO_IOPokeUShort(port, static_cast<unsigned short>(value));
    return IO_IOPokeUInt(port, value);
}

// libio_vbx's code for a mapping of physical memory that the driver
// refused; the reason is in errno.
constexpr unsigned int kIoMapFailed = 0x804;

// `reason`: errno right after the failed call.
int fail(const std::string &what, unsigned int code, int reason = 0)
{
    std::fprintf(stderr, "%s: %s failed\n", kProgram, what.c_str());
    vbx_error_print(stderr, code);
    // A port request that the driver refused comes back as the C library's
    // error number, which belongs to no package of the error library.
    if (code <= 0xff)
        std::fprintf(stderr, "%s: the driver's error %u: %s\n", kProgram, code,
                     std::strerror(code));
    if (code == kIoMapFailed && reason != 0)
        std::fprintf(stderr, "%s: the driver did not map the page: %s\n", kProgram,
                     std::strerror(reason));
    return kFailed;
}

int peek(int argc, char **argv)
{
    if (only_argument_is(argc, argv, "--help")) {
        help();
        return 0;
    }
    if (answered_version(argc, argv, kProgram))
        return 0;
    const Request r = parse(argc, argv);

    if (unsigned int code = IO_Open(); code != 0)
        return fail("opening /dev/io_vbx", code);

    // Printed as wide as the access: 2, 4 or 8 hexadecimal digits.
    const char *kind = r.memory ? "mem" : "port";
    const int digits = static_cast<int>(2 * r.size);
    unsigned int code = 0;
    errno = 0;
    if (r.write) {
        code = r.memory ? IO_PCIIoMemWriteUInt(r.address, *r.write)
                        : write_port(r.address, r.size, *r.write);
        if (code == 0)
            std::printf("%s 0x%x <- 0x%0*x\n", kind, r.address, digits, *r.write);
    } else {
        unsigned int value = 0;
        code =
            r.memory ? IO_PCIIoMemReadUInt(r.address, &value) : read_port(r.address, r.size, value);
        if (code == 0)
            std::printf("%s 0x%x = 0x%0*x\n", kind, r.address, digits, value);
    }
    const int reason = errno;
    IO_Close();
    if (code != 0) {
        char what[64];
        std::snprintf(what, sizeof what, "%s %s 0x%x", r.write ? "writing" : "reading", kind,
                      r.address);
        return fail(what, code, reason);
    }
    return 0;
}

}  // namespace

// What was read or written is said only when it reached standard output.
int main(int argc, char **argv)
{
    return vbx::exit_status(kProgram, peek(argc, argv), kFailed);
}
