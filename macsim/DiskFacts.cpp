/*
 * Looks up disks in the machine description's media list and turns its numbers into text. findDisk
 * strips the device prefix with bsdNameOf, then compares the bare name with each medium and its
 * partitions, and returns copies of what it found. The remaining functions work on a medium or a
 * byte count handed to them and change nothing.
 */
#include "macsim/DiskFacts.h"
#include "platform/Machine.h"

#include <QFileInfo>
#include <QJsonArray>

namespace macsim {

QString bsdNameOf(const QString &argument)
{
    // Tested before the plain "/dev/", which would match too and leave the 'r' on: "/dev/rdisk1"
    // gives "disk1".
    if (argument.startsWith(QLatin1String("/dev/r")))
        return argument.mid(6);
    if (argument.startsWith(QLatin1String("/dev/")))
        return argument.mid(5);
    return argument;
}

DiskRef findDisk(const QString &argument)
{
    DiskRef ref;
    const QString bsd = bsdNameOf(argument);
    if (bsd.isEmpty())
        return ref;
    const QJsonArray media = platform::Machine::media();
    for (int i = 0; i < media.size(); ++i) {
        const QJsonObject medium = media.at(i).toObject();
        if (medium.value(QLatin1String("bsdName")).toString() == bsd) {
            ref.mediumIndex = i;
            ref.medium = medium;
            ref.volume = medium.value(QLatin1String("volume")).toObject();
            return ref;
        }
        const QJsonArray parts = medium.value(QLatin1String("partitions")).toArray();
        for (int p = 0; p < parts.size(); ++p) {
            if (parts.at(p).toObject().value(QLatin1String("bsdName")).toString() == bsd) {
                ref.mediumIndex = i;
                ref.medium = medium;
                ref.volume = parts.at(p).toObject();
                ref.partitionIndex = p;
                return ref;
            }
        }
    }
    return ref;
}

namespace {
QString scaled(qint64 bytes, double base, const char *const *units, const char *format)
{
    double value = double(bytes);
    int unit = 0;
    // The null entry after the last unit stops the loop, so huge sizes stay in the largest unit.
    // 500107862016 is divided by 1000 three times and prints as "500.1 GB".
    while (value >= base && units[unit + 1]) {
        value /= base;
        ++unit;
    }
    return QString::asprintf(format, value, units[unit]);
}
} // namespace

QString decimalSize(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", nullptr};
    if (bytes < 1000)
        return QStringLiteral("%1 B").arg(bytes);
    return scaled(bytes, 1000.0, units, "%.1f %s");
}

QString binarySize(qint64 bytes)
{
    static const char *const units[] = {"", "K", "M", "G", "T", nullptr};
    return scaled(bytes, 1024.0, units, "%.1f%s");
}

qint64 blockSizeOf(const QJsonObject &medium)
{
    const qint64 size = medium.value(QLatin1String("blockSize")).toInteger(512);
    // A missing, zero or negative block size counts as 512, so callers can multiply by the result.
    return size > 0 ? size : 512;
}

bool hasMountedVolume(const QJsonObject &medium, const QString &mountPoint)
{
    QJsonArray volumes = medium.value(QLatin1String("partitions")).toArray();
    // The whole-disk volume joins the partitions, so one loop tests both kinds.
    if (medium.contains(QLatin1String("volume")))
        volumes.append(medium.value(QLatin1String("volume")));
    for (const QJsonValue &v : volumes) {
        const QString mount = v.toObject().value(QLatin1String("mountPoint")).toString();
        if (!mount.isEmpty() && (mountPoint.isEmpty() || mount == mountPoint))
            return true;
    }
    return false;
}

QString writableImage(const QJsonObject &medium)
{
    if (medium.value(QLatin1String("blockDevice")).toBool())
        return {};
    const QString file = platform::Machine::backingFile(medium);
    const QFileInfo info(file);
    // Empty for a block device, a symbolic link or a missing file.
    return !file.isEmpty() && info.isFile() && !info.isSymLink() ? file : QString();
}

} // namespace macsim
