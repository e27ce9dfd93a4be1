#include "update/BundleInstaller.h"

#include "update/BundleManifest.h"
#include "update/UpdateSettings.h"
#include "update/UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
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
    if (::lstat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 4096
        || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void syncFolder(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool InstallUpdateBundle(const QString &newBundle, const QString &installedOuterBundle,
                         const QString &installedVersion, const QString &offeredVersion, QString *error)
{
    const QString outer = QDir::cleanPath(installedOuterBundle);
    const QString parent = QFileInfo(outer).path();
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

    QByteArray stageTemplate = (parent + QStringLiteral("/.NorquilWipe-update-XXXXXX")).toLocal8Bit();
    if (!::mkdtemp(stageTemplate.data()))
        return refuse(error, QStringLiteral("No room can be made for the update next to %1.").arg(outer));
    const QString stage = QString::fromLocal8Bit(stageTemplate);
    const QString staged = stage + QStringLiteral("/NorquilWipe.app");
    const QString backup = stage + QStringLiteral("/previous");
    const QString target = parent + QStringLiteral("/NorquilWipe.app");
    if (!CopyVerifiedBundle(newBundle, staged, *manifest, error)) {
        RemoveTree(stage);
        return false;
    }
    syncFolder(staged);

    struct stat st;
    const bool replacing = ::lstat(target.toLocal8Bit().constData(), &st) == 0;
    if (replacing && ::rename(target.toLocal8Bit().constData(), backup.toLocal8Bit().constData()) != 0) {
        RemoveTree(stage);
        return refuse(error, QStringLiteral("The installed bundle cannot be moved aside: %1")
                                 .arg(QString::fromLocal8Bit(::strerror(errno))));
    }
    if (::rename(staged.toLocal8Bit().constData(), target.toLocal8Bit().constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(::strerror(errno));
        if (replacing)
            ::rename(backup.toLocal8Bit().constData(), target.toLocal8Bit().constData());
        RemoveTree(stage);
        return refuse(error, QStringLiteral("The new bundle cannot be put in place: %1").arg(reason));
    }
    syncFolder(parent);
    RemoveTree(stage);
    return true;
}
