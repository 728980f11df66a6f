#include "file/output-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/interruption.h"

namespace {

// Symlinks followed at most, as the kernel itself allows.
constexpr int linkHopsMax = 40;
constexpr char temporaryName[] = ".juliaset-XXXXXX";
// A file system may write a renamed-over file's pages out at the rename, all
// at once (ext4 does, so that a crash leaves the old file or the new one):
// started as the file grows instead, that work overlaps the writing, and the
// picture reaches the disk sooner. Only whole pages are handed over, so no
// page is written out and then changed again.
constexpr size_t writebackBytes = size_t{1} << 20;
constexpr size_t writebackUnit = 4096;

// The directory part of path, up to and including its last slash (empty for
// a bare name), followed by name. False, with errno set, when the result
// would be too long for the system.
bool besidePath(const std::string& path, const std::string& name, std::string& out)
{
    const size_t slash = path.rfind('/');
    const size_t directoryLength = slash == std::string::npos ? 0 : slash + 1;
    if (directoryLength + name.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    out = path.substr(0, directoryLength) + name;
    return true;
}

// The descriptor that name stands for, when it names one of this process's
// own: a number in the directory of its open descriptors, however that
// directory is reached (/dev/fd, /proc/self/fd, /proc/<pid>/fd). -1 when it
// names none.
int ownDescriptor(const std::string& name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos || slash + 1 == name.size()) {
        return -1;
    }
    int fd = 0;
    for (size_t i = slash + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || fd > (INT_MAX - 9) / 10) {
            return -1;
        }
        fd = fd * 10 + (name[i] - '0');
    }
    char* directory = realpath(name.substr(0, slash + 1).c_str(), nullptr);
    if (directory == nullptr) {
        return -1;
    }
    char own[64];
    std::snprintf(own, sizeof own, "/proc/%ld/fd", static_cast<long>(getpid()));
    char ownThread[96];
    std::snprintf(ownThread, sizeof ownThread, "/proc/%ld/task/%ld/fd", static_cast<long>(getpid()),
                  static_cast<long>(gettid()));
    const bool isOwn = std::strcmp(directory, own) == 0 || std::strcmp(directory, ownThread) == 0;
    std::free(directory);
    return isOwn ? fd : -1;
}

// Where path leads. Follows the symlinks that path names, link by link, to
// the name that is replaced: an existing non-link, or a name that does not
// exist (a dangling link's target); the directories on the way are resolved
// by the system. Stops early at a name of one of the process's own
// descriptors, whose number goes to descriptor (else -1). False, with errno
// set, when the way cannot be followed.
bool finalName(const char* path, std::string& name, int& descriptor)
{
    descriptor = -1;
    name = path;
    if (name.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::string link(PATH_MAX, '\0');
    for (int hop = 0;; ++hop) {
        descriptor = ownDescriptor(name);
        if (descriptor >= 0) {
            return true;
        }
        struct stat info {};
        if (lstat(name.c_str(), &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        if (hop == linkHopsMax) {
            errno = ELOOP;
            return false;
        }
        const ssize_t got = readlink(name.c_str(), link.data(), link.size());
        if (got < 0) {
            return false;
        }
        if (static_cast<size_t>(got) >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(link.data(), static_cast<size_t>(got));
        if (next[0] == '/') {
            name = next;
        } else if (!besidePath(name, next, name)) {
            return false;
        }
    }
}

mode_t currentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::open(const char* path)
{
    abandon();
    written_ = 0;
    handedOver_ = 0;
    int descriptor = -1;
    if (!finalName(path, target_, descriptor)) {
        return false;
    }
    if (descriptor >= 0) {
        // Written where the descriptor stands, as a redirection would have
        // it: appended to a log opened for appending, into a pipe as it is.
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0) {
            return false;
        }
        if ((flags & O_ACCMODE) == O_RDONLY) {
            errno = EBADF;
            return false;
        }
        fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        return fd_ >= 0;
    }
    struct stat info {};
    if (stat(target_.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            return fd_ >= 0;
        }
        // Renaming over a file needs only the directory's permission: refuse
        // what opening the file itself for writing would refuse.
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
        return openTemporary(true, info.st_mode & 0777, info.st_uid, info.st_gid);
    }
    if (errno != ENOENT) {
        return false;
    }
    return openTemporary(false, 0666 & ~currentUmask(), 0, 0);
}

bool OutputFile::openTemporary(bool exists, mode_t permissions, uid_t owner, gid_t group)
{
    if (!besidePath(target_, temporaryName, temporary_)) {
        return false;
    }
    {
        // The file and its removal on a signal come into being together.
        const InterruptionsHeld held;
        fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
        replacing_ = true;
        removeOnInterruption(temporary_.c_str());
    }
    // The owner and group first: changing them may clear permission bits.
    // Only where the process may set them (root may set both, a member of the
    // old file's group that group); otherwise the new file is the process's.
    if (exists && (owner != geteuid() || group != getegid())) {
        if (fchown(fd_, owner, group) != 0) {
            static_cast<void>(fchown(fd_, static_cast<uid_t>(-1), group));
        }
    }
    if (fchmod(fd_, permissions) != 0) {
        abandon();
        return false;
    }
    return true;
}

bool OutputFile::write(const void* data, size_t bytes)
{
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t wrote = ::write(fd_, next, bytes);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        next += wrote;
        bytes -= static_cast<size_t>(wrote);
        written_ += static_cast<size_t>(wrote);
    }
    const size_t ready = written_ / writebackUnit * writebackUnit;
    if (replacing_ && ready - handedOver_ >= writebackBytes) {
        // Only a request to start: whether the pages reach the disk is up to
        // the system either way, as for any file that is not synced, so its
        // result does not decide the run.
        static_cast<void>(sync_file_range(fd_, static_cast<off_t>(handedOver_),
                                          static_cast<off_t>(ready - handedOver_), SYNC_FILE_RANGE_WRITE));
        handedOver_ = ready;
    }
    return true;
}

bool OutputFile::commit()
{
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        abandon();
        return false;
    }
    if (!replacing_) {
        return true;
    }
    const InterruptionsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        abandon();
        return false;
    }
    replacing_ = false;
    removeOnInterruption(nullptr);
    return true;
}

void OutputFile::abandon()
{
    const int error = errno;
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (replacing_) {
        const InterruptionsHeld held;
        unlink(temporary_.c_str());
        replacing_ = false;
        removeOnInterruption(nullptr);
    }
    errno = error;
}
