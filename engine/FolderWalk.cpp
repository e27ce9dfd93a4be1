#include "engine/FolderWalk.h"
#include "engine/PatternBuffer.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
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

bool sameItem(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the folder name of the open folder fd, no link followed, and closes fd. -1 with the
// reason when the component is missing, not a folder or a link.
int stepDown(int fd, const QByteArray &name, QString *error)
{
    const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
        const int err = errno;
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            *error = tr("A folder on the way is a link: not followed");
        else if (err == ENOENT || err == ENOTDIR)
            *error = tr("No such file or directory");
        else
            *error = errnoText(err);
    }
    ::close(fd);
    return next;
}

// The folders that targets still alive hold open, by canonical Mac path: the items of one
// request (thousands of names from one folder) share one descriptor of their folder instead of
// holding one each. Each path is still reached afresh; only a descriptor of the very same folder
// is shared.
std::mutex heldLock;
std::map<QByteArray, std::weak_ptr<const int>> held;

// Takes the descriptor fd of the folder at macPath (status: its fstat): shares the one already
// held for that same folder, or keeps this one.
std::shared_ptr<const int> holdFolder(const QByteArray &macPath, int fd, const struct stat &status)
{
    const std::lock_guard<std::mutex> guard(heldLock);
    const auto it = held.find(macPath);
    if (std::shared_ptr<const int> shared = it == held.end() ? nullptr : it->second.lock()) {
        struct stat sharedStatus;
        if (::fstat(*shared, &sharedStatus) == 0 && sameItem(sharedStatus, status)) {
            ::close(fd);
            return shared;
        }
    }
    std::shared_ptr<const int> holder(new int(fd), [](const int *folder) {
        ::close(*folder);
        delete folder;
    });
    std::erase_if(held, [](const auto &entry) { return entry.second.expired(); });
    held[macPath] = holder;
    return holder;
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

        // A locked folder would keep its entries and itself: its own flag goes first (the flags of
        // its files are cleared by the engine as each is opened).
        clearLockedFlag(parent, name, shown);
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

int FolderWalk::Target::folder() const
{
    return holder ? *holder : -1;
}

FolderWalk::Target FolderWalk::reach(const QByteArray &givenPath, const QString &home)
{
    Target target;
    const QByteArray root = platform::systemRoot().toLocal8Bit();
    QByteArray path = platform::canonicalPathBytes(givenPath);
    // A host path below the machine root names the Mac path below it.
    if (!root.isEmpty() && (path == root || path.startsWith(root + '/')))
        path = path.size() == root.size() ? QByteArray("/") : path.mid(root.size());
    target.macPath = path;
    target.hostPath = root + (root.isEmpty() || path != "/" ? path : QByteArray());
    target.shownPath = QString::fromUtf8(path);

    if (!home.isEmpty()) {
        const QByteArray homePath = platform::canonicalPathBytes(home.toUtf8());
        const bool inHome = givenPath.startsWith(home.toUtf8() + '/') || path.startsWith(homePath + '/');
        if (inHome && !path.startsWith(homePath + '/')) {
            target.error = tr("Outside the home folder: not wiped");
            return target;
        }
    }
    if (path == "/") {
        target.error = tr("Not a path that can be wiped");
        return target;
    }

    int fd = ::open(root.isEmpty() ? "/" : root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat rootStatus = {};
    if (fd < 0 || ::fstat(fd, &rootStatus) != 0) {
        target.error = errnoText(errno);
        if (fd >= 0)
            ::close(fd);
        return target;
    }
    struct stat volumes = {};
    const bool haveVolumes = ::fstatat(fd, "Volumes", &volumes, AT_SYMLINK_NOFOLLOW) == 0;

    QList<QByteArray> components = path.mid(1).split('/');
    target.name = components.takeLast();
    // One component at a time from the root (through the home for a path in it), no link followed.
    for (const QByteArray &component : std::as_const(components)) {
        fd = stepDown(fd, component, &target.error);
        if (fd < 0)
            return target;
    }
    struct stat parent = {};
    ::fstat(fd, &parent);
    target.holder = holdFolder(path.left(path.lastIndexOf('/')), fd, parent);
    fd = *target.holder;
    target.found = ::fstatat(fd, target.name.constData(), &target.status, AT_SYMLINK_NOFOLLOW) == 0;
    if (target.found) {
        const bool inVolumes = haveVolumes && sameItem(parent, volumes);
        const bool isVolumes = haveVolumes && sameItem(target.status, volumes);
        const bool mountPoint = S_ISDIR(target.status.st_mode) && target.status.st_dev != parent.st_dev;
        target.volumeRoot = inVolumes || isVolumes || mountPoint || sameItem(target.status, rootStatus);
    }
    return target;
}

FolderWalk::Result FolderWalk::walk(const Target &target, bool removeFolder, const Visitor &visit, const StopTest &stop)
{
    if (!target.isOpen()) {
        Result result;
        result.left.append({target.shownPath, target.hostPath, target.error});
        return result;
    }
    struct stat now;
    if (target.found && ::fstatat(target.folder(), target.name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && !sameItem(now, target.status)) {
        Result result;
        result.left.append({target.shownPath, target.hostPath, tr("Replaced since it was chosen: not wiped")});
        return result;
    }
    return walkAt(target.folder(), target.name, target.hostPath, target.shownPath, removeFolder, visit, stop);
}

FolderWalk::Result FolderWalk::walk(const QString &macPath, bool removeFolder, const Visitor &visit,
                                    const StopTest &stop, const QString &home)
{
    return walk(reach(macPath.toUtf8(), home), removeFolder, visit, stop);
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
