/*
 * Looks disks up in the machine's media list, in both directions: from a device path to a
 * description, and from a mount point to a BSD name. Each call reads the list again and keeps
 * nothing between calls. Whole media are compared before their own partitions, and the first
 * medium that matches ends the search.
 */
#include "platform/DiskArbitration.h"
#include "platform/Machine.h"

#include <QJsonArray>
#include <QJsonObject>

namespace platform {

const QString kDADiskDescriptionVolumeNameKey = QStringLiteral("DAVolumeName");
const QString kDADiskDescriptionMediaNameKey = QStringLiteral("DAMediaName");
const QString kDADiskDescriptionMediaBSDNameKey = QStringLiteral("DAMediaBSDName");
const QString kDADiskDescriptionVolumePathKey = QStringLiteral("DAVolumePath");

namespace {

QString bsdNameOf(const QByteArray &devicePath)
{
    // The raw-device prefix is tested first, since "/dev/" would match it too: "/dev/rdisk2" and
    // "/dev/disk2" both give "disk2", and a bare "disk2" passes unchanged.
    QByteArray name = devicePath;
    if (name.startsWith("/dev/r"))
        name = name.mid(6);
    else if (name.startsWith("/dev/"))
        name = name.mid(5);
    return QString::fromUtf8(name);
}

void addVolume(const QJsonObject &volume, QVariantMap *d)
{
    // An absent key reads as an empty string, so a medium without a "volume" object adds neither
    // key.
    const QString name = volume.value(QLatin1String("volumeName")).toString();
    if (!name.isEmpty())
        d->insert(kDADiskDescriptionVolumeNameKey, name);
    const QString mount = volume.value(QLatin1String("mountPoint")).toString();
    if (!mount.isEmpty())
        d->insert(kDADiskDescriptionVolumePathKey, mount);
}

} // namespace

bool DADiskCopyDescription(const QByteArray &devicePath, QVariantMap *description)
{
    QVariantMap d;
    const QString bsd = bsdNameOf(devicePath);
    bool found = false;
    for (const QJsonValue &value : Machine::media()) {
        const QJsonObject medium = value.toObject();
        // Without the test for an empty name, an empty path would match a medium that has no
        // "bsdName", because that reads as empty as well.
        if (!bsd.isEmpty() && medium.value(QLatin1String("bsdName")).toString() == bsd) {
            d.insert(kDADiskDescriptionMediaNameKey, medium.value(QLatin1String("name")).toString());
            addVolume(medium.value(QLatin1String("volume")).toObject(), &d);
            found = true;
            break;
        }
        for (const QJsonValue &p : medium.value(QLatin1String("partitions")).toArray()) {
            const QJsonObject part = p.toObject();
            if (bsd.isEmpty() || part.value(QLatin1String("bsdName")).toString() != bsd)
                continue;
            const QString name = part.value(QLatin1String("name")).toString();
            // An unnamed partition with index 2 is called "Untitled 2", the same name its registry
            // node gets.
            d.insert(kDADiskDescriptionMediaNameKey,
                     name.isEmpty() ? QStringLiteral("Untitled %1").arg(part.value(QLatin1String("index")).toInt()) : name);
            addVolume(part, &d);
            found = true;
        }
        if (found)
            break;
    }
    if (found)
        d.insert(kDADiskDescriptionMediaBSDNameKey, bsd);
    // Written on failure too, so the caller's earlier contents never survive; a null pointer just
    // asks whether the disk exists.
    if (description)
        *description = d;
    return found;
}

QString MountedDeviceBsdName(const QString &mountPoint)
{
    for (const QJsonValue &value : Machine::media()) {
        const QJsonObject medium = value.toObject();
        QJsonArray volumes = medium.value(QLatin1String("partitions")).toArray();
        // The array is a local copy, so a whole-disk volume can join the partitions for one common
        // search. Its BSD name is read from the volume object, not from the medium.
        if (medium.contains(QLatin1String("volume")))
            volumes.append(medium.value(QLatin1String("volume")));
        for (const QJsonValue &v : volumes) {
            const QJsonObject volume = v.toObject();
            if (volume.value(QLatin1String("mountPoint")).toString() == mountPoint)
                return volume.value(QLatin1String("bsdName")).toString();
        }
    }
    return {};
}

} // namespace platform
