/*
 * Replaces the installed application bundle with a verified new one and clears up after a
 * replacement that was cut short. InstallUpdateBundle moves from checks that write nothing, to a
 * copy in a private folder, to a single rename; a failure up to and including the rename leaves
 * the installed bundle as it was. FinishInterruptedUpdate finds leftovers by the prefix of the
 * private folder's name, so the name in both functions has to change together.
 */
#include "update/BundleInstaller.h"

#include "app/StartupPaths.h"
#include "update/BundleManifest.h"
#include "update/UpdateSettings.h"
#include "update/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QByteArray readKey(const QString &path)
{
    QFile file(path);
    const QByteArray p = path.toLocal8Bit();
    struct stat st;
    // One empty result stands for each failure: no such file, a link or other non-regular file,
    // more than 4096 bytes, or a failed open.
    if (::lstat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096
        || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void syncFolder(const QString &path)
{
    // Flushes the folder's own entries, not the contents of files in it. Failure is ignored, so
    // callers cannot rely on the flush having happened.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool (*UpdateInterruptedAfterSwap)() = nullptr;

QString InstalledOuterBundle()
{
    // For example, "/opt/NorquilWipe.app/Contents/Resources/" is cleaned of its last slash, passes
    // the test, and two steps up gives "/opt/NorquilWipe.app".
    if (!QDir::cleanPath(ResourcesDir).endsWith(QLatin1String("/Contents/Resources")))
        return QString();
    return QDir::cleanPath(ResourcesDir + QStringLiteral("/../.."));
}

bool InstallUpdateBundle(const QString &newBundle, const QString &installedOuterBundle,
                         const QString &installedVersion, const QString &offeredVersion, QString *error,
                         const std::atomic<bool> *cancel)
{
    const QString outer = QDir::cleanPath(installedOuterBundle);
    const QString parent = QFileInfo(outer).path();
    // Read from the installed bundle, not from newBundle; otherwise an update could vouch for
    // itself with a key of its own.
    const QByteArray key = readKey(outer + QStringLiteral("/Contents/Resources/UpdateKey.pem"));
    const auto manifest = ReadVerifiedManifest(newBundle, key, error);
    if (!manifest)
        return false;
    const QString version = QString::fromUtf8(manifest->version);
    if (version != offeredVersion)
        return refuse(error, QStringLiteral("The update holds version %1, not the version %2 that was offered.")
                                 .arg(version, offeredVersion));
    if (CompareVersions(version, installedVersion) == OfferedUpdate::None)
        return refuse(error, QStringLiteral("The update's version %1 is not newer than the installed version %2.")
                                 .arg(version, installedVersion));

    // mkdtemp writes the chosen name over the X characters in this buffer, which is why it is read
    // back afterwards. The folder lies in parent because a rename cannot cross file systems.
    QByteArray stageTemplate = (parent + QStringLiteral("/.NorquilWipe-update-XXXXXX")).toLocal8Bit();
    if (!::mkdtemp(stageTemplate.data()))
        return refuse(error, QStringLiteral("No room can be made for the update next to %1.").arg(outer));
    const QString stage = QString::fromLocal8Bit(stageTemplate);
    const QString staged = stage + QStringLiteral("/NorquilWipe.app");
    const QString target = parent + QStringLiteral("/NorquilWipe.app");
    if (!CopyVerifiedBundle(newBundle, staged, *manifest, error, cancel)) {
        RemoveTree(stage);
        return false;
    }
    syncFolder(staged);
    // The last look at cancel: a request that arrives later no longer stops the exchange.
    if (cancel && cancel->load()) {
        RemoveTree(stage);
        return refuse(error, QString::fromLatin1(UpdateCancelled));
    }

    // One atomic exchange: at every moment "NorquilWipe.app" is either the old bundle or the new
    // one, whenever the process is stopped. The old bundle ends in the private folder.
    struct stat st;
    // RENAME_EXCHANGE needs both names to exist. With no target, RENAME_NOREPLACE makes the call
    // fail if something has taken the name since this test, instead of overwriting it.
    const bool replacing = ::lstat(target.toLocal8Bit().constData(), &st) == 0;
    const int swapped = replacing ? ::renameat2(AT_FDCWD, staged.toLocal8Bit().constData(), AT_FDCWD,
                                                target.toLocal8Bit().constData(), RENAME_EXCHANGE)
                                  : ::renameat2(AT_FDCWD, staged.toLocal8Bit().constData(), AT_FDCWD,
                                                target.toLocal8Bit().constData(), RENAME_NOREPLACE);
    if (swapped != 0) {
        // Taken before RemoveTree, whose own system calls may change errno.
        const QString reason = QString::fromLocal8Bit(::strerror(errno));
        RemoveTree(stage);
        return refuse(error, QStringLiteral("The new bundle cannot be put in place: %1").arg(reason));
    }
    // Asks for the swap to reach the disk before the old bundle is deleted.
    syncFolder(parent);
    if (UpdateInterruptedAfterSwap && UpdateInterruptedAfterSwap())
        return true;
    // After an exchange the private folder holds the old bundle, so this deletes it; after a plain
    // move the folder is empty.
    RemoveTree(stage);
    return true;
}

void FinishInterruptedUpdate(const QString &installedOuterBundle)
{
    const QString parent = QFileInfo(QDir::cleanPath(installedOuterBundle)).path();
    const QStringList stages = QDir(parent).entryList({QStringLiteral(".NorquilWipe-update-*")},
                                                      QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : stages) {
        const QString stage = parent + QLatin1Char('/') + name;
        struct stat st;
        // The name alone is not enough: an entry must be a real folder owned by the effective
        // user, so a matching folder of another account stays.
        if (::lstat(stage.toLocal8Bit().constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            RemoveTree(stage);
    }
}
