#include "app/StartupPaths.h"

#include "platform/SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString ResourcesDir;
QString LinkPlistPath;
QString PreferencesPlistPath;
bool BootDiscMode = false;

void ComputeResourcePaths(const QString &executableDir)
{
    const QString dir = QDir::cleanPath(executableDir);
    if (dir.endsWith(QLatin1String(".app/Contents/MacOS"))) {
        QDir up(dir);
        for (int i = 0; i < 4; ++i)
            up.cdUp();
        // The step into Resources is not checked: without it the path stays four levels up.
        up.cd(QStringLiteral("Resources"));
        ResourcesDir = up.absolutePath();
    } else {
#ifdef NORQUIL_SOURCE_BUNDLE
        ResourcesDir = QStringLiteral(NORQUIL_SOURCE_BUNDLE);
#else
        ResourcesDir = dir;
#endif
    }
    LinkPlistPath = ResourcesDir + QStringLiteral("/NorquilWipeLink.plist");
    PreferencesPlistPath = ResourcesDir + QStringLiteral("/Preferences.plist");
}

void DetectBootDiscMode()
{
    for (const char *marker : {"/etc/rc.launchapp", "/etc/rc.install"}) {
        QFile file(platform::hostPath(QString::fromLatin1(marker)));
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            BootDiscMode = true;
            return;
        }
    }
}
