// The picture's output file, written whole or not at all.
//
// A target that is a regular file, or a name that does not exist yet, gets a
// new temporary file beside it, created exclusively, which replaces it by a
// rename only once every write, a sync to the disk and the close have
// succeeded. A symlink is followed: the file it points to is replaced and the
// link stays, but only where the system itself follows it (a link it refuses
// under fs.protected_symlinks is refused with its errno). An existing file
// that opening for writing would refuse is refused, and so is a target the
// rename is known to refuse (an append-only or immutable directory, a file
// mounted over the name, another user's file in a sticky directory), all
// before the work. A replaced file keeps its permission bits (not the set-id
// and sticky bits), its access ACL and, where the process may set them, its
// owner and group; a new one gets 0666 less the umask. On any failure, or
// when a signal ends the run, the temporary file is removed and the target is
// left as it was.
//
// A name of one of the process's own open descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, ..., and "-" for standard output) is written to
// that descriptor, at its offset, never renamed over the file it stands for.
// Any other target that is not a regular file, such as a device, a FIFO or a
// terminal, is written in place. Nothing that existed before is ever removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

// Whether path names the process's standard output: "-", or a name that
// leads to descriptor 1 (/dev/stdout, /dev/fd/1, /proc/self/fd/1, ...).
bool namesStandardOutput(const char* path);

// Writes all the bytes to fd with writeSome (write(2) or a stand-in),
// resuming after a signal. False, with errno set, on an error, and with EIO
// when writeSome takes no byte without giving an error.
bool writeAll(int fd, const void* data, size_t bytes, ssize_t (*writeSome)(int, const void*, size_t));

// The permission bits that do not widen what the access ACL (as the system
// stores it: bytes of system.posix_acl_access) gave the owning group: the
// group bits of a file with an ACL are its mask, and without the ACL they
// are what the group's own entry allows within that mask.
mode_t permissionsWithoutAcl(const void* acl, size_t bytes, mode_t permissions);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons a file that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file for the target path. Returns false, with errno set, when
    // it cannot; nothing is left behind then.
    bool open(const char* path);

    bool isOpen() const { return fd_ >= 0; }

    // Writes all the bytes. Returns false, with errno set, when it cannot.
    // A temporary file's written pages are handed to the disk in the
    // background, a MiB or more at a time, as the file grows.
    bool write(const void* data, size_t bytes);

    // Tells the file system that about this many bytes will be written, so
    // that a temporary file's blocks are allocated at once rather than page
    // by page as it grows (on ext4 and XFS). Only a hint: it changes neither
    // the file's size nor what a write or the commit reports.
    void reserve(size_t bytes);

    // Syncs a temporary file to the disk, closes the file and puts it in the
    // target's place. Returns false, with errno set, when any of it fails;
    // the temporary file is then removed and the target stays as it was.
    bool commit();

    // Closes the file and removes the temporary one; the target stays as it
    // was. Keeps errno.
    void abandon();

private:
    bool openTemporary(bool exists, mode_t permissions, uid_t owner, gid_t group);

    int fd_ = -1;
    bool replacing_ = false;  // written to temporary_, renamed to target_
    size_t written_ = 0;      // bytes written so far
    size_t handedOver_ = 0;   // bytes whose writeback has been started
    // On the heap, not in the object: a run needs little stack.
    std::string target_;
    std::string temporary_;
};
