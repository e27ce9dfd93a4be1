#pragma once

#include "disk/DiskRecords.h"
#include "platform/IORegistry.h"

#include <QObject>
#include <QString>

// The disk scan after the whole disks are listed: each block-storage disk's partition table is
// read, the volume names are collected from Disk Arbitration, the partitions are matched to their
// BSD names, mount points and file systems with the system's disk tools, and the volume names are
// put on the partitions. One instance lives on the scan thread for the duration of one scan.
class GetVol : public QObject
{
    Q_OBJECT

public:
    GetVol();

    // The driver: every stage below in order.
    void GetVolumes();

    void ScanPartitions(DriveItem *disk);
    void CollectVolumeNames();
    void ReadVolumeNames(platform::IOIterator &iterator, bool wait);
    void ResolvePartitionDevices();
    void ResolveMbrPartitions();
    void ParseFdiskListing(const QByteArray &devicePath);
    void ReadMbrMountPoints();
    // The disk that holds the volume mounted at "/" is the startup disk whatever the tools said:
    // one of its partition records carries isStartupVolume.
    void MarkStartupDisk();
    void ApplyVolumeNames();

    QString FindApmPartitionDevice(uint64_t startSector, const QByteArray &devicePath, bool isIpod);
    QString FindGptPartitionDevice(uint64_t startSector, const QByteArray &devicePath);
    QString QueryFileSystemName(const QString &bsdName);

    static QString CFStringToQString(const QVariant &string);
    // The string as Mac Roman text; empty when it holds a character that has none.
    static QByteArray CFStringToMacRomanCString(const QVariant &string);

signals:
    void OnLoadingFinish();

private:
    // The mount point that diskutil reports; *opened is false when its answer cannot be read.
    QString QueryMountPoint(const QString &bsdName, bool *opened);
};
