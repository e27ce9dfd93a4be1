#include "update/UpdateSettings.h"

#include "app/StartupPaths.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char DefaultUpdateServer[] = "http://www.example.com";
const char UpdateFolder[] = "/var/tmp/Norquil/";

int UpdateTimeoutMs = 30000;
int UpdateDeadlineMs = 30 * 60 * 1000;
qint64 VersionFileLimit = 4096;
qint64 ArchiveSizeLimit = qint64(512) << 20;
qint64 UnpackedSizeLimit = qint64(1) << 30;

QString UpdateServerAddress()
{
    const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
    QString address = preferences->value(QStringLiteral("UpdateServer")).toString().trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    const QUrl url(address, QUrl::StrictMode);
    // Only a plain server address: no path, query, fragment or user information.
    if (url.isValid() && url.scheme() == QLatin1String("http") && !url.host().isEmpty()
        && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty())
        return address;
    return QString::fromLatin1(DefaultUpdateServer);
}

namespace {

// Removes the entries of an open folder, then nothing else; links and files are unlinked.
bool removeEntries(int dirFd)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!qstrcmp(name, ".") || !qstrcmp(name, ".."))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !removeEntries(sub) || ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool RemoveTree(const QString &hostPath)
{
    const QByteArray path = hostPath.toLocal8Bit();
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    removeEntries(fd);
    return ::rmdir(path.constData()) == 0;
}

bool MakeUpdateFolder()
{
    QString host = platform::hostPath(QString::fromLatin1(UpdateFolder));
    host.chop(1);
    if (!RemoveTree(host))
        return false;
    const QByteArray path = host.toLocal8Bit();
    if (::mkdir(path.constData(), 0700) != 0)
        return false;
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) == 0700;
}
