// The VME library prints its codes on standard output, which for the
// family's tools may be the document they write: this prints one on
// standard error instead.
#ifndef VBX_VME_ERROR_STDERR_H
#define VBX_VME_ERROR_STDERR_H

#include <cstdio>
#include <unistd.h>

#include "vme_vbx.h"

inline void vme_error_print_stderr(unsigned int code)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "error: 0x%x (VME library)\n", code);
    } else {
        VME_ErrorPrint(code);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
    }
    if (saved >= 0)
        close(saved);
}

#endif
