// The PCI submenu's choices and defaults, with scripted console input.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "busprobe.h"
#include "register_block_fixture.h"

namespace {

const std::string kMenu =
    "\n"
    "Select an option:\n"
    "   1 Decode PCI registers        2 Decode PCI error record\n"
    "   0 Main menu\n"
    "Your choice: ";

constexpr int kReturned = 42;

struct MenuRun {
    std::string output;
    bool returned = false;  // the menu came back, instead of input running out
};

// Runs `action` in a child process with `input` as its standard input. The
// console input ends the process when the input runs out, so a menu that
// does not return on 0 shows as not returned.
MenuRun run_with_input(void (*action)(), const std::string &input)
{
    MenuRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    // The scripts are far smaller than a pipe's buffer.
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(in[1]);
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        alarm(20);  // a menu that loops without reading must not hang the suite
        action();
        fflush(stdout);
        _exit(kReturned);
    }
    close(in[0]);
    close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.returned = WIFEXITED(status) && WEXITSTATUS(status) == kReturned;
    return run;
}

class PciMenu : public RegisterBlockTest {
protected:
    void SetUp() override
    {
        RegisterBlockTest::SetUp();
        set(0x004, 0x30100006);
        set(0x280, 0x80000001);  // an error captured, so the two pages differ
        decode_ = output_of(pcidecode);
        error_ = output_of(pcierror);
    }
    std::string decode_, error_;
};

TEST_F(PciMenu, ReturnAtFirstRunsTheRegisterPage)
{
    const MenuRun run = run_with_input(pcimenu, "\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kMenu + decode_ + kMenu);
}

TEST_F(PciMenu, ReturnRepeatsTheLastChoice)
{
    const MenuRun run = run_with_input(pcimenu, "2\n\n1\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kMenu + error_ + kMenu + error_ + kMenu + decode_ + kMenu);
}

TEST_F(PciMenu, OtherNumbersRunNothing)
{
    const MenuRun run = run_with_input(pcimenu, "3\n\n-1\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kMenu + kMenu + kMenu + kMenu);
}

TEST_F(PciMenu, EveryVisitStartsAtOne)
{
    const MenuRun run = run_with_input(
        [] {
            pcimenu();
            pcimenu();
        },
        "2\n0\n\n0\n");
    EXPECT_TRUE(run.returned);
    EXPECT_EQ(run.output, kMenu + error_ + kMenu + kMenu + decode_ + kMenu);
}

}  // namespace
