/*
 * Polls the chosen pages at a steady beat and prints what differs from one reading to the next.
 * watch() parses the options, sets up the signals, opens the board, redirects the output if asked
 * and then loops: Watcher::read decodes and compares, Writer formats the lines into stdout's
 * buffer, flush_output pushes them out and wait_until sleeps. The stop signals stay blocked
 * outside that sleep and reach the loop through g_stop_signal. A failure returns status 2 at once,
 * while an end that was asked for prints the summary and returns 0.
 */
#include "watch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "output_file.h"
#include "page_changes.h"
#include "page_registry.h"
#include "printable.h"
#include "tsi148.h"
#include "vbx_error.h"
#include "vme_modifiers.h"

namespace vbxdecode {

const char kWatchUsage[] =
    "usage: vbxdecode watch [--interval MS] [--page NAME]... [--format text|json]\n"
    "                       [--count N] [--output FILE] [--release-captures]\n"
    "Reads the pages (every read-only page, or those named) every MS milliseconds\n"
    "(default 100) and prints one line, or one JSON object, for each field or\n"
    "value that changed since the last reading; the first reading prints only a\n"
    "header line (a \"start\" object in JSON). Writes no register, except that\n"
    "--release-captures logs each held VMEbus exception capture once as a\n"
    "bus-error event and then releases it, unless inten enables the VMEbus error\n"
    "interrupt (a driver owns the capture). --count N ends after N readings;\n"
    "SIGINT or SIGTERM ends it with a summary line on standard error.\n"
    "Exit status: 0 at the end asked for (count, signal, or a reader that closed\n"
    "the pipe); 2 when a reading or writing the output fails, or for a wrong\n"
    "command line.\n";

namespace {

using json = nlohmann::ordered_json;

// This name, kFailure, complain and usage_error are also declared in usage.h. Including that
// header here would make their unqualified use in watch(), outside the unnamed namespace,
// ambiguous.
constexpr const char *kProgram = "vbxdecode watch";
constexpr int kFailure = 2;
constexpr long kDefaultIntervalMs = 100;
// One day is 86,400,000 ms, which fits even a 32-bit long; in nanoseconds it is 8.64e13, well
// within long long.
constexpr long kLongestIntervalMs = 24L * 3600 * 1000;

void complain(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", kProgram, vbx::printable(what).c_str());
}

[[noreturn]] void usage_error(const std::string &what)
{
    complain(what);
    std::fprintf(stderr, "%sTry 'vbxdecode watch --help' for more.\n", kWatchUsage);
    std::exit(kFailure);
}

// ---- the command line -----------------------------------------------------

struct Options {
    std::vector<const PageEntry *> pages;  // empty: every page
    Format format = Format::kText;
    long interval_ms = kDefaultIntervalMs;
    unsigned long long count = 0;  // 0: until a signal
    const char *output = nullptr;
    bool release_captures = false;
};

// A whole decimal number from `lowest` to `highest`.
unsigned long long number(const char *option, const char *text, unsigned long long lowest,
                          unsigned long long highest)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // strtoull alone would skip leading blanks and accept a sign, turning "-1" into a huge number,
    // so the first character must be a digit. The test of *end refuses "10ms" and the like. On
    // overflow strtoull returns the largest value, which --count's upper limit would let through,
    // so errno, cleared beforehand, has to be checked too.
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || n < lowest || n > highest)
        usage_error(std::string(option) + " takes a whole number from " + std::to_string(lowest) +
                    " to " + std::to_string(highest) + ", not '" + text + "'");
    return n;
}

