// chflags: sets or clears the immutable flag of files. The Mac's user-immutable flag (uchg) is
// the file system's immutable attribute here; clearing it needs the rights the Mac asks for too.
// No link is followed, neither the file's own name nor any folder on its path: a path that meets
// a link is refused, so that the flag changed is always that of the entry named.

#include "macsim/Applet.h"
#include "platform/FileFlags.h"
#include "platform/SystemRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Opens the file without following a link anywhere on its path. An absolute path is taken
// below the machine root and cannot leave it.
int openWithoutLinks(const QString &file)
{
    int base = AT_FDCWD;
    QByteArray path = file.toUtf8();
    std::uint64_t resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (file.startsWith(QLatin1Char('/'))) {
        const QString root = platform::systemRoot();
        base = ::open(root.isEmpty() ? "/" : root.toUtf8().constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (base < 0)
            return -1;
        path = path.mid(1);
        if (path.isEmpty())
            path = ".";
        resolve |= RESOLVE_IN_ROOT;
    }
    open_how how = {};
    how.flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = resolve;
    const int fd = int(::syscall(SYS_openat2, base, path.constData(), &how, sizeof how));
    const int saved = errno;
    if (base != AT_FDCWD)
        ::close(base);
    errno = saved;
    return fd;
}

bool changeFlag(const QString &file, bool set, QString *failure)
{
    const int fd = openWithoutLinks(file);
    if (fd < 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const bool ok = platform::setLockedFlag(fd, set);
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
