// --help and --version of the family's programs: either one as the only
// argument prints the usage or the version on standard output, and the
// program ends with status 0. Any other command line is left to the program
// (the interactive programs ignore their arguments).
#ifndef VBX_HELP_VERSION_H
#define VBX_HELP_VERSION_H

#include <cstdio>
#include <cstring>

#ifndef VBX_VERSION
#error "VBX_VERSION comes from the vbx_help_version target"
#endif

// True when the only argument is `option`.
inline bool only_argument_is(int argc, char **argv, const char *option)
{
    return argc == 2 && std::strcmp(argv[1], option) == 0;
}

// True when --version was asked for and the version line printed.
inline bool answered_version(int argc, char **argv, const char *program)
{
    if (!only_argument_is(argc, argv, "--version"))
        return false;
    std::printf("%s (vbx) %s\n", program, VBX_VERSION);
    return true;
}

// True when --help or --version was asked for and the answer printed.
inline bool answered_help_or_version(int argc, char **argv, const char *program, const char *usage)
{
    if (only_argument_is(argc, argv, "--help")) {
        std::fputs(usage, stdout);
        return true;
    }
    return answered_version(argc, argv, program);
}

#endif
