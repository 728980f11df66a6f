// The picture's output file, written whole or not at all.
//
// A target that is a regular file, or a name that does not exist yet, gets a
// new temporary file beside it, created exclusively, which replaces it by a
// rename only once every write and the close have succeeded. A symlink is
// followed: the file it points to is replaced and the link stays. An existing
// file that the process may not write is refused, as opening it for writing
// would refuse it. A replaced file keeps its permission bits (not the set-id
// and sticky bits) and, where the process may set them, its owner and group;
// a new one gets 0666 less the umask. On any failure, or when a signal ends
// the run, the temporary file is removed and the target is left as it was.
//
// A name of one of the process's own open descriptors (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N, ...) is written to that descriptor, at its
// offset, never renamed over the file it stands for. Any other target that is
// not a regular file, such as a device, a FIFO or a terminal, is written in
// place. Nothing that existed before is ever removed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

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

    // Closes the file and puts it in the target's place. Returns false, with
    // errno set, when either fails; the temporary file is then removed.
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
