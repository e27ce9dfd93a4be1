#include "macsim/DefaultsFiles.h"
#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/UserHome.h"
#include "platform/WriteAll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace macsim {

namespace {

QString preferencesFolder()
{
    const QString home = platform::userHome(platform::Machine::consoleUser());
    if (home.isEmpty())
        return QString();
    return platform::hostPath(home + QStringLiteral("/Library/Preferences"));
}

// The file of a domain named by its name or by its full path (with or without ".plist").
QString domainFile(const QString &domain)
{
    QString file = domain.startsWith(QLatin1Char('/')) ? platform::hostPath(domain)
                                                       : preferencesFolder() + QLatin1Char('/') + domain;
    if (!file.endsWith(QLatin1String(".plist")))
        file += QStringLiteral(".plist");
    return file;
}

// The folder that holds a file of the machine, opened from the machine's root one name at a time
// without following a link: a domain's file is rewritten only where it really is, never in a
// folder that a link (a ~/Library/Preferences that points at the system's) leads elsewhere. -1
// when a name on the way is a link, not a folder, or missing.
int openFolderWithoutLinks(const QString &hostFolder)
{
    const QByteArray mac = platform::canonicalPathBytes(platform::macPathBytes(QFile::encodeName(hostFolder)));
    const QByteArray root = QFile::encodeName(platform::systemRoot());
    int fd = ::open(root.isEmpty() ? "/" : root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray &name : mac.split('/')) {
        if (fd < 0)
            break;
        if (name.isEmpty())
            continue;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool rewriteDomainFile(const QString &hostFile, const QByteArray &data)
{
    const QFileInfo info(hostFile);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int folder = openFolderWithoutLinks(info.path());
    if (folder < 0)
        return false;
    struct stat old;
    if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) {
        ::close(folder);
        return false;
    }
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name + ".new-" + QByteArray::number(::getpid()) + "-" + QByteArray::number(attempt);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        ::close(folder);
        return false;
    }
    // Owner and group first, then the mode: a change of owner may clear set-id bits.
    bool ok = platform::writeAll(fd, data) && ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0
        && ::fsync(fd) == 0;
    ::close(fd);
    // Still the file that was read: nothing swapped in meanwhile is replaced.
    struct stat now;
    ok = ok && ::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, old)
        && ::renameat(folder, temporary.constData(), folder, name.constData()) == 0;
    if (!ok)
        ::unlinkat(folder, temporary.constData(), 0);
    else
        ::fsync(folder);
    ::close(folder);
    return ok;
}

int defaultsDelete(const QStringList &arguments)
{
    const QString domain = arguments.value(1);
    const QString file = domainFile(domain);
    QVariantMap dictionary;
    if (domain.isEmpty() || !platform::readPlistFile(file, &dictionary)) {
        err(QStringLiteral("\nDomain (%1) not found.\nDefaults have not been changed.\n").arg(domain));
        return 1;
    }
    return QFile::remove(file) ? 0 : 1;
}

} // namespace macsim
