// C API of the simulator library.
#include "vbxsim_api.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "description.h"
#include "device.h"
#include "register_store.h"
#include "session.h"
#include "show.h"
#include "virtual_board.h"

using namespace vbxsim;

namespace {

// Failures write here and successes leave it alone, so the text describes the latest failure, not
// necessarily the latest call.
std::string g_error;
// vbxsim_trace() and vbxsim_show() share this string: a caller that needs both results copies the
// first before asking for the second.
std::string g_text;  // what the last string-returning call handed out

// Numbers in messages are written as the limits beside them are.
std::string hex(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Returns -1 so that an entry point can record the reason and leave in one statement.
int failed(const std::string &why)
{
    g_error = why;
    return -1;
}

Board *need_board()
{
    Board *b = ensure_board();
    if (!b)
        g_error = "no board: see the message on standard error";
    return b;
}

int load(const Description &d)
{
    // Reached only once a description has parsed: a syntax error keeps the old trace, while a
    // failure in load_board comes after the trace is gone.
    trace_clear();
    std::string error;
    return load_board(d, error) ? 0 : failed(error);
}

// Copy one named fault from `from` to `to`.
bool copy_fault(const std::string &name, Faults &to, const Faults &from)
{
    struct Flag {
        const char *name;
        uint8_t Faults::*member;
    };
    // The one-byte faults differ only in their member, so a pointer to member serves them all; the
    // faults of other types are handled one by one below.
    static const Flag flags[] = {
        {"vme_open", &Faults::vme_open},     {"vme_tsi148_map", &Faults::vme_tsi148_map},
        {"vme_update", &Faults::vme_update}, {"vme_master_map", &Faults::vme_master_map},
        {"pbuf_open", &Faults::pbuf_open},   {"pbuf_alloc", &Faults::pbuf_alloc},
        {"pbuf_free", &Faults::pbuf_free},   {"pbuf_close", &Faults::pbuf_close},
    };
    for (const Flag &f : flags)
        if (name == f.name) {
            to.*f.member = from.*f.member;
            return true;
        }
    if (name == "io_open") {
        to.io_open = from.io_open;
    } else if (name == "port_read") {
        // Count and whole array travel together, so the list in `to` is replaced, not extended.
        to.port_read_count = from.port_read_count;
        std::memcpy(to.port_read, from.port_read, sizeof to.port_read);
    } else if (name == "port_write") {
        to.port_write_count = from.port_write_count;
        std::memcpy(to.port_write, from.port_write, sizeof to.port_write);
    } else if (name == "mmap") {
        to.mmap_count = from.mmap_count;
        std::memcpy(to.mmap, from.mmap, sizeof to.mmap);
    } else {
        // An unknown name leaves `to` untouched, which lets vbxsim_fault_set() use this function
        // as a name check.
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int vbxsim_load_text(const char *text, const char *name)
{
    Description d;
    std::string error;
    if (!parse_description(text ? text : "", name ? name : "description", d, error))
        return failed(error);
    return load(d);
}

int vbxsim_load_file(const char *path)
{
    Description d;
    std::string error;
    if (!load_description_file(path ? path : "", d, error))
        return failed(error);
    return load(d);
}

int vbxsim_reset(void)
{
    // The explicit copy gives load_board an object of its own rather than a reference to the
    // remembered description.
    return load(Description(last_description()));
}

const char *vbxsim_last_error(void)
{
    return g_error.c_str();
}

int vbxsim_register_read(unsigned int offset, unsigned int *value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    // The last register starts 4 bytes before the block's end: 0xffc passes, 0xffe fails the
    // alignment test and 0x1000 the range test.
    if (offset % 4 || offset > kTsi148BlockSize - 4 || !value)
        return failed("register offset " + hex(offset) + " is not a multiple of 4 up to 0xffc");
    *value = register_read(*b, offset);
    return 0;
}

int vbxsim_register_write(unsigned int offset, unsigned int value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (offset % 4 || offset > kTsi148BlockSize - 4)
        return failed("register offset " + hex(offset) + " is not a multiple of 4 up to 0xffc");
    BoardLock lock(*b);
    register_write(*b, offset, value);
    return 0;
}

int vbxsim_register_raise(unsigned int offset, unsigned int bits)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (offset % 4 || offset > kTsi148BlockSize - 4)
        return failed("register offset " + hex(offset) + " is not a multiple of 4 up to 0xffc");
    // One lock spans the read and the write; otherwise a store by another process in between would
    // be lost. With 0x1 in the register and `bits` 0x4, register_write gets 0x5.
    BoardLock lock(*b);
    register_write(*b, offset, register_read(*b, offset) | bits);
    return 0;
}

int vbxsim_port_read(unsigned int port, unsigned char *value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (port >= kPortCount || !value)
        return failed("port " + hex(port) + " is above 0xffff");
    *value = static_cast<unsigned char>(port_read(*b, port, 1));
    return 0;
}

int vbxsim_port_write(unsigned int port, unsigned char value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (port >= kPortCount)
        return failed("port " + hex(port) + " is above 0xffff");
    port_write(*b, port, 1, value);
    return 0;
}

int vbxsim_cmos_read(unsigned int index, unsigned char *value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (index >= kCmosSize || !value)
        return failed("CMOS index " + hex(index) + " is above 0x7f");
    *value = b->cmos[index];
    return 0;
}

int vbxsim_cmos_write(unsigned int index, unsigned char value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    if (index >= kCmosSize)
        return failed("CMOS index " + hex(index) + " is above 0x7f");
    // Stores straight into the array, so the index last written to the CMOS index port stays as
    // the program left it.
    b->cmos[index] = value;
    return 0;
}

int vbxsim_fault_set(const char *name, const char *value)
{
    Board *b = need_board();
    if (!b)
        return -1;
    std::string key = name ? name : "";
    // `probe` only serves to test the name. `parsed` starts all zero, so a null `value` switches
    // the fault off.
    Faults parsed = {}, probe = {};
    if (!copy_fault(key, probe, parsed))
        return failed("unknown fault '" + key + "'");
    if (value) {
        Description d;
        std::string error;
        // The value goes through the description parser, so it follows the same syntax as a loaded
        // file: "vme_open" and "1" become a [faults] section with the line "vme_open = 1".
        if (!parse_description("[faults]\n" + key + " = " + value + "\n", "fault", d, error))
            return failed(error);
        parsed = d.faults;
    }
    // Only the named fault changes; a value that failed to parse has already returned, leaving the
    // board's setting as it was.
    copy_fault(key, b->faults, parsed);
    return 0;
}

int vbxsim_faults_clear(void)
{
    Board *b = need_board();
    if (!b)
        return -1;
    // Zero counts empty the address lists and zero flags let the requests through.
    b->faults = Faults{};
    return 0;
}

const char *vbxsim_trace(void)
{
    g_text = trace_text();
    return g_text.c_str();
}

void vbxsim_trace_clear(void)
{
    trace_clear();
}

void vbxsim_trace_registers(int on)
{
    set_trace_registers(on != 0);
}

const char *vbxsim_show(void)
{
    Board *b = need_board();
    // Without a board the caller gets an empty string, never a null pointer, and the reason is in
    // vbxsim_last_error().
    g_text = b ? show_board(*b) : "";
    return g_text.c_str();
}

int vbxsim_serve_qemu(int fd)
{
    Board *b = need_board();
    if (!b)
        return -1;
    std::string error;
    return serve_proxy(fd, *b, error) ? 0 : failed(error);
}

}  // extern "C"
