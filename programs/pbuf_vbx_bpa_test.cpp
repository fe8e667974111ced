// Exercises the contiguous-buffer library: allocates two buffers, shows
// their addresses and sizes, writes known data into both, lets the library
// list its buffers, and releases everything once the user presses return.
// Exit status 0, or -1 when opening, an allocation or the close fails.
#include <stdint.h>
#include <stdio.h>

#include "QXDebug.h"
#include "help_version.h"
#include "output_file.h"
#include "kbdquery.h"
#include "pbuf_vbx.h"
#include "vbx_error.h"

namespace {

// Asked for, but both buffers are always of the GFPBPA kind.
constexpr int kMemoryType = 4;
// The first buffer gets ten words from 0x11223300 up.
constexpr uint32_t kTestData = 0x11223300;
constexpr uint64_t kTestWords = 10;

struct Buffer {
    const char *which;  // "First" or "Second"
    unsigned long long requested;
    char name[KBD_STRING_MAX];
    int handle;
};

// What the library reports about one buffer. A value whose query failed
// stays 0 and is not used.
struct Segment {
    unsigned long long physical = 0;
    unsigned long long virtual_address = 0;
    unsigned long long size = 0;
    bool have_address = false;
    bool have_size = false;
};

void print_error(unsigned int code)
{
    vbx_error_print(stdout, code);
}

bool allocate(Buffer &buffer)
{
    const unsigned int code =
        PBUF_GFPBPASegmentAllocate(buffer.requested, buffer.name, &buffer.handle);
    if (code != 0) {
        print_error(code);
        PBUF_Close();  // also releases a first buffer already allocated
        return false;
    }
    printf("%s PBUF_BPASegmentAllocate returns handle = %d\n", buffer.which, buffer.handle);
    return true;
}

Segment query(const Buffer &buffer)
{
    Segment segment;
    unsigned int code = PBUF_SegmentVirtualAddress(buffer.handle, &segment.virtual_address);
    segment.have_address = code == 0;
    if (code != 0)
        print_error(code);
    code = PBUF_SegmentPhysicalAddress(buffer.handle, &segment.physical);
    if (code != 0)
        print_error(code);
    code = PBUF_SegmentSize(buffer.handle, &segment.size);
    segment.have_size = code == 0;
    if (code != 0)
        print_error(code);
    return segment;
}

void print_segment(const char *title, const Segment &segment)
{
    printf("%s\n", title);
    printf("Physical address = 0x%016llx\n", segment.physical);
    printf("Virtual address  = 0x%016llx\n", segment.virtual_address);
    printf("Actual size      = 0x%016llx\n", segment.size);
}

// Words of `bytes` that may be written into a buffer: none without its
// address, and no further than its actual size reaches (without a size,
// the allocation still promised the size asked for).
uint64_t writable_words(const Segment &segment, unsigned long long bytes)
{
    if (!segment.have_address)
        return 0;
    if (segment.have_size && segment.size < bytes)
        bytes = segment.size;
    return bytes / 4;
}

volatile uint32_t *words_of(const Segment &segment)
{
    return reinterpret_cast<volatile uint32_t *>(static_cast<uintptr_t>(segment.virtual_address));
}

void write_test_data(const Segment &segment)
{
    const uint64_t count = writable_words(segment, kTestWords * 4);
    if (count == 0) {
        printf("No test data written: %s\n", segment.have_address
                                                 ? "the first buffer is smaller than one word"
                                                 : "the first buffer has no virtual address");
        return;
    }
    volatile uint32_t *words = words_of(segment);
    for (uint64_t i = 0; i < count; ++i)
        words[i] = kTestData + static_cast<uint32_t>(i);
    printf("Test data = 0x%08x at 0x%16llx\n", words[0], segment.virtual_address);
}

void write_counting_words(const Segment &segment, unsigned long long requested)
{
    if (!segment.have_address) {
        printf("No counting words written: the second buffer has no virtual address\n");
        return;
    }
    const uint64_t count = writable_words(segment, requested);
    volatile uint32_t *words = words_of(segment);
    for (uint64_t i = 0; i < count; ++i)
        words[i] = static_cast<uint32_t>(i);
}

void release(const Buffer &buffer)
{
    const unsigned int code = PBUF_GFPBPASegmentFree(buffer.handle);
    if (code != 0)
        print_error(code);
    printf("handle %d returned\n", buffer.handle);
}

constexpr const char kUsage[] =
    "usage: pbuf_vbx_bpa_test\n"
    "Tests the contiguous-buffer library: asks for the debug level and package\n"
    "and the sizes and names of two buffers, allocates them, shows their\n"
    "addresses and sizes, writes test data into both, lets the library list\n"
    "its buffers and, after return is pressed, releases them. It takes no\n"
    "arguments; the exit status is 0, or 255 when the library cannot be\n"
    "opened or closed, an allocation fails or standard output cannot be written.\n"
    "  pbuf_vbx_bpa_test --help      this text\n"
    "  pbuf_vbx_bpa_test --version   the version\n";

int run_test(int argc, char **argv)
{
    // Only --help or --version alone is answered; other arguments are ignored.
    if (answered_help_or_version(argc, argv, "pbuf_vbx_bpa_test", kUsage))
        return 0;

    printf("Enter the debug level: ");
    const int level = static_cast<int>(getdecd(0));
    printf("Enter the debug package: ");
    const int package = static_cast<int>(getdecd(100));
    QX::GlobalDebugSettings::s_packageId = package;
    QX::GlobalDebugSettings::s_traceLevel = level;

    const unsigned int opened = PBUF_Open();
    if (opened != 0) {
        print_error(opened);
        return -1;
    }
    printf("Testing BPA based memory allocation\n");
    printf("Enter the memory type (%d = Default BPA, %d = GFPBPA): ", kMemoryType, kMemoryType);
    getdecd(kMemoryType);

    Buffer first{"First", 0, {}, -1};
    Buffer second{"Second", 0, {}, -1};
    printf("Enter the size [in bytes] of the first buffer: ");
    first.requested = gethexd(0x1000);
    printf("Enter the name of the first buffer: ");
    getstrd(first.name, "pbuf_vbx_test_1");
    printf("Enter the size [in bytes] of the second buffer: ");
    second.requested = gethexd(0x10000);
    printf("Enter the name of the second buffer: ");
    getstrd(second.name, "pbuf_vbx_test_2");

    if (!allocate(first) || !allocate(second))
        return -1;

    const Segment first_segment = query(first);
    write_test_data(first_segment);
    print_segment("First segment:", first_segment);

    const Segment second_segment = query(second);
    print_segment("Second segment:", second_segment);
    write_counting_words(second_segment, second.requested);

    PBUF_Dump();

    printf("Press <return> to release the buffer\n");
    fflush(stdout);
    char line[10];
    if (fgets(line, sizeof line, stdin) == nullptr) {
        // The input has ended: the buffers are released all the same.
    }

    release(first);
    release(second);

    const unsigned int closed = PBUF_Close();
    if (closed != 0) {
        print_error(closed);
        return -1;
    }
    return 0;
}

}  // namespace

// A run whose lines did not reach standard output (a full disk) failed,
// also one that the console library ends at the end of input.
int main(int argc, char **argv)
{
    vbx::check_stdout_at_exit("pbuf_vbx_bpa_test", -1);
    return vbx::exit_status("pbuf_vbx_bpa_test", run_test(argc, argv), -1);
}
