#include "update/UpdateSettings.h"

#include "app/StartupPaths.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"

#include <QFile>
#include <QList>
#include <QUrl>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char UpdateFolder[] = "/var/tmp/Norquil/";
const char UpdateCancelled[] = "The update was cancelled.";

int UpdateTimeoutMs = 30000;
int UpdateDeadlineMs = 30 * 60 * 1000;
int UpdateCheckDeadlineMs = 60 * 1000;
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
    return QString();
}

namespace {

// A folder being emptied: who it is, its name in the folder above, and the folders in it that
// are still to be removed.
struct Folder
{
    dev_t dev = 0;
    ino_t ino = 0;
    QByteArray name;
    QList<QByteArray> folders;
};

bool isFolder(int fd, dev_t dev, ino_t ino)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == dev && st.st_ino == ino;
}

// Unlinks every entry of an open folder that is not a folder (links too, never followed) and
// lists the folders it holds. The listing has a descriptor of its own, closed before returning.
bool clearFiles(int dirFd, QList<QByteArray> *folders)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return false;
    }
    bool ok = true;
    QList<QByteArray> others;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (!qstrcmp(name, ".") || !qstrcmp(name, ".."))
            continue;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = errno == ENOENT && ok;
            continue;
        }
        (S_ISDIR(st.st_mode) ? *folders : others).append(QByteArray(name));
    }
    ::closedir(dir);
    for (const QByteArray &name : std::as_const(others)) {
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    return ok;
}

// Removes everything below an open folder, which itself stays. The walk keeps a stack of names,
// not of descriptors: it holds the folder it is in and goes back up through "..", checked to be
// the folder it came from, so that a tree of any depth is removed with a few descriptors.
bool removeEntries(int topFd)
{
    struct stat st;
    if (::fstat(topFd, &st) != 0)
        return false;
    QList<Folder> stack{Folder{st.st_dev, st.st_ino, {}, {}}};
    bool ok = clearFiles(topFd, &stack.last().folders);
    int current = ::fcntl(topFd, F_DUPFD_CLOEXEC, 0);
    while (current >= 0) {
        if (!stack.last().folders.isEmpty()) {
            const QByteArray name = stack.last().folders.takeLast();
            const int sub = ::openat(current, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || ::fstat(sub, &st) != 0) {
                if (sub >= 0)
                    ::close(sub);
                ok = false;
                continue;
            }
            ::close(current);
            current = sub;
            Folder entered{st.st_dev, st.st_ino, name, {}};
            ok = clearFiles(current, &entered.folders) && ok;
            stack.append(std::move(entered));
            continue;
        }
        if (stack.size() == 1)
            break;
        const QByteArray name = stack.takeLast().name;
        const int above = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = above;
        // A folder moved away meanwhile: what is above it now is not ours to touch.
        if (current < 0 || !isFolder(current, stack.last().dev, stack.last().ino))
            return false;
        if (::unlinkat(current, name.constData(), AT_REMOVEDIR) != 0)
            ok = false;
    }
    if (current < 0)
        return false;
    ::close(current);
    return ok;
}

} // namespace

bool RemoveTree(const QString &hostPath)
{
    QByteArray path = QFile::encodeName(hostPath);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
    const QByteArray leaf = path.mid(slash + 1);
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return false;
    const int parent = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return errno == ENOENT;
    bool gone = false;
    struct stat st;
    if (::fstatat(parent, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        gone = errno == ENOENT;
    } else if (!S_ISDIR(st.st_mode)) {
        gone = ::unlinkat(parent, leaf.constData(), 0) == 0;
    } else {
        const int fd = ::openat(parent, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            removeEntries(fd);
            ::close(fd);
            gone = ::unlinkat(parent, leaf.constData(), AT_REMOVEDIR) == 0;
        }
    }
    ::close(parent);
    return gone;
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
