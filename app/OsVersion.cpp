#include "app/OsVersion.h"

#include "disk/DiskRecords.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

QString OsProductVersion()
{
    const QString tempFile = QStringLiteral("/var/tmp/TempFile");
    platform::removeCaptureFile(tempFile);
    platform::runTool(QStringLiteral("/usr/bin/sw_vers"), {}, tempFile, platform::CaptureMode::Replace,
                      QStringLiteral("ProductVersion"), HostIsPowerPC != 0);

    // Read only if this call made it; the file stays until the next call makes it anew.
    const QStringList lines = platform::readCaptureLines(tempFile);
    const QString line = lines.value(0);
    const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    return parts.at(1).trimmed();
}
