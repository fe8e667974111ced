// vbxdecode's board program: what the front program (main.cpp) does not
// answer itself, run by it with vbxdecode's own arguments.
//
//   vbxdecode [--page NAME]... [--format text|json] [--output FILE]
//   vbxdecode --page list
//   vbxdecode watch [OPTION]...   (watch.h)
//
// It identifies the board as busprobe does and reads with the same
// decoders, but writes no register: the exception capture is shown and not
// re-armed. Errors go to standard error; exit status 0, 2 for any failure.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "json_output.h"
#include "open_board.h"
#include "output_file.h"
#include "page_registry.h"
#include "tsi148.h"
#include "usage.h"
#include "vbx_error.h"
#include "vme_error_stderr.h"
#include "watch.h"

namespace {

using vbxdecode::add_named_page;
using vbxdecode::complain;
using vbxdecode::Format;
using vbxdecode::format_named;
using vbxdecode::kFailure;
using vbxdecode::kProgram;
using vbxdecode::option_value;
using vbxdecode::usage_error;

// ---- the command line -----------------------------------------------------

struct Options {
    std::vector<const PageEntry *> pages;  // empty: every page
    Format format = Format::kText;
    const char *output = nullptr;
    bool list = false;
};

Options parse(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (const char *name = option_value(argc, argv, i, "--page", usage_error)) {
            if (std::strcmp(name, "list") == 0) {
                options.list = true;
                continue;
            }
            add_named_page(options.pages, name, usage_error);
        } else if (const char *format = option_value(argc, argv, i, "--format", usage_error)) {
            options.format = format_named(format, usage_error);
        } else if (const char *output = option_value(argc, argv, i, "--output", usage_error)) {
            options.output = output;
        } else {
            usage_error(std::string("unknown argument '") + argv[i] + "'");
        }
    }
    if (options.pages.empty())
        for (const PageEntry &page : registered_pages())
            options.pages.push_back(&page);
    return options;
}

// The pages with what each shows and where busprobe shows it.
void list_pages()
{
    const char *from = "busprobe: main menu ";  // the first line says what the numbers are
    for (const PageEntry &page : registered_pages()) {
        std::printf("%-16s %s (%s%s)\n", page.key, page.summary, from, menu_path(page).c_str());
        from = "";
    }
}

// ---- start-up ------------------------------------------------------------

// busprobe's start-up, its words on standard error: standard output may be
// the document.
class QuietOpening : public BoardOpening {
public:
    void failed(OpenFailure failure, unsigned int code, const OpenedBoard &board) override
    {
        if (code_of(failure) == FailureCode::kIo) {
            vbx_error_print(stderr, code);
            return;
        }
        if (code_of(failure) == FailureCode::kVme) {
            vme_error_print_stderr(code);
            return;
        }
        if (failure == OpenFailure::kUnsupported)
            std::fprintf(stderr, "Board Id Structure Version:%d\nBoard Type:%d\nBoard Id:%d,%d\n",
                         board.id.version, board.id.type, board.id.id0, board.id.id1);
        complain(failure_text(failure));
    }
};

bool open_board(vbxdecode::Identification &id)
{
    QuietOpening opening;
    OpenedBoard board;
    if (!open_board(opening, board))
        return false;
    tsibase = board.block_address;
    tsi = board.block;
    id = {board.name,     board.id.version,    board.id.type,
          board.id.id0,   board.id.id1,        static_cast<unsigned long>(board.id_offset),
          board.revision, board.revision_known};
    if (!id.revision_known)
        std::fprintf(stderr,
                     "%s: WARNING: The revision of the Tsi148 chip is unknown "
                     "(Tsi148 revision is %u)\n",
                     kProgram, id.revision);
    return true;
}

// ---- output ---------------------------------------------------------------

void print_text(const vbxdecode::Identification &id, const std::vector<DecodedPage> &pages)
{
    std::printf("%s: %s (Board Id Structure Version:%u, Board Type:%u, Board Id:%u,%u), "
                "Tsi148 revision %u\n",
                kProgram, id.board_name, id.structure_version, id.board_type, id.id0, id.id1,
                id.revision);
    for (const DecodedPage &page : pages)
        print_page(page);
}

int decode_and_write(const Options &options)
{
    vbxdecode::Identification id{};
    if (!open_board(id))
        return kFailure;
    // Every page is read before anything is written.
    std::vector<DecodedPage> pages;
    for (const PageEntry *entry : options.pages) {
        pages.push_back(decode_page(*entry, PageMode::kReadOnly));
        if (pages.back().failure != 0) {
            complain(std::string("cannot read page ") + entry->key + ":");
            vbx_error_print(stderr, pages.back().failure);
            return kFailure;
        }
    }
    vbx::OutputFile file;
    if (options.output && !(file.open(options.output) && file.redirect_stdout())) {
        complain(file.error());
        return kFailure;
    }
    if (options.format == Format::kJson)
        std::printf("%s\n", vbxdecode::document_json(id, pages).dump(2).c_str());
    else
        print_text(id, pages);
    if (options.output && !file.commit()) {
        complain(file.error());
        return kFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // watch checks its own output after each reading: a reader gone is
    // its normal end there.
    if (argc >= 2 && std::strcmp(argv[1], "watch") == 0)
        return vbxdecode::watch(argc, argv, open_board);
    int status = 0;
    const Options options = parse(argc, argv);
    if (options.list)
        list_pages();
    else
        status = decode_and_write(options);
    // Whatever went to standard output must have arrived.
    return vbx::exit_status(kProgram, status, kFailure);
}
