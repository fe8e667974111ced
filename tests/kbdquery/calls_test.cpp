// getdecd, gethexd and getstrd as a program sees them: each runs in a child
// process whose standard input is a script and whose standard output is
// taken, since the end of input ends the process.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kbdquery.h"

namespace {

struct Child {
    std::string out;
    int status = -1;  // exit status, or -1 if it did not exit normally
};

std::string read_all(int fd)
{
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    return text;
}

// Runs `body` in a child with `input` on standard input. `while_running`
// is called in the parent with the child's pid and the write end of its
// standard input, after `input` has been written and before the write end
// is closed.
Child run_child(const std::string &input, const std::function<void()> &body,
                const std::function<void(pid_t, int)> &while_running = {})
{
    signal(SIGPIPE, SIG_IGN);  // a child that ended early must fail the test, not kill it
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        body();
        fflush(stdout);
        _exit(0);
    }
    close(in[0]);
    close(out[1]);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    if (while_running)
        while_running(pid, in[1]);
    close(in[1]);
    Child child;
    child.out = read_all(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return child;
}

void print_decimal(long long d)
{
    printf("<%lld>\n", getdecd(d));
}
void print_hex(unsigned long long d)
{
    printf("<0x%llx>\n", gethexd(d));
}
void print_text(const char *d)
{
    char buffer[KBD_STRING_MAX];
    getstrd(buffer, d);
    printf("<%s>\n", buffer);
}

const char kNotDecimal[] = "That is not a decimal number, please try again.\n";
const char kNotHex[] = "That is not a hexadecimal number, please try again.\n";
const char kTooLarge[] = "That number does not fit in 64 bits, please try again.\n";
const char kLineTooLong[] = "That line is too long, please try again.\n";

struct Script {
    const char *name;
    std::string input;
    std::function<void()> body;
    std::string out;  // what the child prints; standard input is no terminal
};

TEST(ConsoleCalls, Scripts)
{
    const std::string text255(255, 't');
    const Script scripts[] = {
        {"empty line gives the default", "\n", [] { print_decimal(7); }, "<7>\n"},
        {"negative default", "\n", [] { print_decimal(-1); }, "<-1>\n"},
        {"number typed", " -12 \n", [] { print_decimal(7); }, "<-12>\n"},
        {"garbage, then a number", "abc\n12\n", [] { print_decimal(7); },
         std::string(kNotDecimal) + "<12>\n"},
        {"overflow, then empty", "99999999999999999999\n\n", [] { print_decimal(7); },
         std::string(kTooLarge) + "<7>\n"},
        {"over-long line is dropped whole", std::string(300, '1') + "\n5\n",
         [] { print_decimal(7); }, std::string(kLineTooLong) + "<5>\n"},
        {"one line per call", "1\n2\n",
         [] {
             print_decimal(0);
             print_decimal(0);
         },
         "<1>\n<2>\n"},
        {"hex default", "\n", [] { print_hex(0x10000); }, "<0x10000>\n"},
        {"hex with prefix", "0xABcd\n", [] { print_hex(1); }, "<0xabcd>\n"},
        {"hex, full 64 bits", "FFFFFFFFFFFFFFFF\n", [] { print_hex(1); }, "<0xffffffffffffffff>\n"},
        {"hex garbage, then a number", "0xg\n20\n", [] { print_hex(1); },
         std::string(kNotHex) + "<0x20>\n"},
        {"text default", "\n", [] { print_text("pbuf_vbx_test_1"); }, "<pbuf_vbx_test_1>\n"},
        {"text typed", "my buffer \r\n", [] { print_text("x"); }, "<my buffer >\n"},
        {"longest text fits", text255 + "\n", [] { print_text("x"); }, "<" + text255 + ">\n"},
        {"over-long text asks again", std::string(256, 'u') + "\nshort\n", [] { print_text("x"); },
         "That text is longer than 255 characters, please try again.\n<short>\n"},
        {"end of input: newline, status 0", "", [] { print_decimal(7); }, "\n"},
        {"end of input after garbage", "abc", [] { print_decimal(7); },
         std::string(kNotDecimal) + "\n"},
        {"end of input in gethexd", "", [] { print_hex(1); }, "\n"},
        {"end of input in getstrd", "", [] { print_text("x"); }, "\n"},
        {"last line without line end", "5", [] { print_decimal(7); }, "<5>\n"},
    };
    for (const Script &s : scripts) {
        const Child child = run_child(s.input, s.body);
        EXPECT_EQ(child.out, s.out) << s.name;
        EXPECT_EQ(child.status, 0) << s.name;
    }
}

std::atomic<int> signals_caught{0};
int caught_fd = -1;

void note_signal(int)
{
    ++signals_caught;
    const char byte = 's';
    (void)!write(caught_fd, &byte, 1);
}

// State letter of a process from /proc ('S' while it waits in a read).
char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

// A signal caught without SA_RESTART interrupts the blocked read; the read
// is retried and the line typed afterwards is still taken.
TEST(ConsoleCalls, InterruptedReadIsRetried)
{
    int caught[2];
    ASSERT_EQ(pipe(caught), 0);
    const Child child = run_child(
        "",
        [&] {
            caught_fd = caught[1];
            struct sigaction sa = {};
            sa.sa_handler = note_signal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = 0;
            sigaction(SIGQUIT, &sa, nullptr);
            print_decimal(7);
            printf("signals %d\n", signals_caught.load());
        },
        [&](pid_t pid, int input) {
            for (int i = 0; i < 500 && process_state(pid) != 'S'; ++i)
                usleep(10000);
            usleep(50000);
            for (int i = 0; i < 2; ++i) {
                kill(pid, SIGQUIT);
                // Wait for the handler's note; a child that took the
                // interrupted read for the end of input has gone already.
                pollfd note = {caught[0], POLLIN, 0};
                if (poll(&note, 1, 30000) != 1)
                    break;
                char byte;
                ASSERT_EQ(read(caught[0], &byte, 1), 1);
                usleep(20000);
            }
            EXPECT_EQ(write(input, "42\n", 3), 3);
        });
    close(caught[0]);
    close(caught[1]);
    EXPECT_EQ(child.out, "<42>\nsignals 2\n");
    EXPECT_EQ(child.status, 0);
}

}  // namespace