Options parse(int argc, char **argv)
{
    Options options;
    // argv[1] is the word "watch", so options start at index 2. When --interval, --count, --format
    // or --output is repeated, the last one wins.
    for (int i = 2; i < argc; ++i) {
        if (const char *name = option_value(argc, argv, i, "--page", usage_error)) {
            add_named_page(options.pages, name, usage_error);
        } else if (const char *format = option_value(argc, argv, i, "--format", usage_error)) {
            options.format = format_named(format, usage_error);
        } else if (const char *interval = option_value(argc, argv, i, "--interval", usage_error)) {
            options.interval_ms =
                static_cast<long>(number("--interval", interval, 1, kLongestIntervalMs));
        } else if (const char *count = option_value(argc, argv, i, "--count", usage_error)) {
            // The lowest count accepted is 1, which keeps 0 free to mean "no limit".
            options.count = number("--count", count, 1, ~0ull);
        } else if (const char *output = option_value(argc, argv, i, "--output", usage_error)) {
            options.output = output;
        } else if (std::strcmp(argv[i], "--release-captures") == 0) {
            options.release_captures = true;
        } else {
            usage_error(std::string("unknown argument '") + argv[i] + "'");
        }
    }
    // Filling the list here lets later code loop over it without a special case for "every page".
    // The pointers are kept for the whole run, so the registry's entries must outlive this call.
    if (options.pages.empty())
        for (const PageEntry &page : registered_pages())
            options.pages.push_back(&page);
    return options;
}

// ---- time -----------------------------------------------------------------

long long monotonic_ns()
{
    timespec t{};
    // Deadlines and durations use this clock because setting the system's time does not make it
    // jump; utc_now is for the printed stamps only.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Now, in UTC, as ISO 8601 with microseconds: "2026-12-19T01:09:48.123456Z".
std::string utc_now()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    tm parts{};
    gmtime_r(&t.tv_sec, &parts);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &parts);
    // Nanoseconds are cut, not rounded, to microseconds, and padded to six digits: 42,999 ns gives
    // ".000042".
    return format_text("%s.%06ldZ", date, t.tv_nsec / 1000);
}

// ---- signals --------------------------------------------------------------

volatile std::sig_atomic_t g_stop_signal = 0;

// Storing to a volatile sig_atomic_t is all the handler does, since little else is allowed inside
// one. Signal numbers are not zero, so zero can mean that no stop was asked for.
void note_stop(int number)
{
    g_stop_signal = number;
}

// SIGINT and SIGTERM are held back except while waiting for the next
// reading, so that one arriving during a reading ends the wait at once.
// A reader that closes the pipe shows as EPIPE on a write, not as SIGPIPE.
void take_signals(sigset_t &waiting_mask)
{
    struct sigaction action {};
    action.sa_handler = note_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // sigprocmask hands back the previous mask, and the two stop signals are then taken out of it.
    // They therefore get through during the wait even if the parent process had started this one
    // with them blocked.
    sigprocmask(SIG_BLOCK, &stops, &waiting_mask);
    sigdelset(&waiting_mask, SIGINT);
    sigdelset(&waiting_mask, SIGTERM);
}

// Only kDeadline leads to another reading; the other two end the loop in watch() with the summary
// and status 0.
enum class Waited { kDeadline, kStopSignal, kReaderGone };

// Waits until `deadline_ns` (monotonic), a stop signal, or the reader of
// the pipe on standard output going away (so that a watch on a quiet board
// ends with the reader, not at its next change).
Waited wait_until(long long deadline_ns, const sigset_t &waiting_mask)
{
    // No events are requested because poll reports POLLERR, POLLHUP and POLLNVAL unasked, and
    // writability would wake the wait at once.
    pollfd output = {STDOUT_FILENO, 0, 0};
    while (g_stop_signal == 0) {
        const long long left = deadline_ns - monotonic_ns();
        if (left <= 0)
            return Waited::kDeadline;
        // The nanosecond part must stay below one second or ppoll refuses the timeout:
        // 1,500,000,000 ns left becomes 1 s and 500,000,000 ns.
        const timespec timeout = {static_cast<time_t>(left / 1000000000LL),
                                  static_cast<long>(left % 1000000000LL)};
        output.revents = 0;
        // ppoll swaps the signal mask and sleeps as one step, so a stop signal that is already
        // pending interrupts it instead of slipping in just before the sleep. A timeout or an
        // interruption returns 0 or -1, and the loop then looks at the flag and the clock again.
        if (ppoll(&output, 1, &timeout, &waiting_mask) > 0) {
            if (output.revents & (POLLERR | POLLHUP))
                return Waited::kReaderGone;
            // poll skips a negative descriptor. Left in place, the same event would come back at
            // once each time and the loop would spin until the deadline.
            output.fd = -1;  // no descriptor to watch (POLLNVAL): only wait
        }
    }
    return Waited::kStopSignal;
}

