/*
 * Turns byte counts into text, sums folder contents and tells volume roots from ordinary items.
 * FolderSize opens the start folder and hands its descriptor to the recursive addFolder, which
 * looks names up relative to open folders; what cannot be read adds nothing and raises no error.
 * IsVolumeRoot asks the folder walk first, then matches the last component against
 * ListVolumeNames.
 */
#include "wiping/ItemSizes.h"

#include "engine/FolderWalk.h"
#include "platform/SystemRoot.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True for "..." and for an empty name as well as for "." and "..".
bool onlyDots(const char *name)
{
    for (; *name; ++name) {
        if (*name != '.')
            return false;
    }
    return true;
}

// Takes over dirFd: closedir closes it, or the explicit close when fdopendir fails. The running
// total goes down into each sub-folder and comes back increased.
qint64 addFolder(int dirFd, dev_t device, qint64 total, const std::function<void()> &eachEntry)
{
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return total;
    }
    while (const dirent *entry = ::readdir(dir)) {
        // Runs before any filtering, so "." and ".." and skipped entries trigger it too.
        if (eachEntry)
            eachEntry();
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device)
                continue;
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                total = addFolder(sub, device, total, eachEntry);
        } else if (S_ISREG(st.st_mode)) {
            // Counts the file's length, not its disk blocks; a file with two hard links in the
            // tree counts twice.
            total += st.st_size;
        }
    }
    ::closedir(dir);
    return total;
}

} // namespace

QString SizeText(qint64 bytes)
{
    double value;
    QString unit;
    if (bytes >= (qint64(1) << 30)) {
        value = double(bytes) / double(qint64(1) << 30);
        unit = QStringLiteral(" GB");
    } else if (bytes >= (qint64(1) << 20)) {
        value = double(bytes) / double(qint64(1) << 20);
        unit = QStringLiteral(" MB");
    } else {
        value = double(bytes) / 1024.0;
        unit = QStringLiteral(" KB");
    }
    QString text = QString::number(value, 'g', 8);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        // Keeps the point and two digits: 1300 bytes give "1.2695313", point is 1, end is 4, and
        // the result is "1.26 KB". Shorter text stays whole, as in "1.5 KB".
        qsizetype end = point + 3;
        // Keep an exponent, should one follow the digits.
        const qsizetype exponent = text.indexOf(QLatin1Char('e'));
        const QString tail = exponent >= 0 ? text.mid(exponent) : QString();
        text = text.left(std::min(end, exponent >= 0 ? exponent : text.size())) + tail;
    }
    return text + unit;
}

qint64 FolderSize(const QString &folder, qint64 total, const std::function<void()> &eachEntry)
{
    const QByteArray host = platform::hostPathBytes(folder.toUtf8());
    const int fd = ::open(host.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return total;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return total;
    }
    return addFolder(fd, st.st_dev, total, eachEntry);
}

QStringList ListVolumeNames(const QString &folder)
{
    QStringList names;
    const QByteArray host = platform::hostPathBytes(folder.toUtf8());
    DIR *dir = ::opendir(host.constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (onlyDots(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
            continue;
        names.append(QString::fromUtf8(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

bool IsVolumeRoot(const QString &path)
{
    // "/", "/Volumes", its entries and mount points: the walk's own verdict on what it opened,
    // the one that also keeps it from wiping them.
    if (FolderWalk::reach(path.toUtf8()).volumeRoot)
        return true;
    // A folder named as a mounted volume, by its last component alone.
    QString clean = path;
    // Without this, "/Users/Data/" would give an empty last component, and lstat would follow a
    // link written with a trailing slash. A lone "/" is kept.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    struct stat st;
    if (::lstat(platform::hostPathBytes(clean.toUtf8()).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    const QString name = clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
    return ListVolumeNames(QStringLiteral("/Volumes")).contains(name);
}
