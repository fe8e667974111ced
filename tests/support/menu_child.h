// Driving a menu of the inspector in one process: the menu runs in a child
// process whose standard input is a script and whose standard output is
// taken, since the console input ends the process when the script runs out.
#ifndef VBX_TEST_MENU_CHILD_H
#define VBX_TEST_MENU_CHILD_H

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

struct ChildRun {
    std::string output;
    bool returned = false;  // `action` came back, instead of input running out
};

// Runs `action` in a child process with `input` as its standard input. A
// menu that does not return on 0 shows as not returned; one that loops
// printing on its own is stopped after 1 MiB, one that loops without
// reading by an alarm.
inline ChildRun run_in_child(const std::function<void()> &action, const std::string &input)
{
    constexpr int kReturned = 42;
    constexpr size_t kOutputLimit = 1 << 20;

    ChildRun run;
    int in[2], out[2];
    if (pipe(in) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        close(in[0]);
        close(in[1]);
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
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        close(out[0]);
        return run;
    }
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<size_t>(n));
        if (run.output.size() > kOutputLimit) {  // a menu looping on its own
            kill(child, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.returned = WIFEXITED(status) && WEXITSTATUS(status) == kReturned;
    return run;
}

#endif
