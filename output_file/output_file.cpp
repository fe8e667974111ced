#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "file_beside.h"

namespace vbx {

namespace {

constexpr int kMostLinks = 40;  // as the kernel follows them

std::string folder_of(const std::string &name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// A link in /proc names an open descriptor (/dev/stdout leads to
// /proc/self/fd/1): what it names is written where it is, not replaced.
bool names_a_descriptor(const std::string &link)
{
    struct statfs fs {};
    return statfs(folder_of(link).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A link, fifo or device in a folder that everyone may write to and only
// owners delete from (such as /tmp), owned by neither this user nor the
// folder's owner: someone else may have planted it there for this program
// to write through. The kernel follows no such link and creates through no
// such fifo (when the protected_symlinks and protected_fifos settings are
// on); these links are followed by hand here, so the rule is kept here.
bool planted(const std::string &name, const struct stat &st)
{
    if (st.st_uid == geteuid())
        return false;
    struct stat folder {};
    constexpr mode_t kShared = S_ISVTX | S_IWOTH;
    return stat(folder_of(name).c_str(), &folder) == 0 && (folder.st_mode & kShared) == kShared &&
           st.st_uid != folder.st_uid;
}

// Replaces the symbolic link `name` (of status `st`) by the name it
// leads to, taken from the link's folder when relative. False with the
// reason when the link cannot be read.
bool follow(std::string &name, const struct stat &st, int &error)
{
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t length = readlink(name.c_str(), &to[0], to.size());
    if (length < 0 || static_cast<size_t>(length) >= to.size()) {
        error = length < 0 ? errno : ENAMETOOLONG;
        return false;
    }
    to.resize(static_cast<size_t>(length));
    name = to[0] == '/' ? to : folder_of(name) + "/" + to;
    return true;
}

enum class Way { kBeside, kInPlace };

// How `path` is written, following symbolic links by hand: `target` is
// the name that a new file replaces, `existing` its status when it exists
// (st_mode 0 when not).
bool way_of(const std::string &path, Way &way, std::string &target, struct stat &existing,
            int &error)
{
    std::string name = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            // A descriptor's name that names none (/dev/stdout with
            // standard output closed): no file can be made in its place.
            if (names_a_descriptor(name)) {
                error = EBADF;
                return false;
            }
            way = Way::kBeside;  // a new file, or what a dangling link names
            target = name;
            existing = {};
            return true;
        }
        if (S_ISREG(st.st_mode)) {
            // A file its owner made read-only is refused as open() would
            // refuse it, though a rename in its folder could replace it.
            if (faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
                error = errno;
                return false;
            }
            way = Way::kBeside;
            target = name;
            existing = st;
            return true;
        }
        if (!S_ISDIR(st.st_mode) && planted(name, st)) {
            error = EACCES;
            return false;
        }
        if (!S_ISLNK(st.st_mode) || names_a_descriptor(name)) {
            way = Way::kInPlace;
            return true;
        }
        if (links == kMostLinks) {
            error = ELOOP;
            return false;
        }
        if (!follow(name, st, error))
            return false;
    }
}

// Flushes `stream`; false with the reason when a write into it failed,
// now or before. A write that failed on the way left its reason in errno,
// which the writes after it leave alone or set to the same.
bool flushed(std::FILE *stream, std::string &reason)
{
    const int earlier = errno;
    if (std::fflush(stream) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!std::ferror(stream))
        return true;
    reason = std::strerror(earlier != 0 ? earlier : EIO);
    return false;
}

// Gives the new file `fd` the owner of `old` where this user may (root),
// else its group where that is one of this user's groups; elsewhere the
// new file is this user's, as any file the user makes. False on another
// failure, with errno set.
bool kept_owner(int fd, const struct stat &old)
{
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    if (errno != EPERM)
        return false;
    return fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0 || errno == EPERM;
}

}  // namespace

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::fail(const std::string &reason)
{
    error_ = path_ + ": " + reason;
    abandon();
    return false;
}

bool OutputFile::open(const char *path)
{
    abandon();
    path_ = path;
    error_.clear();
    Way way = Way::kBeside;
    struct stat existing {};
    int error = 0;
    if (!way_of(path_, way, target_, existing, error))
        return fail(std::strerror(error));
    if (way == Way::kInPlace) {
        // A regular file behind a descriptor's name is added to, as writing
        // to the descriptor itself would; devices and fifos ignore it.
        fd_ = ::open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        return fd_ >= 0 || fail(std::strerror(errno));
    }
    fd_ = create_beside(target_, O_WRONLY | O_NOFOLLOW, temporary_);
    if (fd_ < 0) {
        const int e = errno;
        temporary_.clear();
        return fail(std::string("cannot make a file beside it: ") + std::strerror(e));
    }
    // The replacement keeps the owner and permissions of the file it
    // replaces; the mode after the owner, whose change clears set-ID bits.
    if (existing.st_mode != 0 &&
        (!kept_owner(fd_, existing) || fchmod(fd_, existing.st_mode & 07777) != 0))
        return fail(std::strerror(errno));
    return true;
}

std::FILE *OutputFile::stream()
{
    if (fd_ < 0) {
        fail(std::strerror(EBADF));
        return nullptr;
    }
    if (!stream_ && !(stream_ = fdopen(fd_, "w")))
        fail(std::strerror(errno));
    return stream_;
}

bool OutputFile::close_file()
{
    const bool closed = stream_ ? std::fclose(stream_) == 0 : close(fd_) == 0;
    stream_ = nullptr;
    fd_ = -1;
    return closed;
}

bool OutputFile::redirect_stdout()
{
    std::fflush(stdout);
    if (fd_ < 0 || dup2(fd_, STDOUT_FILENO) < 0)
        return fail(std::strerror(fd_ < 0 ? EBADF : errno));
    redirected_ = true;
    return true;
}

bool OutputFile::commit(Sync sync)
{
    if (fd_ < 0)
        return fail(std::strerror(EBADF));
    std::string reason;
    if ((redirected_ && !flushed(stdout, reason)) || (stream_ && !flushed(stream_, reason)))
        return fail(reason);
    if (replaces() && sync == Sync::kDurable && fsync(fd_) != 0)
        return fail(std::strerror(errno));
    if (!close_file())
        return fail(std::strerror(errno));
    // rename replaces the file and never writes through a link in its place.
    if (replaces() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(std::strerror(errno));
    temporary_.clear();
    return true;
}

void OutputFile::abandon()
{
    if (fd_ >= 0)
        close_file();
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}

bool planted_on_the_way(const std::string &path)
{
    std::string name = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            return false;
        if (planted(name, st))
            return true;
        int error = 0;
        if (!S_ISLNK(st.st_mode) || names_a_descriptor(name) || !follow(name, st, error))
            return false;
    }
    return false;  // too many links: opening it says so
}

int open_log(const char *path, std::string &error, LogStart start)
{
    Way way = Way::kBeside;
    std::string target;
    struct stat existing {};
    int reason = 0;
    int fd = -1;
    if (!way_of(path, way, target, existing, reason))
        errno = reason;
    else if (way == Way::kInPlace)
        fd = ::open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    else
        fd = ::open(target.c_str(),
                    O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC |
                        (start == LogStart::kEmptied ? O_TRUNC : O_APPEND),
                    0666);
    if (fd < 0)
        error = std::string(path) + ": " + std::strerror(errno);
    return fd;
}

bool stdout_written(std::string &error)
{
    std::string reason;
    if (flushed(stdout, reason))
        return true;
    error = "standard output: " + reason;
    return false;
}

namespace {

bool stdout_failure_said = false;  // by exit_status, so the exit check is quiet
const char *exit_program = nullptr;
int exit_failure = 1;

void check_at_exit(int status, void *)
{
    if (stdout_failure_said)
        return;
    // What failed may have failed long before, its errno long gone.
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return;
    std::fprintf(stderr, "%s: standard output: %s\n", exit_program,
                 errno != 0 ? std::strerror(errno) : "write error");
    if (status == 0)
        _exit(exit_failure);
}

}  // namespace

int exit_status(const char *program, int status, int failure)
{
    std::string error;
    if (status == failure || stdout_written(error))
        return status;
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    stdout_failure_said = true;
    return failure;
}

void check_stdout_at_exit(const char *program, int failure)
{
    exit_program = program;
    exit_failure = failure;
    on_exit(check_at_exit, nullptr);
}

}  // namespace vbx
