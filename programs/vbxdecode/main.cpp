// vbxdecode: busprobe's read-only pages without its menus, as text or as
// one JSON document, and the differences of two such documents.
//
//   vbxdecode [--page NAME]... [--format text|json] [--output FILE]
//   vbxdecode --page list
//   vbxdecode diff A.json B.json
//   vbxdecode watch [OPTION]...   (watch.h)
//
// This is the front program: it answers --help, --version and diff itself,
// and needs none of the board's libraries for them, so that two documents
// can be compared where there is no board. Everything else is the board
// program's (board_main.cpp): the front runs it in its own place, with the
// same arguments and environment (under vbxsim, the preloaded simulator and
// the stand-ins pass on to it). Exit status 0, 1 when diff finds a
// difference, 2 for any failure; 127, from the loader, when the board
// program finds none of the board's libraries.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "diff.h"
#include "document.h"
#include "help_version.h"
#include "output_file.h"
#include "printable.h"
#include "usage.h"

#ifndef VBXDECODE_BOARD_PROGRAM
#error "VBXDECODE_BOARD_PROGRAM comes from programs/vbxdecode/CMakeLists.txt"
#endif

namespace {

namespace fs = std::filesystem;
using vbxdecode::complain;
using vbxdecode::kFailure;

// A document larger than this is no output of vbxdecode.
constexpr std::streamsize kLargestDocument = 16 << 20;

// ---- diff -----------------------------------------------------------------

bool read_document_file(const char *path, vbxdecode::Document &document)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        complain(std::string(path) + ": " + std::strerror(errno));
        return false;
    }
    std::string text(static_cast<size_t>(kLargestDocument) + 1, '\0');
    in.read(&text[0], kLargestDocument + 1);
    if (in.bad()) {
        complain(std::string(path) + ": cannot be read");
        return false;
    }
    if (in.gcount() > kLargestDocument) {
        complain(std::string(path) + ": larger than 16 MiB, no vbxdecode document");
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    std::string error;
    if (!vbxdecode::read_document(text, document, error)) {
        complain(std::string(path) + ": " + error);
        return false;
    }
    return true;
}

int diff(int argc, char **argv)
{
    if (argc != 4)
        vbxdecode::usage_error("diff takes two files");
    vbxdecode::Document a, b;
    if (!read_document_file(argv[2], a) || !read_document_file(argv[3], b))
        return kFailure;
    const std::vector<std::string> lines = vbxdecode::differences(a, b, argv[2], argv[3]);
    // A document's text is shown as one line each, whatever it holds.
    for (const std::string &line : lines)
        std::printf("%s\n", vbx::printable(line).c_str());
    return lines.empty() ? 0 : vbxdecode::kDifferent;
}

// ---- the board program ----------------------------------------------------

// The board program, found from where this program is: installed, in the
// private folder VBXDECODE_BOARD_FOLDER relative to it; in the build tree
// (or a folder holding copies of both), beside it. Returns only when
// neither can be run, with the reason on standard error.
void run_board_program(char **argv)
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        complain("cannot find its board program: /proc/self/exe: " + ec.message());
        return;
    }
    const fs::path installed =
        (self.parent_path() / VBXDECODE_BOARD_FOLDER / VBXDECODE_BOARD_PROGRAM).lexically_normal();
    execv(installed.c_str(), argv);
    fs::path tried = installed;
    int error = errno;
    if (error == ENOENT) {
        const fs::path beside = self.parent_path() / VBXDECODE_BOARD_PROGRAM;
        execv(beside.c_str(), argv);
        if (errno != ENOENT) {
            tried = beside;
            error = errno;
        }
    }
    complain("cannot run its board program " + tried.string() + ": " + std::strerror(error));
}

}  // namespace

int main(int argc, char **argv)
{
    using vbxdecode::kProgram;
    if (answered_help_or_version(argc, argv, kProgram, vbxdecode::kUsage))
        return vbx::exit_status(kProgram, 0, kFailure);
    if (argc >= 2 && std::strcmp(argv[1], "diff") == 0)
        // Whatever went to standard output must have arrived.
        return vbx::exit_status(kProgram, diff(argc, argv), kFailure);
    run_board_program(argv);
    return kFailure;
}
