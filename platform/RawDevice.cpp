/*
 * Turns a Mac device path into a host file through the machine description, opens that file, and
 * answers size and block-size queries on the open descriptor. Paths outside /dev/ bypass the
 * description and go through hostPath. The block-size query takes the Mac path as well as the
 * descriptor, because an image file does not carry the answer itself and the description has to be
 * asked.
 */
#include "platform/RawDevice.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

QString deviceBsdName(const QByteArray &path)
{
    QByteArray name;
    // Tested before the plain "/dev/" prefix, which also matches: "/dev/rdisk2" would then leave
    // "rdisk2" and fail the "disk" check below.
    if (path.startsWith("/dev/r"))
        name = path.mid(6);
    else if (path.startsWith("/dev/"))
        name = path.mid(5);
    else
        return {};
    return name.startsWith("disk") ? QString::fromUtf8(name) : QString();
}

QString deviceHostPath(const QByteArray &path)
{
    const QString bsd = deviceBsdName(path);
    if (bsd.isEmpty())
        return path.startsWith("/dev/") ? QString() : hostPath(QString::fromUtf8(path));
    const QJsonObject medium = Machine::wholeMedium(bsd);
    if (medium.isEmpty())
        return {};
    const QString file = Machine::backingFile(medium);
    // A block device is used only when the description says so; anything else must be a file.
    if (!medium.value(QLatin1String("blockDevice")).toBool()) {
        struct stat st;
        // A failed stat does not reject the path, so a missing image still reaches open(2), which
        // sets the errno.
        if (::stat(file.toLocal8Bit().constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return {};
    }
    return file;
}

int openDevice(const QByteArray &path, int flags, bool sharedLock)
{
    const QString host = deviceHostPath(path);
    if (host.isEmpty()) {
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(host.toLocal8Bit().constData(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a conflicting exclusive lock fail at once instead of blocking the caller.
    if (sharedLock && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        // close may overwrite errno, and the caller needs the reason flock failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool deviceMediumBytes(int fd, uint64_t *bytes)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    if (S_ISBLK(st.st_mode))
        return ::ioctl(fd, BLKGETSIZE64, bytes) == 0;
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return false;
    }
    *bytes = uint64_t(st.st_size);
    return true;
}

bool deviceBlockSize(int fd, const QByteArray &path, uint32_t *blockSize)
{
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        // BLKSSZGET writes an int, so it gets one of its own.
        int size = 0;
        if (::ioctl(fd, BLKSSZGET, &size) != 0)
            return false;
        *blockSize = uint32_t(size);
        return true;
    }
    const QJsonObject medium = Machine::wholeMedium(deviceBsdName(path));
    const QJsonValue value = medium.value(QLatin1String("blockSize"));
    if (medium.isEmpty() || !value.isDouble()) {
        errno = ENOTTY;
        return false;
    }
    *blockSize = uint32_t(value.toInteger());
    return true;
}

} // namespace platform
