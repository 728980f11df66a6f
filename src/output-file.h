// The picture's output file, written whole or not at all.
//
// A target that is a regular file, or a name that does not exist yet, gets a
// new temporary file beside it, created exclusively, which replaces it by a
// rename only once every write and the close have succeeded. A symlink is
// followed: the file it points to is replaced and the link stays. A replaced
// file keeps its permission bits; a new one gets 0666 less the umask. On any
// failure, or when a signal ends the run, the temporary file is removed and
// the target is left as it was.
//
// Any other target, such as a device, a FIFO or a terminal, is written in
// place, and nothing that existed before is ever removed.
#pragma once

#include <climits>
#include <cstddef>

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons a file that was not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file for the target path. Returns false, with errno set, when
    // it cannot; nothing is left behind then.
    bool open(const char* path);

    // Writes all the bytes. Returns false, with errno set, when it cannot.
    // A temporary file's written pages are handed to the disk in the
    // background, a MiB or more at a time, as the file grows.
    bool write(const void* data, size_t bytes);

    // Closes the file and puts it in the target's place. Returns false, with
    // errno set, when either fails; the temporary file is then removed.
    bool commit();

    // Closes the file and removes the temporary one; the target stays as it was.
    void abandon();

private:
    int fd_ = -1;
    bool replacing_ = false;  // written to temporary_, renamed to target_
    size_t written_ = 0;      // bytes written so far
    size_t handedOver_ = 0;   // bytes whose writeback has been started
    char target_[PATH_MAX] = {};
    char temporary_[PATH_MAX] = {};
};
