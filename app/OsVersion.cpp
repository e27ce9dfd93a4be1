/*
 * Runs sw_vers through the tool runner, keeps the "ProductVersion" line and returns what follows
 * its first colon, trimmed.
 */
#include "app/OsVersion.h"

#include "disk/DiskRecords.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

QString OsProductVersion()
{
    platform::ToolCall call;
    call.program = QStringLiteral("/usr/bin/sw_vers");
    call.captureFile = QStringLiteral("/var/tmp/TempFile");
    call.keepLinesContaining = QStringLiteral("ProductVersion");
    call.mergeStandardError = HostIsPowerPC != 0;
    // The file stays until the next call makes it anew.
    const QStringList lines = platform::probeLines(call, nullptr, platform::ProbeFile::Kept);
    const QString line = lines.value(0);
    const QStringList parts = line.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // "ProductVersion: 10.6.8" gives two parts; no output gives an empty line, no parts and so
    // empty text.
    if (parts.size() < 2)
        return QString();
    return parts.at(1).trimmed();
}
