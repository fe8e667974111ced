/* Error codes of the VBX tool set and their printing.
 *
 * An error code is 32 bits, 0 for success. The high 16 bits are the major
 * half, the low 16 bits the minor half; each half is a package code
 * (package number << 8) | error number. A code whose major half is 0, or
 * whose halves are equal, is single-level; any other is two-level.
 */
#ifndef VBX_ERROR_H
#define VBX_ERROR_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* Writes the package name (at most 253 characters) and the error text (at
 * most 255 characters) of a 16-bit package code; returns 0 if it knows the
 * code, else a code of its own package. */
typedef unsigned int (*vbx_error_text_function)(unsigned int code, char *package_text,
                                                char *error_text);

/* Size of each text buffer that vbx_error_get fills. */
#define VBX_ERROR_TEXT_SIZE 256
/* Room that vbx_error_string may need, including the terminating NUL. */
#define VBX_ERROR_STRING_SIZE 1135

unsigned int vbx_error_open(void);
unsigned int vbx_error_close(void);
unsigned int vbx_error_init(unsigned int package, vbx_error_text_function function);
unsigned int iom_error_init(unsigned int package, vbx_error_text_function function);
unsigned int vbx_error_get(unsigned int code, char *major_package, char *major_text,
                           char *minor_package, char *minor_text);
unsigned int vbx_error_print(FILE *stream, unsigned int code);
unsigned int vbx_error_string(char *buffer, unsigned int code);

#pragma GCC visibility pop

/* Reports a called function's failure (major) together with the caller's
 * own code (minor). A code that already has a major half keeps it. */
static inline unsigned int vbx_error_compose(unsigned int major, unsigned int minor)
{
    if (major & 0xffff0000u)
        return (major & 0xffff0000u) | minor;
    return (major << 16) | minor;
}

#ifdef __cplusplus
}
#endif

#endif
