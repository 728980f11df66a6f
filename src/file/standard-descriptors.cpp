#include "file/standard-descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void openStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The descriptors below fd are open by now, so the closed one is the
        // lowest free one, where open puts its file. Without /dev/null (a
        // bare chroot) the root directory serves: writes to it fail alike.
        if (open("/dev/null", O_RDONLY) < 0) {
            static_cast<void>(open("/", O_RDONLY | O_DIRECTORY));
        }
    }
}
