/*
 * Reads and changes the immutable attribute of an open descriptor with the file system's flag
 * ioctls.
 */
#include "platform/FileFlags.h"

#include <linux/fs.h>
#include <sys/ioctl.h>

namespace platform {

bool hasLockedFlag(int fd)
{
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL);
}

bool setLockedFlag(int fd, bool locked)
{
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    // The file's other attribute bits are carried over, and nothing is written when the flag
    // already stands as wanted.
    const int wanted = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return wanted == flags || ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
}

} // namespace platform