// ---- the exception capture ------------------------------------------------

struct CycleFlag {
    uint32_t mask;
    const char *text;  // in the text line
    const char *key;   // in the JSON object
};
// Table order is output order in both formats, as ordered_json keeps its keys in the order of
// insertion.
constexpr CycleFlag kCycleFlags[] = {
    {kVeat2eOddTermination, "2e-odd-termination", "2e_odd_termination"},
    {kVeat2eSlaveTermination, "2e-slave-termination", "2e_slave_termination"},
    {kVeatBerr, "BERR", "berr"},
    {kVeatLword, "LWORD", "lword"},
    {kVeatWrite, "WRITE", "write"},
    {kVeatIack, "IACK", "iack"},
    {kVeatDs1, "DS1", "ds1"},
    {kVeatDs0, "DS0", "ds0"},
};

struct Capture {
    uint32_t veat = 0, veau = 0, veal = 0;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. With
    // veau 0x1 and veal 0x80000000 the address is 0x180000000.
    uint64_t address() const { return static_cast<uint64_t>(veau) << 32 | veal; }
    uint32_t am_code() const { return (veat & kVeatAmMask) >> 8; }
    uint32_t xam_code() const { return veat & kVeatXamMask; }
    // The registers are compared whole, so a change in a flag such as the overflow bit alone
    // already makes a different capture.
    bool operator==(const Capture &o) const
    {
        return veat == o.veat && veau == o.veau && veal == o.veal;
    }
};

// ---- output ---------------------------------------------------------------

void with_hex(json &out, const char *key, uint64_t value, const char *format)
{
    // Each value appears twice, as a number and as fixed-width text: address 4096 also gives
    // "address_hex": "0x0000000000001000". The format must take an unsigned long long.
    out[key] = value;
    out[std::string(key) + "_hex"] = format_text(format, static_cast<unsigned long long>(value));
}

// Turns events into one line each, as text or JSON, chosen once at construction. Lines only go
// into stdout's buffer, so the caller must flush after each reading for them to appear in time.
class Writer {
public:
    explicit Writer(Format format) : json_(format == Format::kJson) {}

    void start(const std::string &time, const Identification &id, const Options &options)
    {
        if (json_) {
            // A document without pages is built just to take its "board" and "bridge" parts, so
            // the start object describes them in the same layout as a full document.
            const json document = document_json(id, {});
            json out;
            out["event"] = "start";
            out["time"] = time;
            out["format"] = "vbxdecode-watch";
            out["format_version"] = 1;
            out["program_version"] = VBX_VERSION;
            out["board"] = document["board"];
            out["bridge"] = document["bridge"];
            out["interval_ms"] = options.interval_ms;
            out["pages"] = json::array();
            for (const PageEntry *page : options.pages)
                out["pages"].push_back(page->key);
            out["release_captures"] = options.release_captures;
            line(out);
            return;
        }
        std::string pages;
        for (const PageEntry *page : options.pages)
            pages += (pages.empty() ? "" : ",") + std::string(page->key);
        std::printf("%s start %s (Board Id Structure Version:%u, Board Type:%u, Board Id:%u,%u), "
                    "Tsi148 revision %u, every %ld ms, pages %s%s\n",
                    time.c_str(), id.board_name, id.structure_version, id.board_type, id.id0,
                    id.id1, id.revision, options.interval_ms, pages.c_str(),
                    options.release_captures ? ", releasing exception captures" : "");
    }

