/* C API of the board simulator, for tests that run in one process with
 * libvbxsim.so preloaded (or linked ahead of the C library).
 *
 * Loading a description gives the process a private board of its own; the
 * drivers then serve that board. Functions returning int give 0 for
 * success and -1 for a failure, whose one-line reason vbxsim_last_error()
 * returns. Registers are read and written as the inspector decodes them
 * (after the byte-order rule of offsets 0x100 and above). */
#ifndef VBXSIM_API_H
#define VBXSIM_API_H

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Load a board description from its text (`name` labels messages) or a file. */
int vbxsim_load_text(const char *text, const char *name);
int vbxsim_load_file(const char *path);
/* Build the board again from the description last loaded (or the default board). */
int vbxsim_reset(void);
const char *vbxsim_last_error(void);

/* Bridge register at a byte offset (multiple of 4, at most 0xFFC). */
int vbxsim_register_read(unsigned int offset, unsigned int *value);
int vbxsim_register_write(unsigned int offset, unsigned int value);
/* Set `bits` of a register as the bridge sets a status flag of its own,
 * whatever its access rule, atomically with every store to the block. */
int vbxsim_register_raise(unsigned int offset, unsigned int bits);
/* 8-bit I/O port and CMOS byte. */
int vbxsim_port_read(unsigned int port, unsigned char *value);
int vbxsim_port_write(unsigned int port, unsigned char value);
int vbxsim_cmos_read(unsigned int index, unsigned char *value);
int vbxsim_cmos_write(unsigned int index, unsigned char value);

/* Set one fault of the [faults] section, the value written as in a
 * description: vbxsim_fault_set("io_open", "\"ENOENT\""),
 * vbxsim_fault_set("port_read", "[0x211]"), vbxsim_fault_set("vme_open", "true").
 * A null value clears that fault; vbxsim_faults_clear() clears them all. */
int vbxsim_fault_set(const char *name, const char *value);
int vbxsim_faults_clear(void);

/* Trace lines of this process since the last vbxsim_trace_clear, one per
 * driver request, each ending in a newline. Valid until the next call.
 * Lines are kept from the first vbxsim_trace_clear (or load) on. */
const char *vbxsim_trace(void);
void vbxsim_trace_clear(void);
/* Non-zero: every store to the register block through a mapping of it adds a
 * "vme register_write" line (as vbxsim --trace-registers); 0: no such lines. */
void vbxsim_trace_registers(int on);

/* Serve the board of this process to a QEMU guest: answer the PCI proxy
 * device (-device x-pci-proxy-dev,fd=N) on the connected stream socket
 * `fd` until the proxy closes it (0), or until it sends a message the
 * protocol does not allow (-1; the connection is then given up). */
int vbxsim_serve_qemu(int fd);

/* The board as `vbxsim show` prints it. Valid until the next call. */
const char *vbxsim_show(void);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif

#endif
