/*
 * Runs diskutil info on a record's device and reads the answer from its Ejectable line.
 */
#include "disk/EjectableProbe.h"

#include "disk/DiskRecords.h"
#include "platform/ToolRunner.h"

#include <cstring>

bool IsEjectableItem(const DriveItem &item, const QString &captureFile)
{
    // "/dev/rdisk1s2" names the volume "/dev/disk1s2" for diskutil.
    const QString path = QString::fromLatin1(item.devicePath, qsizetype(strnlen(item.devicePath, sizeof item.devicePath)));
    platform::ToolCall call;
    call.program = QStringLiteral("/usr/sbin/diskutil");
    call.arguments = {QStringLiteral("info"), QStringLiteral("/dev/") + path.mid(6)};
    call.captureFile = captureFile;
    call.mergeStandardError = HostIsPowerPC != 0;
    for (QString line : platform::probeLines(call)) {
        if (!line.contains(QLatin1String("Ejectable:")))
            continue;
        line.remove(QLatin1String("Ejectable:"), Qt::CaseInsensitive);
        // The first line with the label decides: "   Ejectable: Yes" is cut and trimmed to "Yes",
        // and another value gives false.
        return line.trimmed() == QLatin1String("Yes");
    }
    // Reached when no line was captured or none has the label.
    return false;
}