    void change(const std::string &time, const Change &c)
    {
        if (json_) {
            json out;
            out["event"] = "change";
            out["time"] = time;
            out["page"] = c.page;
            out["register"] = c.reg;
            out["label"] = c.label;
            // The key is left out altogether when there are no bits to name, so a JSON reader must
            // treat "bits" as optional.
            if (!c.bits.empty())
                out["bits"] = c.bits;
            out["old"] = side_json(c, c.old_side);
            out["new"] = side_json(c, c.new_side);
            line(out);
            return;
        }
        std::printf("%s %s %s %s: %s -> %s\n", time.c_str(), c.page.c_str(), c.reg.c_str(),
                    c.label.c_str(), side_text(c, c.old_side).c_str(),
                    side_text(c, c.new_side).c_str());
    }

    void bus_error(const std::string &time, const Capture &capture, bool released)
    {
        const bool overflow = capture.veat & kVeatOverflow;
        if (json_) {
            json out;
            out["event"] = "bus-error";
            out["time"] = time;
            with_hex(out, "address", capture.address(), "0x%016llx");
            with_hex(out, "am_code", capture.am_code(), "0x%02llx");
            out["am_name"] = am_code_name(capture.am_code());
            with_hex(out, "xam_code", capture.xam_code(), "0x%02llx");
            // This reference points into `out`, whose ordered storage may move when another key is
            // added. The flags must be filled in before "overflow" is inserted below.
            json &cycle = out["cycle"];
            for (const CycleFlag &flag : kCycleFlags)
                cycle[flag.key] = (capture.veat & flag.mask) != 0;
            out["overflow"] = overflow;
            with_hex(out, "veat", capture.veat, "0x%08llx");
            out["released"] = released;
            line(out);
            return;
        }
        std::string cycle;
        for (const CycleFlag &flag : kCycleFlags)
            if (capture.veat & flag.mask)
                cycle += (cycle.empty() ? "" : " ") + std::string(flag.text);
        std::printf("%s exception bus-error: address 0x%016llx, AM code 0x%02x (%s), XAM code "
                    "0x%02x, cycle %s, overflow %s, %s\n",
                    time.c_str(), static_cast<unsigned long long>(capture.address()),
                    capture.am_code(), am_code_name(capture.am_code()), capture.xam_code(),
                    cycle.empty() ? "-" : cycle.c_str(), overflow ? "Yes" : "No",
                    released ? "released" : "not released");
    }

    void capture_owned(const std::string &time)
    {
        constexpr const char *kText = "inten enables the VMEbus error interrupt: a driver owns "
                                      "the exception capture, which is not released";
        if (json_) {
            json out;
            out["event"] = "capture-not-released";
            out["time"] = time;
            out["text"] = kText;
            line(out);
            return;
        }
        std::printf("%s exception %s\n", time.c_str(), kText);
    }

private:
    static std::string side_text(const Change &c, const Change::Side &side)
    {
        if (!side.shown)
            return "(not shown)";
        // Without bits the side's text stands alone; otherwise the number comes first and the text
        // follows in brackets, as in "0x3 (text)".
        if (c.bits.empty())
            return side.text;
        return format_text("0x%llx (%s)", static_cast<unsigned long long>(side.value),
                           side.text.c_str());
    }

    static json side_json(const Change &c, const Change::Side &side)
    {
        // A side that is not shown becomes JSON null, so "old" and "new" are present in each
        // change object whether or not the page showed the value.
        if (!side.shown)
            return nullptr;
        json out;
        out["value"] = side.value;
        if (c.whole_register)
            out["value_hex"] = side.text;
        else
            out["text"] = side.text;
        return out;
    }

