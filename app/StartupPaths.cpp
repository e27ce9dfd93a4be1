/*
 * Finds the shared Resources folder from the executable's folder, derives the two plist paths from
 * it and notes whether a boot-disc marker can be opened. The results are kept in globals, so
 * ComputeResourcePaths has to run before ResourcesUrl, which builds on the stored folder.
 */
#include "app/StartupPaths.h"

#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ResourcesDir;
QString LinkPlistPath;
QString PreferencesPlistPath;
bool BootDiscMode = false;

QString BundleResourcesDir(const QString &executableDir, int levels)
{
    const QString dir = QDir::cleanPath(executableDir);
    if (!dir.endsWith(QLatin1String(".app/Contents/MacOS")))
        return QString();
    QDir up(dir);
    // With 4 levels, /A.app/Contents/X/B.app/Contents/MacOS climbs to /A.app/Contents.
    for (int i = 0; i < levels; ++i) {
        if (!up.cdUp())
            return QString();
    }
    const QString contents = up.absolutePath();
    const QString resources = contents + QStringLiteral("/Resources");
    const QFileInfo info(resources);
    // The climb has to end in a bundle's Contents folder, and a Resources that is a symbolic link
    // is refused.
    if (!contents.endsWith(QLatin1String(".app/Contents")) || !info.isDir() || info.isSymLink())
        return QString();
    return resources;
}

void ComputeResourcePaths(const QString &executableDir)
{
    const QString dir = QDir::cleanPath(executableDir);
    ResourcesDir = BundleResourcesDir(dir, 4);
    if (ResourcesDir.isEmpty() && dir.endsWith(QLatin1String(".app/Contents/MacOS"))) {
        // Not found as installed: without a Resources folder the path stays four levels up.
        QDir up(dir);
        for (int i = 0; i < 4; ++i)
            up.cdUp();
        // A failed cd leaves the QDir where it was.
        up.cd(QStringLiteral("Resources"));
        ResourcesDir = up.absolutePath();
    } else if (ResourcesDir.isEmpty()) {
#ifdef NORQUIL_SOURCE_BUNDLE
        ResourcesDir = QStringLiteral(NORQUIL_SOURCE_BUNDLE);
#else
        ResourcesDir = dir;
#endif
    }
    // Both paths build on ResourcesDir, so they are set after every branch has settled it.
    LinkPlistPath = ResourcesDir + QStringLiteral("/NorquilWipeLink.plist");
    PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
}

QString ResourcesUrl(const QString &relative)
{
    return QStringLiteral("file://") + platform::macPath(ResourcesDir) + relative;
}

bool BootDiscMarked()
{
    for (const char *marker : {"/etc/rc.launchapp", "/etc/rc.install"}) {
        QFile file(platform::hostPath(QString::fromLatin1(marker)));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            return true;
    }
    return false;
}

void DetectBootDiscMode()
{
    // The flag is only ever raised here; finding no marker leaves it as it was.
    if (BootDiscMarked())
        BootDiscMode = true;
}
