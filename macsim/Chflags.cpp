// chflags: sets or clears the immutable flag of files. The Mac's user-immutable flag (uchg) is
// the file system's immutable attribute here; clearing it needs the rights the Mac asks for too.

#include "macsim/Applet.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool changeFlag(const QString &file, bool set, QString *failure)
{
    const QByteArray host = platform::hostPath(file).toUtf8();
    const int fd = ::open(host.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        const int wanted = set ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = wanted == flags || ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
    }
    if (!ok)
        *failure = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return ok;
}

int chflags(const QStringList &arguments)
{
    QStringList rest = arguments;
    while (!rest.isEmpty() && rest.first().startsWith(QLatin1Char('-')))
        rest.removeFirst();
    if (rest.size() < 2) {
        macsim::err(QStringLiteral("usage: chflags [-fhv] [-R [-H | -L | -P]] flags file ...\n"));
        return 1;
    }
    const QString flag = rest.takeFirst();
    bool set;
    if (flag == QLatin1String("uchg") || flag == QLatin1String("schg"))
        set = true;
    else if (flag == QLatin1String("nouchg") || flag == QLatin1String("noschg"))
        set = false;
    else {
        macsim::err(QStringLiteral("chflags: %1: invalid flag\n").arg(flag));
        return 1;
    }
    int status = 0;
    for (const QString &file : rest) {
        QString failure;
        if (!changeFlag(file, set, &failure)) {
            macsim::err(QStringLiteral("chflags: %1: %2\n").arg(file, failure));
            status = 1;
        }
    }
    return status;
}

} // namespace

MACSIM_APPLET("chflags", chflags);