    static void line(const json &out)
    {
        // An indent of -1 keeps the object on one line, as one object per line requires. The
        // replace handler puts a substitute character for invalid UTF-8, where the default would
        // throw and end the watch.
        std::printf("%s\n", out.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    }

    bool json_;
};

// Standard output goes to FILE (created or emptied) from here on; the
// lines are there as they are written.
bool redirect_output(const char *path)
{
    std::string error;
    const int fd = vbx::open_log(path, error);
    if (fd < 0) {
        complain(error);
        return false;
    }
    // Putting the file on descriptor 1 means that printf, flush_output and the poll in wait_until
    // work on it unchanged. The first descriptor is closed afterwards, as the duplicate keeps the
    // file open.
    if (dup2(fd, STDOUT_FILENO) < 0) {
        complain(std::string(path) + ": " + std::strerror(errno));
        close(fd);
        return false;
    }
    close(fd);
    return true;
}

// ---- the loop -------------------------------------------------------------

class Watcher {
public:
    // The options are held by reference and must outlive the watcher. When captures are to be
    // released, the exception page is left out of the comparison, recognised by its decode
    // function, because look_at_capture reports the capture instead; the start line still names
    // the page.
    Watcher(const Options &options) : options_(options), writer_(options.format)
    {
        for (const PageEntry *page : options.pages)
            if (!(options.release_captures && page->decode == decode_exception))
                compared_.push_back(page);
    }

    // One reading: every page decoded, then compared with the last
    // reading. False when a page could not be read (said on standard error).
    bool read(bool first)
    {
        // Taken once, so that all lines of one reading carry the same time, that of its start.
        const std::string time = utc_now();
        const long long started = monotonic_ns();
        std::vector<DecodedPage> pages;
        pages.reserve(compared_.size());
        // Holds indices, which works because compared_, last_ and `pages` run in parallel: each
        // pass of the loop appends exactly one page, so index i means the same page in all three.
        std::vector<size_t> decoded_again;
        for (size_t i = 0; i < compared_.size(); ++i) {
            const PageEntry *entry = compared_[i];
            // A page whose registers all read as before is the page as
            // before: only a page with a change is decoded again.
            if (!first && registers_unchanged(last_[i])) {
                // The move leaves last_[i] hollow. That does no harm because its index is not put
                // in decoded_again, so the comparison below does not look at it, and last_ is
                // replaced at the end.
                pages.push_back(std::move(last_[i]));
                continue;
            }
            pages.push_back(decode_page(*entry, PageMode::kReadOnly));
            if (!first)
                decoded_again.push_back(i);
            // Returning here leaves last_ with some pages already moved out, so read must not be
            // called again after it returned false; watch() ends at once.
            if (pages.back().failure != 0) {
                complain(std::string("cannot read page ") + entry->key + ":");
                vbx_error_print(stderr, pages.back().failure);
                return false;
            }
        }
        std::vector<Change> changes;
        for (size_t i : decoded_again)
            for (Change &c : page_changes(last_[i], pages[i]))
                changes.push_back(std::move(c));
        // Bus errors are printed here, ahead of this reading's change lines, which wait until the
        // time has been taken. The longest reading thus includes the look at the capture but not
        // the printing of changes.
        if (options_.release_captures)
            look_at_capture(time);
        const long long took = monotonic_ns() - started;
        longest_ns_ = took > longest_ns_ ? took : longest_ns_;
        ++readings_;
        changes_ += changes.size();
        for (const Change &c : changes)
            writer_.change(time, c);
        last_ = std::move(pages);
        return true;
    }

    Writer &writer() { return writer_; }

    void summary() const
    {
        // The longest time is kept in nanoseconds and shown in milliseconds: 1,234,567 ns prints
        // as 1.235 ms. Standard error keeps this line out of the data.
        std::fprintf(stderr,
                     "%s: %llu readings, %llu changes, %llu bus errors, longest reading %.3f ms\n",
                     kProgram, readings_, changes_, bus_errors_, longest_ns_ / 1e6);
    }

