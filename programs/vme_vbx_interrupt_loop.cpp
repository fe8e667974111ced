// Tests the delivery of VMEbus interrupts: links the vectors the user
// describes, waits for one of them a given number of times and unlinks.
// Only errors are printed while it waits; no failure stops the test, and
// it always ends with status 0.
#include <stdio.h>

#include "help_version.h"
#include "output_file.h"
#include "kbdquery.h"
#include "vme_vbx.h"

namespace {

// Every wait takes this time-out.
constexpr int kWaitTimeout = 1;

void report(unsigned int code)
{
    if (code != 0)
        VME_ErrorPrint(code);
}

// Console answers are used by their low 32 bits.
int ask(const char *prompt, long long default_value)
{
    printf("%s", prompt);
    return static_cast<int>(getdecd(default_value));
}

constexpr const char kUsage[] =
    "usage: vme_vbx_interrupt_loop\n"
    "Tests the delivery of VMEbus interrupts: asks for the number of vectors,\n"
    "each vector with its level and type, and the number of waits; links the\n"
    "vectors, waits that many times (1 s each) and unlinks. Only errors are\n"
    "printed while it waits. It takes no arguments; the exit status is 0, or 1\n"
    "when standard output cannot be written.\n"
    "  vme_vbx_interrupt_loop --help      this text\n"
    "  vme_vbx_interrupt_loop --version   the version\n";

int run_loop(int argc, char **argv)
{
    // Only --help or --version alone is answered; other arguments are ignored.
    if (answered_help_or_version(argc, argv, "vme_vbx_interrupt_loop", kUsage))
        return 0;

    report(VME_Open());

    VME_InterruptList_t list{};
    int count = ask("# interrupts = ", 1);
    if (count > VME_MAXINTERRUPT) {
        printf("# interrupts cut to %d, the most that one list holds\n", VME_MAXINTERRUPT);
        count = VME_MAXINTERRUPT;
    }
    list.number_of_items = count;
    for (int i = 0; i < count; ++i) {
        VME_InterruptItem_t &item = list.list_of_items[i];
        item.vector = static_cast<unsigned char>(ask("vector = ", 130 + i));
        item.level = static_cast<unsigned int>(ask("level = ", 3));
        printf("interrupt type ( ROAK = %2d, RORA = %2d) = ", VME_INT_ROAK, VME_INT_RORA);
        item.type = static_cast<unsigned int>(getdecd(VME_INT_ROAK));
    }

    // Without a link the waits and the unlink go on with a handle that
    // names nothing, so that their errors show.
    int handle = -1;
    const unsigned int linked = VME_InterruptLink(&list, &handle);
    if (linked == 0)
        printf(" IRQ Handle = %d\n", handle);
    else
        VME_ErrorPrint(linked);

    const int loops = ask("# loops = ", 10);
    for (int i = 0; i < loops; ++i) {
        VME_InterruptInfo_t info;
        report(VME_InterruptWait(handle, kWaitTimeout, &info));
    }

    report(VME_InterruptUnlink(handle));
    report(VME_Close());
    return 0;
}

}  // namespace

// A run whose lines did not reach standard output (a full disk) failed,
// also one that the console library ends at the end of input.
int main(int argc, char **argv)
{
    vbx::check_stdout_at_exit("vme_vbx_interrupt_loop", 1);
    return vbx::exit_status("vme_vbx_interrupt_loop", run_loop(argc, argv), 1);
}
