#include "file/output-file.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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
// descriptors, whose number goes to descriptor (else -1); "-" stands for
// standard output. False, with errno set, when the way cannot be followed.
// Whether the system lets the process follow these links at all is judged
// by the system itself, in OutputFile::open.
bool finalName(const char* path, std::string& name, int& descriptor)
{
    descriptor = -1;
    name = path;
    if (name == "-") {
        descriptor = STDOUT_FILENO;
        return true;
    }
    if (name.empty()) {
        // As open() has it: an empty name names no file, not the current
        // directory.
        errno = ENOENT;
        return false;
    }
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

bool sameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The directory that holds name: its part up to the last slash, or "." for a
// bare name.
std::string directoryOf(const std::string& name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : name.substr(0, slash);
}

// The file attributes (immutable, append-only, root of a mount) that the
// system reports for path itself, not for where a link at path leads; 0 for
// those it does not report.
uint64_t attributesOf(const std::string& path)
{
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &info) != 0) {
        return 0;
    }
    return info.stx_attributes & info.stx_attributes_mask;
}

// Whether the process may remove or rename over other users' files in a
// sticky directory: the capability CAP_FOWNER, which root normally has.
bool mayOverrideStickiness()
{
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return geteuid() == 0;
    }
    return (data[CAP_FOWNER / 32].effective & (1u << (CAP_FOWNER % 32))) != 0;
}

// The temporary file can take the target's place only if the rename will be
// allowed: these are the rename's own refusals that can be known before the
// work, each with the errno the rename would give. The directory must not be
// append-only or immutable (nothing in it could be renamed or removed, not
// even the temporary file); the target must not be the root of a mount (a
// file bind-mounted over another); and in a sticky directory, another user's
// file can be replaced only by the directory's owner or a process that may
// override file ownership. Only the rename itself can tell what a network
// file system's server or a security module decides.
bool renameWillBeAllowed(const std::string& target, const struct stat* existing)
{
    const std::string directory = directoryOf(target);
    if ((attributesOf(directory) & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0) {
        errno = EPERM;
        return false;
    }
    if (existing == nullptr) {
        return true;
    }
    if ((attributesOf(target) & STATX_ATTR_MOUNT_ROOT) != 0) {
        errno = EBUSY;
        return false;
    }
    struct stat folder {};
    if (stat(directory.c_str(), &folder) != 0) {
        return false;
    }
    if (existing->st_dev != folder.st_dev) {
        // A file mounted over the name from another file system.
        errno = EBUSY;
        return false;
    }
    const uid_t self = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && existing->st_uid != self && folder.st_uid != self &&
        !mayOverrideStickiness()) {
        errno = EPERM;
        return false;
    }
    return true;
}

constexpr char accessAclName[] = "system.posix_acl_access";

