// busprobe: start-up, board identification and the main menu.
//
// Start-up runs once: catch SIGQUIT, open the hardware-access library, find
// the board identification structure in the firmware window and name the
// board, set the debug settings, open the VME library and map the bridge's
// register block, warn about an unknown bridge revision. Then the main menu
// runs until the user chooses 0. Nothing is closed on the way out: the end
// of the process releases the driver, the mappings and the VME library.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "QXDebug.h"
#include "busprobe.h"
#include "decode.h"
#include "help_version.h"
#include "output_file.h"
#include "open_board.h"
#include "tsi148.h"
#include "vbx_error.h"
#include "vme_vbx.h"

int btype;

// The quit key must neither end the program nor cut a page short.
void SigQuitHandler(int) {}

namespace {

// busprobe's words for start-up, all on standard output; `status` is the
// exit status when start-up stops.
class ConsoleOpening : public BoardOpening {
public:
    int status = -1;

    void searching() override
    {
        puts("Searching for Board Id Structure");
        btype = 0;
    }
    void found(const OpenedBoard &) override { puts("Board ID table found"); }
    void identification(const OpenedBoard &board) override
    {
        printf("Board Id Structure Version:%d\n", board.id.version);
        printf("Board Type:%d\n", board.id.type);
        printf("Board Id:%d,%d\n", board.id.id0, board.id.id1);
    }
    void identified(const OpenedBoard &board) override
    {
        btype = board.btype;
        printf("\n\n\nThis is BUSPROBE for a %s\n", board.name);
        rule('=', 39);
    }
    bool before_bridge(OpenedBoard &) override
    {
        QX::GlobalDebugSettings::s_traceLevel = 5;
        QX::GlobalDebugSettings::s_packageId = 102;
        return true;
    }
    void failed(OpenFailure failure, unsigned int code, const OpenedBoard &) override
    {
        if (code_of(failure) == FailureCode::kIo)
            vbx_error_print(stdout, code);
        else if (code_of(failure) == FailureCode::kVme)
            VME_ErrorPrint(code);
        else
            puts(failure_text(failure));
        // Only a firmware window without the structure is a normal end.
        status = failure == OpenFailure::kNoStructure ? 0 : -1;
    }
};

void warn_about_revision(uint32_t revision)
{
    printf("devi_veni is 0x%08x\n", reg_read(tsi->devi_veni));
    printf("stat_cmmd is 0x%08x\n", reg_read(tsi->stat_cmmd));
    printf("clas_revi is 0x%08x\n", reg_read(tsi->clas_revi));
    printf("Tsi148 revision is %d\n", static_cast<int>(revision));
    rule('!', 51);
    puts("WARNING: The revision of the Tsi148 chip is unknown");
    rule('!', 51);
}

// The submenus' functions, for their options in the main menu.
struct SubmenuRun {
    PageMenu menu;
    void (*run)();
};
constexpr SubmenuRun kSubmenuRuns[] = {{PageMenu::kVme, vmemenu}, {PageMenu::kPci, pcimenu}};

std::vector<MenuItem> main_menu_items()
{
    std::vector<MenuItem> own = {
        {1, "Help", [] { mainhelp(); }, nullptr},
        {5, "Toggle SYSRESET bit", togglesysreset, nullptr},
        {6, "Modify a register", setreg, nullptr},
        {7, "Test self addressing", selfaddr, nullptr},
    };
    for (const SubmenuEntry &submenu : submenus())
        for (const SubmenuRun &run : kSubmenuRuns)
            if (run.menu == submenu.menu)
                own.push_back({submenu.choice, submenu.menu_text, run.run, nullptr});
    return menu_items(PageMenu::kMain, own);
}

constexpr const char kUsage[] =
    "usage: busprobe\n"
    "Interactive inspector of the Tsi148 VMEbus bridge and the board of a VO717\n"
    "or VE917. It takes no arguments: every function is chosen from its menus,\n"
    "and everything it prints goes to standard output.\n"
    "  busprobe --help      this text\n"
    "  busprobe --version   the version\n"
    "For pages without the menus, for scripts and logs: vbxdecode(1).\n";

}  // namespace

int mainhelp()
{
    putchar('\n');
    rule('=', kPageRuleWidth);
    puts("For further help contact the VME support group of your laboratory.");
    rule('=', kPageRuleWidth);
    putchar('\n');
    return 0;
}

int main(int argc, char **argv)
{
    // Only --help or --version alone is answered; any other argument is
    // ignored, as it always was.
    if (answered_help_or_version(argc, argv, "busprobe", kUsage))
        return vbx::exit_status("busprobe", 0, 1);

    static int fun = 1;
    static struct sigaction sa;

    // Pages that never reached standard output (a full disk) make a run
    // that would have ended well a failure, whichever way it ends.
    vbx::check_stdout_at_exit("busprobe", 1);
    sa.sa_handler = SigQuitHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the quit key interrupts a blocked read
    const int installed = sigaction(SIGQUIT, &sa, nullptr);
    if (installed < 0) {
        printf("Cannot install signal handler (error=%d)\n", installed);
        return 0;
    }

    ConsoleOpening opening;
    OpenedBoard board;
    if (!open_board(opening, board))
        return opening.status;
    tsibase = board.block_address;
    tsi = board.block;
    if (!board.revision_known)
        warn_about_revision(board.revision);

    run_menu(main_menu_items(), "Quit", fun);
    return 0;
}
