/*
 * Replaces a file in three steps: unlink the old name, create a new file exclusively, write all
 * the data.
 */
#include "platform/FreshFile.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool writeFreshFile(const QString &macPath, const QByteArray &data, mode_t mode)
{
    const QByteArray host = hostPath(macPath).toLocal8Bit();
    if (::unlink(host.constData()) != 0 && errno != ENOENT)
        return false;
    // O_EXCL makes this fail if something appears at the path after the unlink, rather than
    // opening it.
    const int fd = ::open(host.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0; // the umask must not narrow or widen it
    qsizetype done = 0;
    while (ok && done < data.size()) {
        // A write may take only part of the data; done marks where the next one continues.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += n;
    }
    ::close(fd);
    if (!ok)
        ::unlink(host.constData());
    return ok;
}

} // namespace platform