    unsigned long long readings() const { return readings_; }

private:
    // A held capture is logged once; released (the self-clearing release
    // bit written alone, the one write of watch) unless a driver owns it.
    void look_at_capture(const std::string &time)
    {
        // Ownership is read afresh on each reading, since a driver may enable the interrupt while
        // the watch runs. The notice about it is printed once per run, however often the state
        // changes.
        const bool owned = reg_read(tsi->inten) & kIntVmeError;
        if (owned && !said_owned_) {
            writer_.capture_owned(time);
            said_owned_ = true;
        }
        Capture now;
        now.veat = reg_read(tsi->veat);
        // With nothing held, the last logged capture is forgotten, so a later one is logged even
        // if its registers hold the same values.
        if (!(now.veat & kVeatHeld)) {
            logged_ = false;
            return;
        }
        // The address only after the attributes: a release frees all three.
        now.veau = reg_read(tsi->veau);
        now.veal = reg_read(tsi->veal);
        // Keeps a capture that stays held from being logged and counted on each reading; at 100 ms
        // that would be ten lines a second.
        if (logged_ && now == last_capture_)
            return;
        ++bus_errors_;
        writer_.bus_error(time, now, !owned);
        if (owned) {
            logged_ = true;
            last_capture_ = now;
        } else {
            // The write comes last because it gives the capture up; by then its values are in
            // `now` and the line is made. logged_ stays false so that the next capture is logged
            // even when it equals this one.
            reg_write(tsi->veat, kVeatRearm);
            logged_ = false;
        }
    }

    const Options &options_;
    Writer writer_;
    std::vector<const PageEntry *> compared_;
    // The previous reading, entry i belonging to compared_[i]. It is empty until the first reading
    // succeeds, which is why read(true) must come before any read(false).
    std::vector<DecodedPage> last_;
    Capture last_capture_;
    bool logged_ = false;
    bool said_owned_ = false;
    unsigned long long readings_ = 0, changes_ = 0, bus_errors_ = 0;
    long long longest_ns_ = 0;
};

enum class Flushed { kOk, kReaderGone, kFailed };

Flushed flush_output(const Options &options)
{
    // printf may already have written out a full buffer and failed, after which fflush can still
    // succeed. The stream's error flag stays set, so ferror catches that earlier loss.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return Flushed::kOk;
    if (errno == EPIPE)
        return Flushed::kReaderGone;
    complain(std::string(options.output ? options.output : "standard output") + ": " +
             std::strerror(errno));
    return Flushed::kFailed;
}

}  // namespace

int watch(int argc, char **argv, BoardOpener open_board)
{
    // Help is answered before anything else, so it needs no board and leaves the signals alone.
    if (argc == 3 && std::strcmp(argv[2], "--help") == 0) {
        std::fputs(kWatchUsage, stdout);
        return vbx::exit_status(kProgram, 0, kFailure);
    }
    const Options options = parse(argc, argv);
    sigset_t waiting_mask;
    // Done before the board is opened: a stop signal that arrives while it is being opened stays
    // pending, and the watch ends in order at its first wait.
    take_signals(waiting_mask);
    Identification id{};
    if (!open_board(id))
        return kFailure;
    // Comes after the board is opened, so a board that cannot be opened leaves an existing FILE
    // with its contents.
    if (options.output && !redirect_output(options.output))
        return kFailure;

    Watcher watcher(options);
    watcher.writer().start(utc_now(), id, options);
    const long long interval_ns = options.interval_ms * 1000000LL;
    long long next = monotonic_ns();
    for (bool first = true;; first = false) {
        if (!watcher.read(first))
            return kFailure;
        const Flushed flushed = flush_output(options);
        if (flushed == Flushed::kFailed)
            return kFailure;
        // The count is checked before the wait, so --count 3 makes three readings with two waits
        // between them and ends without a last idle interval.
        if (flushed == Flushed::kReaderGone ||
            (options.count != 0 && watcher.readings() >= options.count))
            break;
        // Readings keep to the interval's beat; one that ran over it is
        // followed by the next a whole interval later, not by a burst.
        next += interval_ns;
        const long long now = monotonic_ns();
        // With a 100 ms interval, a reading due at 100 that ends at 350 has its next deadline at
        // 200, already past, so the next reading is set for 450. One that ends at 130 keeps the
        // deadline of 200.
        if (next < now)
            next = now + interval_ns;
        if (wait_until(next, waiting_mask) != Waited::kDeadline)
            break;
    }
    // Reached by the count, a stop signal or a reader that has gone; the failure paths above
    // return without a summary.
    watcher.summary();
    return 0;
}

}  // namespace vbxdecode
