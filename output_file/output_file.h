// A named output file that a failed write never destroys.
//
// A regular file (or a name that does not exist yet) is written to a new
// file beside it, in the same folder, and renamed into place only when the
// whole text is written, with the old file's owner and permissions: on any
// failure the old file stays as it was and the temporary goes. A symbolic link to a regular file keeps the link: the
// file it names is replaced so. A file its owner made read-only is refused,
// as open() would refuse it. Anything else — a device, a fifo, a socket,
// or a name for an open descriptor such as /dev/stdout — is written in
// place and never unlinked. In a folder such as /tmp, a link, fifo or
// device of another user's is refused, as the kernel refuses a link or a
// fifo there ("Permission denied").
#ifndef VBX_OUTPUT_FILE_H
#define VBX_OUTPUT_FILE_H

#include <cstdio>
#include <string>

namespace vbx {

class OutputFile {
public:
    // Whether commit() syncs a new file to the disk before it renames it:
    // kDurable, so that after a crash the name holds the old text or the
    // new one, never an empty file; kReplaceOnly leaves the writing back to
    // the system, for a file rewritten often from inside measured code.
    enum class Sync { kDurable, kReplaceOnly };

    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();  // not committed: the temporary is removed, the target left

    // Opens `path` for writing. On failure error() says why ("PATH: reason").
    bool open(const char *path);
    int fd() const { return fd_; }

    // Points standard output at the file (after open): printf and the
    // like write into it from here on.
    bool redirect_stdout();

    // A stream of the file's own (after open), for fprintf and the like;
    // commit() flushes and closes it. nullptr, with error() set, when none
    // can be had (the output is then given up).
    std::FILE *stream();

    // Completes the file: flushes standard output if it was redirected and
    // the stream if there is one, then for a temporary syncs it (see Sync)
    // and renames it into place. On failure the target is as it was before
    // open() and error() says why.
    bool commit(Sync sync = Sync::kDurable);

    // Gives the output up: the temporary goes, the target stays as it was.
    void abandon();

    const std::string &error() const { return error_; }
    // True when the target is replaced by rename (a regular file).
    bool replaces() const { return !temporary_.empty(); }

private:
    bool fail(const std::string &reason);
    bool close_file();  // the stream, or else the descriptor

    std::string path_;       // as named
    std::string target_;     // what is replaced: path_, or the file a link names
    std::string temporary_;  // empty when written in place
    int fd_ = -1;
    std::FILE *stream_ = nullptr;  // on fd_, when asked for
    bool redirected_ = false;      // standard output points at the file
    std::string error_;
};

// Opens `path` for a log that is read while it grows: written where it
// is, a regular file (or a new name) created and then emptied or added to,
// a device, fifo or descriptor's name as OutputFile writes it. What
// OutputFile refuses (a read-only file, another user's link or fifo in
// /tmp) is refused here too. The descriptor, or -1 with "PATH: reason" in
// `error`.
enum class LogStart { kEmptied, kAddedTo };
int open_log(const char *path, std::string &error, LogStart start = LogStart::kEmptied);

// Whether a file opened by `path` would be reached through a link, fifo
// or device that OutputFile refuses as another user's in a folder such as
// /tmp, its links followed as OutputFile follows them: for a file that is
// opened where it is, by a rule of its own, and should not be reached so.
// A name that does not exist, or leads nowhere, is left to the open to
// refuse.
bool planted_on_the_way(const std::string &path);

// Flushes standard output and reports a write that failed on the way:
// false, with "standard output: reason" in `error`.
bool stdout_written(std::string &error);

// The status a program ends with: `status`, or `failure` after the message
// "PROGRAM: standard output: REASON" when what it printed did not arrive.
// A status that is `failure` already has had its message.
int exit_status(const char *program, int status, int failure);

// For a program that may end through exit() before main returns (the
// console library ends it so at the end of input): at the exit, output
// that never reached standard output is reported as "PROGRAM: standard
// output: REASON" unless exit_status has said so, and a status 0 becomes
// `failure`.
void check_stdout_at_exit(const char *program, int failure);

}  // namespace vbx

#endif
