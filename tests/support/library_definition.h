// For tests that define an exported function of a library themselves, to
// watch the calls the library makes to it through its exported symbol.
#ifndef VBX_TEST_LIBRARY_DEFINITION_H
#define VBX_TEST_LIBRARY_DEFINITION_H

#include <dlfcn.h>

// The library's own definition of `name`: the next one after this program's.
template <typename Function>
Function library_definition(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

#endif
