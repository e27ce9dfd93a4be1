#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// Disk Arbitration's description of a disk, answered from the machine description: the whole
// medium or the partition (or whole-disk volume) with the BSD name of the device path.
namespace platform {

extern const QString kDADiskDescriptionVolumeNameKey;  // present when the disk holds a named volume
extern const QString kDADiskDescriptionMediaNameKey;   // the medium's registry name
extern const QString kDADiskDescriptionMediaBSDNameKey;
extern const QString kDADiskDescriptionVolumePathKey;  // present when the volume is mounted

// The description of "/dev/diskN" or "/dev/diskNsM" (or the bare BSD name); false and an empty
// map for a disk the machine does not have.
bool DADiskCopyDescription(const QByteArray &devicePath, QVariantMap *description);

// The device mounted at a mount point ("/" gives "disk0s2"), from the machine's mount table;
// empty when nothing is mounted there.
QString MountedDeviceBsdName(const QString &mountPoint);

} // namespace platform
