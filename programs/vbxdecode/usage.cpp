/*
 * Holds the message texts of the command line and the two functions that write them to standard
 * error. complain passes its text through vbx::printable before printing it, and usage_error
 * builds on complain, adds the usage and ends the process with status 2.
 */
#include "usage.h"

#include <cstdio>
#include <cstdlib>

#include "printable.h"

namespace vbxdecode {

const char kProgram[] = "vbxdecode";

const char kUsage[] = "usage: vbxdecode [--page NAME]... [--format text|json] [--output FILE]\n"
                      "       vbxdecode --page list\n"
                      "       vbxdecode diff A.json B.json\n"
                      "       vbxdecode watch [OPTION]... (vbxdecode watch --help lists them)\n"
                      "       vbxdecode --help | --version\n"
                      "Reads the board's bridge and board registers as busprobe's pages show them\n"
                      "(every read-only page, or those named) and prints them as text or as one\n"
                      "JSON document; writes no register (the exception capture is not re-armed).\n"
                      "diff prints the fields in which two JSON documents differ, one per line.\n"
                      "Exit status: 0; 1 when diff finds a difference; 2 for any failure; 127\n"
                      "when the board's libraries are missing (the loader names the first).\n";

void complain(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, vbx::printable(what).c_str());
}

// std::exit does not return, which keeps the header's [[noreturn]] promise. Destructors of local
// objects in the callers do not run, so nothing may depend on them here.
void usage_error(const std::string &what)
{
    complain(what);
    std::fprintf(stderr, "%sTry 'vbxdecode --help' for more.\n", kUsage);
    std::exit(kFailure);
}

}  // namespace vbxdecode