// The access ACL of the file at name, as the system stores it (empty when it
// has none).
std::vector<char> accessAclOf(const std::string& name)
{
    std::vector<char> acl;
    for (;;) {
        const ssize_t size = lgetxattr(name.c_str(), accessAclName, nullptr, 0);
        if (size <= 0) {
            return {};
        }
        acl.resize(static_cast<size_t>(size));
        const ssize_t got = lgetxattr(name.c_str(), accessAclName, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(static_cast<size_t>(got));
            return acl;
        }
        if (errno != ERANGE) {  // ERANGE: it grew in between
            return {};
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

bool namesStandardOutput(const char* path)
{
    std::string name;
    int descriptor = -1;
    return finalName(path, name, descriptor) && descriptor == STDOUT_FILENO;
}

OutputFile::~OutputFile()
{
    abandon();
}

bool OutputFile::open(const char* path)
{
    abandon();
    written_ = 0;
    handedOver_ = 0;
    // The links on the way are judged by the system, as open() would judge
    // them: a link it refuses to follow (another user's link in a sticky,
    // world-writable directory, under fs.protected_symlinks) fails here with
    // open()'s own errno, before any name is resolved by hand.
    const int probe = std::strcmp(path, "-") == 0 ? -1 : ::open(path, O_PATH | O_CLOEXEC);
    if (probe < 0 && std::strcmp(path, "-") != 0 && errno != ENOENT) {
        return false;
    }
    struct stat probed {};
    const bool exists = probe >= 0 && fstat(probe, &probed) == 0;
    if (probe >= 0) {
        close(probe);
    }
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
    if (exists && !S_ISREG(probed.st_mode)) {
        // A device, a FIFO or a terminal: opened through the name given, so
        // that the system follows (and judges) its links itself.
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
        return fd_ >= 0;
    }
    struct stat info {};
    const bool targetExists = lstat(target_.c_str(), &info) == 0;
    if (!targetExists && errno != ENOENT) {
        return false;
    }
    if (targetExists != exists || (exists && !sameFile(info, probed))) {
        // The links changed while they were followed.
        errno = EAGAIN;
        return false;
    }
    if (!exists) {
        if (!renameWillBeAllowed(target_, nullptr)) {
            return false;
        }
        return openTemporary(false, 0666 & ~currentUmask(), 0, 0);
    }
    // Renaming over a file needs only the directory's permission: refuse
    // what opening the file itself for writing would refuse (no write
    // permission, an immutable or append-only file, another user's file in a
    // sticky directory under fs.protected_regular), by opening it as the
    // picture's "wb" would, but without truncating it.
    const int writable = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (writable < 0) {
        return false;
    }
    struct stat opened {};
    const bool same = fstat(writable, &opened) == 0 && sameFile(opened, probed);
    close(writable);
    if (!same) {
        errno = EAGAIN;
        return false;
    }
    if (!renameWillBeAllowed(target_, &info)) {
        return false;
    }
    return openTemporary(true, info.st_mode & 0777, info.st_uid, info.st_gid);
}

mode_t permissionsWithoutAcl(const void* acl, size_t bytes, mode_t permissions)
{
    // Entries of 8 bytes after a 4-byte header, little-endian: tag, perm, id.
    constexpr unsigned groupObject = 0x04;
    constexpr unsigned mask = 0x10;
    const auto* bytesOf = static_cast<const unsigned char*>(acl);
    unsigned group = 07;
    unsigned maskBits = 07;
    for (size_t at = 4; at + 8 <= bytes; at += 8) {
        const unsigned tag = bytesOf[at] | unsigned{bytesOf[at + 1]} << 8;
        const unsigned perm = (bytesOf[at + 2] | unsigned{bytesOf[at + 3]} << 8) & 07;
        if (tag == groupObject) {
            group = perm;
        } else if (tag == mask) {
            maskBits = perm;
        }
    }
    return (permissions & ~mode_t{070}) | static_cast<mode_t>((group & maskBits) << 3);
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
    // A file with an access ACL has its mask, not its owning group's entry,
    // in the group bits: the ACL goes over as it is, and where it cannot,
    // the group gets no more than its own entry allowed.
    const std::vector<char> acl = exists ? accessAclOf(target_) : std::vector<char>{};
    if (!acl.empty()) {
        permissions = permissionsWithoutAcl(acl.data(), acl.size(), permissions);
    }
    if (fchmod(fd_, permissions) != 0) {
        abandon();
        return false;
    }
    if (!acl.empty()) {
        // Setting the ACL sets the group bits from its mask again.
        static_cast<void>(fsetxattr(fd_, accessAclName, acl.data(), acl.size(), 0));
    }
    return true;
}

bool writeAll(int fd, const void* data, size_t bytes, ssize_t (*writeSome)(int, const void*, size_t))
{
    const char* next = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t wrote = writeSome(fd, next, bytes);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (wrote == 0) {
            // No byte and no error: a file that takes nothing would take
            // nothing forever.
            errno = EIO;
            return false;
        }
        next += wrote;
        bytes -= static_cast<size_t>(wrote);
    }
    return true;
}

bool OutputFile::write(const void* data, size_t bytes)
{
    if (!writeAll(fd_, data, bytes, ::write)) {
        return false;
    }
    written_ += bytes;
    const size_t ready = written_ / writebackUnit * writebackUnit;
    if (replacing_ && ready - handedOver_ >= writebackBytes) {
        // Only a request to start: the sync at the commit is what decides.
        static_cast<void>(sync_file_range(fd_, static_cast<off_t>(handedOver_),
                                          static_cast<off_t>(ready - handedOver_), SYNC_FILE_RANGE_WRITE));
        handedOver_ = ready;
    }
    return true;
}

void OutputFile::reserve(size_t bytes)
{
    if (!replacing_ || bytes == 0) {
        return;
    }
    const int error = errno;
    // Only on the file systems that allocate such blocks as unwritten
    // extents, in a few metadata updates: elsewhere the call may cost more
    // than it saves (a network file system that writes the zeros) or change
    // how the file is stored (blocks allocated ahead are never compressed).
    struct statfs system {};
    const bool extents = fstatfs(fd_, &system) == 0 &&
                         (system.f_type == EXT4_SUPER_MAGIC || system.f_type == XFS_SUPER_MAGIC);
    if (extents) {
        // Allocated in one call, the writes then only fill them, and the
        // file's size still grows with what is written, so a file abandoned
        // half way holds exactly its bytes. A failure (a full disk) is left
        // for the writes to meet.
        static_cast<void>(fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)));
    }
    errno = error;
}

bool OutputFile::commit()
{
    // A picture that replaces another is on the disk before the old one goes:
    // an error at writeback (a failing disk, a full thin volume) is reported
    // by the sync, while the old picture is still in place; unsynced, the
    // rename could put a file of holes in its place.
    if (replacing_) {
        int synced;
        do {
            synced = fdatasync(fd_);
        } while (synced != 0 && errno == EINTR);
        if (synced != 0) {
            abandon();
            return false;
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        abandon();
        return false;
    }
    const InterruptionsHeld held;
    if (replacing_) {
        if (rename(temporary_.c_str(), target_.c_str()) != 0) {
            abandon();
            return false;
        }
        replacing_ = false;
        removeOnInterruption(nullptr);
    }
    // The picture is in place: a signal from now on, or one held back during
    // the rename, does not make the run a failure.
    pictureIsInPlace();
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
