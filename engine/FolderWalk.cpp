#include "engine/FolderWalk.h"
#include "engine/PatternBuffer.h"
#include "platform/FileFlags.h"
#include "platform/SystemRoot.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// The entry name of the open folder dir, links not followed, and whether it is the root of a
// mount: a volume, or a folder or file bind-mounted there from elsewhere, which stays on the same
// device and so cannot be told by its device alone.
bool statusAt(int dir, const char *name, struct stat *status, bool *mountRoot)
{
    struct statx x;
    if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &x) != 0)
        return false;
    *status = {};
    status->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    status->st_ino = x.stx_ino;
    status->st_mode = x.stx_mode;
    status->st_nlink = x.stx_nlink;
    status->st_uid = x.stx_uid;
    status->st_gid = x.stx_gid;
    status->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    status->st_size = off_t(x.stx_size);
    status->st_blksize = blksize_t(x.stx_blksize);
    status->st_blocks = blkcnt_t(x.stx_blocks);
    status->st_atim = {time_t(x.stx_atime.tv_sec), long(x.stx_atime.tv_nsec)};
    status->st_mtim = {time_t(x.stx_mtime.tv_sec), long(x.stx_mtime.tv_nsec)};
    status->st_ctim = {time_t(x.stx_ctime.tv_sec), long(x.stx_ctime.tv_nsec)};
    *mountRoot = (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (x.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    return true;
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

// Walks a folder tree depth first with a stack of levels instead of the call stack. A level keeps
// its name and its identity, not its path nor its entries: the one path text kept is that of the
// entry being looked at, grown and cut by a name as the walk goes down and up, and what is left
// behind is counted once the report is full. At most MaxOpenFolders levels are held open (the top
// and the deepest ones); a level closed on the way down is opened again from the nearest one
// held, a name at a time, no link followed, and must still be the folder first entered there; its
// listing is taken up again just past the entry of the folder below it, found by name.
class Walker
{
public:
    Walker(const FolderWalk::Visitor &visit, const FolderWalk::StopTest &stop, FolderWalk::Result &result)
        : visit(visit), stop(stop), result(result)
    {
    }

    ~Walker()
    {
        for (Level &level : levels)
            close(level);
    }

    Walker(const Walker &) = delete;
    Walker &operator=(const Walker &) = delete;

    // Visits the entry name of the open folder parent, whose paths are host and shown; true when
    // nothing is left of it.
    bool top(int parent, const QByteArray &name, const QByteArray &host, const QString &shown, bool removeFolder)
    {
        hostPath = host;
        shownPath = shown;
        struct stat st;
        bool mountRoot = false;
        if (!statusAt(parent, name.constData(), &st, &mountRoot)) {
            leave(errno == ENOENT ? tr("No such file or directory") : errnoText(errno));
            return false;
        }
        device = st.st_dev;
        if (mountRoot) {
            leave(mountPointReason(st));
            return false;
        }
        if (!S_ISDIR(st.st_mode))
            return wipe(parent, name, st);

        const int fd = openFolder(parent, name, st);
        if (fd < 0)
            return false;
        push(name, st, fd, {});
        const qsizetype before = result.leftCount();
        run();
        const bool removed = !result.stopped && removeFolder && removeLevel(parent, levels.front());
        close(levels.front());
        return removed && result.leftCount() == before;
    }

private:
    // A folder's entries as the file system hands them over, a batch at a time.
    struct Batch
    {
        alignas(struct dirent64) char data[16384];
        ssize_t size = 0;
        ssize_t offset = 0;
    };

    struct Added
    {
        int host = 0;
        int shown = 0;
    };

    struct Level
    {
        QByteArray name;              // its name in the level above
        dev_t device = 0;             // what was entered there
        ino_t inode = 0;
        int fd = -1;                  // -1 while not held open
        bool unlocked = false;        // its lock was cleared through fd, to be put back if it stays
        std::unique_ptr<Batch> batch; // its listing under way, while held
        Added added;                  // what its name adds to the path texts
    };

    void push(const QByteArray &name, const struct stat &st, int fd, const Added &added)
    {
        if (!levels.empty())
            closedAbove = std::min(closedAbove, levels.size());
        Level &level = levels.emplace_back();
        level.name = name;
        level.device = st.st_dev;
        level.inode = st.st_ino;
        level.fd = fd;
        level.added = added;
        ++open;
        unlock(level);
    }

    // The next name of the level's listing, started when the level has none; nullptr at its end.
    const char *next(Level &here)
    {
        if (!here.batch)
            startListing(here);
        Batch &batch = *here.batch;
        if (batch.offset >= batch.size) {
            batch.size = ::getdents64(here.fd, batch.data, sizeof batch.data);
            batch.offset = 0;
            if (batch.size <= 0)
                return nullptr;
        }
        const auto *d = reinterpret_cast<const struct dirent64 *>(batch.data + batch.offset);
        batch.offset += d->d_reclen;
        return d->d_name;
    }

    void startListing(Level &level)
    {
        if (spare.empty()) {
            level.batch = std::make_unique<Batch>();
        } else {
            level.batch = std::move(spare.back());
            spare.pop_back();
        }
        level.batch->size = level.batch->offset = 0;
    }

    // Takes up the listing of level index, opened again, just past the entry named name (the
    // folder below it that the walk went into): what comes before it was met already, wiped or
    // kept, and is not tried twice; what was added meanwhile before it is not met and stays.
    // Where no entry bears that name any more, the listing ends there and whatever it still
    // holds is kept with the folder.
    void resumeListing(size_t index, const QByteArray &name)
    {
        Level &level = levels[index];
        if (level.batch)
            return; // held open all along: its listing is still under way
        for (const char *met = next(level); met && name != met; met = next(level)) {
        }
    }

    // Lists the current level and takes each entry in turn, going down into folders and back up
    // when a listing ends, until the top's listing ends or the stop test ends the walk.
    void run()
    {
        while (true) {
            const char *name = next(levels.back());
            if (!name) {
                if (levels.size() == 1)
                    return;
                up();
                continue;
            }
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            if (stop && stop()) {
                result.stopped = true;
                return;
            }
            entry(QByteArray(name));
            if (result.stopped)
                return;
        }
    }

    // One entry of the current level: wiped, entered, or left with the reason.
    void entry(const QByteArray &name)
    {
        const int dir = levels.back().fd;
        const Added added = append(name);
        struct stat st;
        bool mountRoot = false;
        if (!statusAt(dir, name.constData(), &st, &mountRoot)) {
            leave(errno == ENOENT ? tr("No such file or directory") : errnoText(errno));
        } else if (st.st_dev != device) {
            leave(tr("On another volume: not entered"));
        } else if (mountRoot) {
            leave(mountPointReason(st));
        } else if (!S_ISDIR(st.st_mode)) {
            wipe(dir, name, st);
        } else if (levels.size() > size_t(FolderWalk::MaxDepth)) {
            leave(tr("Folder kept: more than %1 levels deep, not entered").arg(FolderWalk::MaxDepth));
        } else {
            const int fd = openFolder(dir, name, st);
            if (fd >= 0) {
                push(name, st, fd, added);
                trim(levels.size() - 1);
                return;
            }
        }
        chop(added);
    }

    // The current level's listing has ended: back to the level above, the folder removed from it
    // when it is empty.
    void up()
    {
        const size_t parent = levels.size() - 2;
        const size_t lost = reopen(parent);
        if (lost != 0) {
            // A folder on the way was moved or replaced while the walk was below it: what is now
            // there was never entered, and the rest of that branch is not reached again.
            while (levels.size() > lost + 1)
                pop();
            leave(tr("Folder kept: it was moved or replaced while it was wiped"));
            pop();
            return;
        }
        removeLevel(levels[parent].fd, levels.back());
        pop();
    }

    // Makes sure level index is held open: the levels from the nearest one held down to it are
    // opened again a name at a time, each only if it is still the folder first entered there,
    // and the listing of the last one held is taken up where it was. 0 when it is; otherwise the
    // level that is no longer that folder (the levels above it are held).
    size_t reopen(size_t index)
    {
        size_t from = index;
        while (levels[from].fd < 0)
            --from; // the top is always held
        for (size_t k = from + 1; k <= index; ++k) {
            Level &level = levels[k];
            const int fd = ::openat(levels[k - 1].fd, level.name.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != level.device || st.st_ino != level.inode) {
                if (fd >= 0)
                    ::close(fd);
                resumeListing(k - 1, level.name);
                return k;
            }
            level.fd = fd;
            ++open;
            unlock(level);
            closedAbove = std::min(closedAbove, k);
            trim(k);
        }
        resumeListing(index, levels[index + 1].name);
        return 0;
    }

    // Removes the level's folder from the open folder dir, only while its name there still names
    // the folder that was walked (checked right before); otherwise it is kept and reported.
    bool removeLevel(int dir, Level &level)
    {
        switch (removeIfStill(dir, level.name, level.device, level.inode, AT_REMOVEDIR)) {
        case NameRemoval::Removed:
            level.unlocked = false; // gone: there is no lock to put back
            return true;
        case NameRemoval::Gone:
        case NameRemoval::Replaced:
            leave(tr("Folder kept: it was moved or replaced while it was wiped"));
            return false;
        case NameRemoval::Failed:
            leaveFolder(errno);
            return false;
        }
        return false;
    }

    // A locked folder would keep its entries and itself: its own flag is cleared on the folder
    // just opened and checked (the flags of its files are cleared by the engine as each is
    // opened), and put back on it when it is closed while it is still there.
    void unlock(Level &level)
    {
        clearLockedFlag(level.fd, &level.unlocked);
    }

    // Closes the highest levels held, the top excepted, until no more than MaxOpenFolders are
    // open; keep and the levels below it stay open.
    void trim(size_t keep)
    {
        size_t k = std::min(closedAbove, keep);
        for (; open > FolderWalk::MaxOpenFolders && k < keep; ++k)
            close(levels[k]);
        closedAbove = std::max(closedAbove, k);
    }

    // Closes the level, its lock put back when the walk cleared it; its batch is kept for the
    // next listing, so that batches are made for the levels held open at most, not for every
    // level met.
    void close(Level &level)
    {
        if (level.batch)
            spare.push_back(std::move(level.batch));
        if (level.fd < 0)
            return;
        if (level.unlocked) {
            platform::setLockedFlag(level.fd, true);
            level.unlocked = false;
        }
        ::close(level.fd);
        level.fd = -1;
        --open;
    }

    void pop()
    {
        close(levels.back());
        chop(levels.back().added);
        levels.pop_back();
    }

    // Opens the folder name of dir, found as st, no link followed; -1 (and it is left) when it
    // cannot be opened or is no longer that folder.
    int openFolder(int dir, const QByteArray &name, const struct stat &st)
    {
        const int fd = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            leave(tr("Folder kept: ") + errnoText(errno));
            return -1;
        }
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !sameItem(opened, st)) {
            ::close(fd);
            leave(tr("Folder kept: it changed while it was wiped"));
            return -1;
        }
        return fd;
    }

    // Hands the entry at the current path to the visitor; true when it is gone.
    bool wipe(int dir, const QByteArray &name, const struct stat &st)
    {
        QString reason;
        bool wiped = false;
        {
            FolderWalk::Entry e;
            e.folder = dir;
            e.name = name;
            e.hostPath = hostPath;
            e.path = shownPath;
            e.status = st;
            wiped = visit(e, &reason);
        }
        if (!wiped) {
            leave(reason.isEmpty() ? tr("Not wiped") : reason);
            return false;
        }
        if (existsAt(dir, name)) {
            leave(tr("Still present after the wipe"));
            return false;
        }
        return true;
    }

    QString mountPointReason(const struct stat &st) const
    {
        return S_ISDIR(st.st_mode) ? tr("A mount point: not entered") : tr("A mount point: not wiped");
    }

    void leaveFolder(int err)
    {
        leave(err == ENOTEMPTY || err == EEXIST ? tr("Folder kept: it still holds entries that were not wiped")
                                                : tr("Folder kept: ") + errnoText(err));
    }

    // Reports the entry at the current path as left. The list is bounded: once MaxReportBytes
    // are listed, an entry left is counted, not listed, so that what the walk holds does not grow
    // with the number of entries it keeps.
    void leave(const QString &reason)
    {
        const qsizetype bytes = qsizetype(sizeof(FolderWalk::Left)) + hostPath.size() + 2 * (shownPath.size() + reason.size());
        if (result.unlisted > 0 || (!result.left.isEmpty() && reported + bytes > FolderWalk::MaxReportBytes)) {
            ++result.unlisted;
            return;
        }
        // Copies of their own length: the texts of the walk's path may hold far more room.
        result.left.append({QString(shownPath.constData(), shownPath.size()),
                            QByteArray(hostPath.constData(), hostPath.size()), reason});
        reported += bytes;
    }

    // The path texts go down to name (shown as UTF-8, bytes that are not shown as U+FFFD).
    Added append(const QByteArray &name)
    {
        const qsizetype host = hostPath.size();
        const qsizetype shown = shownPath.size();
        if (!hostPath.endsWith('/'))
            hostPath += '/';
        hostPath += name;
        if (!shownPath.endsWith(QLatin1Char('/')))
            shownPath += QLatin1Char('/');
        shownPath += QString::fromUtf8(name);
        return {int(hostPath.size() - host), int(shownPath.size() - shown)};
    }

    void chop(const Added &added)
    {
        hostPath.chop(added.host);
        shownPath.chop(added.shown);
    }

    const FolderWalk::Visitor &visit;
    const FolderWalk::StopTest &stop;
    FolderWalk::Result &result;
    std::vector<Level> levels; // the top first
    std::vector<std::unique_ptr<Batch>> spare;
    int open = 0;              // levels held open
    size_t closedAbove = 1;    // the levels from the top's next one up to this one are closed
    dev_t device = 0;          // the top's: nothing on another is entered
    QByteArray hostPath;       // the entry being looked at
    QString shownPath;
    qsizetype reported = 0; // bytes of path text in the report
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
    bool gone = false;
    {
        Walker walker(visit, stop, result);
        gone = walker.top(parentFd, name, hostPath, shownPath, removeFolder);
    }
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
        target.volumeRoot = true;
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
    if (target.volumeRoot) {
        // Never wiped, by whatever spelling it was reached: what the whole disk or a volume holds.
        Result result;
        result.left.append({target.shownPath, target.hostPath, tr("A volume or the root of the disk: not wiped")});
        return result;
    }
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

QString FolderWalk::summary(const Result &result, Naming naming)
{
    if (naming == Naming::CountsOnly) {
        QStringList reasons;
        for (const auto &[reason, count] : reasonCounts(result))
            reasons << reason;
        if (result.stopped)
            reasons << tr("Stopped");
        const QString count = tr("%1 entries not wiped").arg(result.leftCount());
        return reasons.isEmpty() ? count : count + QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
    }
    if (result.left.isEmpty())
        return result.stopped ? tr("Stopped") : QString();
    QString text = result.left.first().path + QStringLiteral(": ") + result.left.first().reason;
    if (result.leftCount() > 1)
        text += tr(" (and %1 more not wiped)").arg(result.leftCount() - 1);
    return text;
}

QList<std::pair<QString, qsizetype>> FolderWalk::reasonCounts(const Result &result)
{
    QList<std::pair<QString, qsizetype>> counts;
    for (const Left &left : result.left) {
        const auto same = std::find_if(counts.begin(), counts.end(), [&](const auto &c) { return c.first == left.reason; });
        if (same != counts.end())
            ++same->second;
        else
            counts.append({left.reason, 1});
    }
    return counts;
}
