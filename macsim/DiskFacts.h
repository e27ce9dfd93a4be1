#pragma once

#include <QJsonObject>
#include <QString>

// The disk facts of the machine description as the disk-tool applets look them up.
namespace macsim {

struct DiskRef
{
    int mediumIndex = -1;       // index in "media"; -1 when the machine has no such disk
    QJsonObject medium;
    QJsonObject volume;         // the partition or whole-disk volume; empty for a bare disk
    int partitionIndex = -1;    // index in the medium's "partitions"; -1 otherwise
    bool whole() const { return partitionIndex < 0; }
};

// "disk1", "disk1s2", "/dev/disk1s2" or "/dev/rdisk1".
DiskRef findDisk(const QString &argument);
QString bsdNameOf(const QString &argument);

// Size texts as the disk tools print them: "500.1 GB" (powers of 1000), "500.0M" (of 1024).
QString decimalSize(qint64 bytes);
QString binarySize(qint64 bytes);

qint64 blockSizeOf(const QJsonObject &medium);
// True when any volume of the medium is mounted at mountPoint (any mount point when empty).
bool hasMountedVolume(const QJsonObject &medium, const QString &mountPoint = QString());
// The medium's backing file, when it is a regular file that the applets may write.
QString writableImage(const QJsonObject &medium);

} // namespace macsim
