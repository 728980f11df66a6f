#include "output-file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interruption.h"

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

// Copies the directory part of path, up to and including its last slash (none
// for a bare name), followed by name, into out. False when it does not fit.
bool besidePath(const char* path, const char* name, size_t nameLength, char (&out)[PATH_MAX])
{
    const char* slash = std::strrchr(path, '/');
    const size_t directoryLength = slash == nullptr ? 0 : static_cast<size_t>(slash - path) + 1;
    if (directoryLength + nameLength >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    char joined[PATH_MAX];
    std::memcpy(joined, path, directoryLength);
    std::memcpy(joined + directoryLength, name, nameLength);
    joined[directoryLength + nameLength] = '\0';
    std::memcpy(out, joined, directoryLength + nameLength + 1);
    return true;
}

// Follows the symlinks that path names, link by link, to the name that is
// replaced: an existing non-link, or a name that does not exist (a dangling
// link's target). The directories on the way are resolved by the system.
bool finalName(const char* path, char (&name)[PATH_MAX])
{
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(name, path, length + 1);
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (lstat(name, &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            return true;
        }
        if (hop == linkHopsMax) {
            errno = ELOOP;
            return false;
        }
        char link[PATH_MAX];
        const ssize_t got = readlink(name, link, sizeof link);
        if (got < 0) {
            return false;
        }
        if (static_cast<size_t>(got) >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        const size_t linkLength = static_cast<size_t>(got);
        if (link[0] == '/') {
            std::memcpy(name, link, linkLength);
            name[linkLength] = '\0';
        } else if (!besidePath(name, link, linkLength, name)) {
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
    struct stat info {};
    mode_t permissions = 0;
    if (stat(path, &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            return fd_ >= 0;
        }
        permissions = info.st_mode & 0777;
    } else if (errno == ENOENT) {
        permissions = 0666 & ~currentUmask();
    } else {
        return false;
    }

    if (!finalName(path, target_) ||
        !besidePath(target_, temporaryName, sizeof temporaryName - 1, temporary_)) {
        return false;
    }
    {
        // The file and its removal on a signal come into being together.
        const InterruptionsHeld held;
        fd_ = mkostemp(temporary_, O_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
        replacing_ = true;
        removeOnInterruption(temporary_);
    }
    if (fchmod(fd_, permissions) != 0) {
        const int error = errno;
        abandon();
        errno = error;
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
        const int error = errno;
        abandon();
        errno = error;
        return false;
    }
    if (!replacing_) {
        return true;
    }
    const InterruptionsHeld held;
    if (rename(temporary_, target_) != 0) {
        const int error = errno;
        abandon();
        errno = error;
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
        unlink(temporary_);
        replacing_ = false;
        removeOnInterruption(nullptr);
    }
    errno = error;
}
