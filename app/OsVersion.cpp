#include "app/OsVersion.h"

#include "disk/DiskRecords.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFile>

QString OsProductVersion()
{
    const QString tempFile = QStringLiteral("/var/tmp/TempFile");
    platform::removeCaptureFile(tempFile);
    platform::runTool(QStringLiteral("/usr/bin/sw_vers"), {}, tempFile, platform::CaptureMode::Replace,
                      QStringLiteral("ProductVersion"), HostIsPowerPC != 0);

    // The file stays; the next call removes it first.
    QFile file(platform::hostPath(tempFile));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString line = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n'));
    const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    return parts.at(1).trimmed();
}
