/*
 * Rebuilds DriveItemList from the registry's whole media at the start of a scan. The removable
 * media are read first into a list of device paths, which the loop over the whole media then
 * consults to recognise an iPod. Each medium that is kept has been classified by a walk up its
 * ancestors, and is appended as one numbered record with its size, block size and name. The caller
 * must hold DiskListLock() for writing.
 */
#include "disk/WholeDisks.h"
#include "disk/ScanMessages.h"
#include "disk/SectorIO.h"
#include "disk/TextFields.h"
#include "platform/RawDevice.h"

#include <QByteArrayList>
#include <QDebug>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int matchMedia(const char *property, platform::IOIterator *iterator)
{
    platform::IOMatching matching = platform::IOServiceMatching("IOMedia");
    if (!matching.valid)
        return 5;
    matching.properties.insert(QString::fromLatin1(property), true);
    const int result = platform::IOServiceGetMatchingServices(matching, iterator);
    if (result != 0)
        qDebug("IOServiceGetMatchingServices returned 0x%08x\n", unsigned(result));
    return result;
}

// The block-size query of a raw device; "ioctl" and 2048 when it cannot be answered.
uint32_t queryBlockSize(const QByteArray &path)
{
    uint32_t blockSize = 0;
    const int fd = platform::openDevice(path, O_RDONLY);
    if (fd < 0 || !platform::deviceBlockSize(fd, path, &blockSize)) {
        std::perror("ioctl");
        blockSize = 2048;
    }
    if (fd >= 0)
        ::close(fd);
    return blockSize;
}

} // namespace

int MatchWholeMedia(platform::IOIterator *iterator)
{
    return matchMedia("Whole", iterator);
}

int MatchRemovableMedia(platform::IOIterator *iterator)
{
    return matchMedia("Removable", iterator);
}

uint32_t MediaKindOf(const platform::IORegistryEntry &object)
{
    // The walk starts at the medium itself, so a CD is found as IOCDMedia (2) before the drive
    // above it could answer 1.
    platform::IORegistryEntry current = object;
    while (!current.isNull()) {
        if (current.conformsTo("IOCDMedia"))
            return 2;
        if (current.conformsTo("IODVDMedia"))
            return 4;
        if (current.conformsTo("IOBlockStorageDevice"))
            return 1;
        platform::IORegistryEntry parent;
        if (current.parent(&parent) != platform::kIOReturnSuccess)
            return 0;
        current = parent;
    }
    return 0;
}

void EnumerateWholeDisks()
{
    // Pointers to the old records end here, and the numbering restarts with them.
    FreeDriveItemList();
    NextItemNumber = 1;

    platform::IOIterator whole, removable;
    MatchWholeMedia(&whole);
    MatchRemovableMedia(&removable);

    QByteArrayList removablePaths;
    for (platform::IORegistryEntry medium = removable.next(); !medium.isNull(); medium = removable.next()) {
        QVariantMap properties;
        if (!medium.properties(&properties))
            break;
        const QVariant bsd = properties.value(QStringLiteral("BSD Name"));
        if (MediaKindOf(medium) != 1 || !bsd.isValid())
            continue;
        removablePaths.append("/dev/r" + bsd.toString().toUtf8());
    }

    uint32_t blockSize = 512;
    for (platform::IORegistryEntry medium = whole.next(); !medium.isNull(); medium = whole.next()) {
        QVariantMap properties;
        const bool readable = medium.properties(&properties);
        const QString name = medium.name();
        const uint32_t kind = MediaKindOf(medium);
        if (kind == 4)
            continue;

        qint64 size = 0;
        // A medium without a readable size still gets its record, with size 0; a negative value is
        // raised to 0 before the unsigned cast.
        if (!readable || !properties.contains(QStringLiteral("Size")))
            PostSizeMissingMessage();
        else
            size = std::max<qint64>(0, properties.value(QStringLiteral("Size")).toLongLong());

        QByteArray path;
        const QVariant bsd = properties.value(QStringLiteral("BSD Name"));
        if (bsd.isValid()) {
            path = "/dev/r" + bsd.toString().toUtf8();
            blockSize = queryBlockSize(path);
        }

        auto *item = new DriveItem{};
        SetText8(item->devicePath, 32, path);
        item->sizeBytes = uint64_t(size);
        item->parentNumber = 0;
        item->itemNumber = NextItemNumber;
        item->mediaKind = kind;
        // A CD gets 2048-byte blocks, whatever the query gave.
        item->blockSize = kind == 2 ? 2048 : blockSize;
        SetText8(item->mediaName, sizeof item->mediaName, name.toUtf8());
        // Both must hold: the path is among the removable ones, and the stored name, after any cut
        // by SetText8(), is exactly this one.
        item->isIpod = removablePaths.contains(path) && qstrcmp(item->mediaName, "Apple iPod Media") == 0;
        // The size goes over in units of 512 bytes, whatever blockSize is: 1,000,000,000 bytes
        // give 1953125.
        FormatSizeText(uint64_t(size) / 512, item->sizeText, 512);
        // Bytes, not units, and without the terminating zero: "Disk" stores 4 units and gives 8.
        item->displayNameBytes = uint32_t(2 * SetText16(item->displayName, 128, QString::fromUtf8(item->mediaName)));
        AppendDriveItem(item);
        ++NextItemNumber;
    }
}
