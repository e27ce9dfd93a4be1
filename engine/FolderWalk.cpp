#include "engine/FolderWalk.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FolderWalk", text);
}

QString errnoText(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

class Walker
{
public:
    Walker(const FolderWalk::Visitor &visit, const FolderWalk::StopTest &stop, FolderWalk::Result &result)
        : visit(visit), stop(stop), result(result)
    {
    }

    // Visits the entry name of the open folder parent; true when nothing is left of it.
    bool entry(int parent, const QByteArray &name, const QByteArray &host, const QString &shown, dev_t device,
               bool removeFolder)
    {
        struct stat st;
        if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            leave(shown, host, errno == ENOENT ? tr("No such file or directory") : errnoText(errno));
            return false;
        }
        if (st.st_dev != device) {
            leave(shown, host, tr("On another volume: not entered"));
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            FolderWalk::Entry e;
            e.folder = parent;
            e.name = name;
            e.hostPath = host;
            e.path = shown;
            e.status = st;
            QString reason;
            if (!visit(e, &reason)) {
                leave(shown, host, reason.isEmpty() ? tr("Not wiped") : reason);
                return false;
            }
            struct stat after;
            if (::fstatat(parent, name.constData(), &after, AT_SYMLINK_NOFOLLOW) == 0) {
                leave(shown, host, tr("Still present after the wipe"));
                return false;
            }
            return true;
        }

        const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            leave(shown, host, tr("Folder kept: ") + errnoText(errno));
            return false;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            ::close(fd);
            leave(shown, host, tr("Folder kept: it changed while it was wiped"));
            return false;
        }
        const size_t before = size_t(result.left.size());
        folder(fd, host, shown, device);
        ::close(fd);
        if (result.stopped || !removeFolder)
            return false;
        if (::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0)
            return size_t(result.left.size()) == before;
        const int err = errno;
        leave(shown, host,
              err == ENOTEMPTY || err == EEXIST ? tr("Folder kept: it still holds entries that were not wiped")
                                                : tr("Folder kept: ") + errnoText(err));
        return false;
    }

private:
    // Visits every entry of the open folder fd, sub-folders first removed when emptied.
    void folder(int fd, const QByteArray &host, const QString &shown, dev_t device)
    {
        // The names are read in full first, so that removing entries does not disturb the listing.
        QList<QByteArray> names;
        const int listFd = ::dup(fd);
        DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            leave(shown, host, tr("Folder kept: ") + errnoText(errno));
            return;
        }
        while (const struct dirent *d = ::readdir(dir)) {
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            names << QByteArray(d->d_name);
        }
        ::closedir(dir);

        const QByteArray hostBase = host.endsWith('/') ? host : host + '/';
        const QString shownBase = shown.endsWith(QLatin1Char('/')) ? shown : shown + QLatin1Char('/');
        for (const QByteArray &name : names) {
            if (stop && stop()) {
                result.stopped = true;
                return;
            }
            entry(fd, name, hostBase + name, shownBase + QString::fromUtf8(name), device, true);
            if (result.stopped)
                return;
        }
    }

    void leave(const QString &shown, const QByteArray &host, const QString &reason)
    {
        result.left.append({shown, host, reason});
    }

    const FolderWalk::Visitor &visit;
    const FolderWalk::StopTest &stop;
    FolderWalk::Result &result;
};

} // namespace

FolderWalk::Result FolderWalk::walkAt(int parentFd, const QByteArray &name, const QByteArray &hostPath,
                                      const QString &shownPath, bool removeFolder, const Visitor &visit,
                                      const StopTest &stop)
{
    Result result;
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result.left.append({shownPath, hostPath,
                            errno == ENOENT ? tr("No such file or directory") : errnoText(errno)});
        return result;
    }
    Walker walker(visit, stop, result);
    const bool gone = walker.entry(parentFd, name, hostPath, shownPath, st.st_dev, removeFolder);
    result.wiped = !result.stopped && result.left.isEmpty() && (gone || (S_ISDIR(st.st_mode) && !removeFolder));
    return result;
}

FolderWalk::Result FolderWalk::walk(const QString &macPath, bool removeFolder, const Visitor &visit,
                                    const StopTest &stop)
{
    QByteArray host = platform::hostPathBytes(macPath.toUtf8());
    while (host.size() > 1 && host.endsWith('/'))
        host.chop(1);
    const qsizetype slash = host.lastIndexOf('/');
    const QByteArray name = slash < 0 ? host : host.mid(slash + 1);
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : host.left(slash);
    Result result;
    if (name.isEmpty() || name == "." || name == "..") {
        result.left.append({macPath, host, tr("Not a path that can be wiped")});
        return result;
    }
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        result.left.append({macPath, host,
                            errno == ENOENT || errno == ENOTDIR ? tr("No such file or directory") : errnoText(errno)});
        return result;
    }
    QString shown = macPath;
    while (shown.size() > 1 && shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    result = walkAt(parentFd, name, host, shown, removeFolder, visit, stop);
    ::close(parentFd);
    return result;
}

QString FolderWalk::summary(const Result &result)
{
    if (result.left.isEmpty())
        return result.stopped ? tr("Stopped") : QString();
    QString text = result.left.first().path + QStringLiteral(": ") + result.left.first().reason;
    if (result.left.size() > 1)
        text += tr(" (and %1 more not wiped)").arg(result.left.size() - 1);
    return text;
}
