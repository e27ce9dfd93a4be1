/*
 * Completes the records of a disk scan: it looks up the BSD name of each partition record and,
 * with it, the mount point, file system, startup mark and volume name. GetVolumes drives the work
 * over the process-wide lists. Volume names come from Disk Arbitration, while start sectors are
 * matched against the output of pdisk, gpt or fdisk, depending on the partition scheme. The BSD
 * name is then the key that joins a record to its volume name. The methods share DriveItemList and
 * two capture files in /var/tmp, so they count on one scan running at a time.
 */
#include "disk/GetVolume.h"
#include "disk/PartitionScan.h"
#include "disk/TextFields.h"
#include "disk/ToolRows.h"
#include "platform/DiskArbitration.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <cstring>

namespace {

const QString InfoFile = QStringLiteral("/var/tmp/Info");
const QString TempFile = QStringLiteral("/var/tmp/TempFile");
const QString Diskutil = QStringLiteral("/usr/sbin/diskutil");
const QString Pdisk = QStringLiteral("/usr/sbin/pdisk");
const QString Gpt = QStringLiteral("/sbin/gpt");
const QString Fdisk = QStringLiteral("/usr/sbin/fdisk");

// A tool's answer through a temporary capture file, with the error output of unfiltered tools on
// big-endian hosts. A stale file that could not be removed (say, one planted immutable in the
// shared folder) counts as no answer at all.
platform::ToolCall captureCall(const QString &tool, const QStringList &arguments, const QString &file,
                               const QString &keepLinesContaining = QString())
{
    platform::ToolCall call;
    call.program = tool;
    call.arguments = arguments;
    call.captureFile = file;
    call.keepLinesContaining = keepLinesContaining;
    call.mergeStandardError = HostIsPowerPC && keepLinesContaining.isEmpty();
    return call;
}

QStringList captureLines(const QString &tool, const QStringList &arguments, const QString &file)
{
    return platform::probeLines(captureCall(tool, arguments, file));
}

// Leading blanks yield no empty first part, so the column numbers used by the parsers below count
// from the first visible field, starting at 0.
QStringList blankParts(const QString &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return line.split(blanks, Qt::SkipEmptyParts);
}

// The BSD name of the Apple-map entry that starts at startSector in `pdisk -dump` lines
// ("   2:  Apple_HFS Untitled   1023936 @ 64   (500.0M)"): only the base column, the number
// after "@", is held against the start, never the length or a name that holds digits.
QString ApmDeviceFromDump(const QStringList &lines, uint64_t startSector, const QString &disk)
{
    for (const QString &line : lines) {
        const QStringList parts = blankParts(line);
        // In the sample line "@" is part 4 and the base, 64, is part 5. For a start of 64 on disk0
        // the result is "disk0s2". The bounds test below covers a line that ends with "@".
        const qsizetype at = parts.indexOf(QStringLiteral("@"));
        const QString index = ToolRowNumber(line);
        if (index.isEmpty() || at < 0 || at + 1 >= parts.size())
            continue;
        bool number = false;
        const uint64_t base = parts[at + 1].toULongLong(&number);
        if (number && base == startSector)
            return disk + QLatin1Char('s') + index;
    }
    return {};
}

// Whole disks carry parent number 0, and free areas have no device of their own, so neither is
// looked up by BSD name.
bool isPartitionRecord(const DriveItem *item)
{
    return item->parentNumber != 0 && !item->isFreeSpace;
}

void setFsName(DriveItem *item, const QString &name)
{
    SetText8(item->fsName, sizeof item->fsName, name.toUtf8());
}

} // namespace

GetVol::GetVol()
{
    int architecture = 0;
    // A failed query or another value leaves HostIsPowerPC as it was, which is 0 at start-up.
    if (platform::Machine::gestalt("sysa", &architecture)) {
        if (architecture == 1 || architecture == 2)
            HostIsPowerPC = 1;
        else if (architecture == 10)
            HostIsPowerPC = 0;
    }
}

// The order matters. ResolvePartitionDevices assigns isStartupVolume afresh for the records it can
// name, so MarkStartupDisk has to follow it or its mark could be cleared, and it also compares the
// BSD names found there. ApplyVolumeNames needs both the collected names and the resolved BSD
// names, and it announces the end of loading.
void GetVol::GetVolumes()
{
    for (DriveItem *item = DriveItemList.head; item; item = item->next)
        if (item->mediaKind == 1)
            ScanPartitions(item);
    CollectVolumeNames();
    ResolvePartitionDevices();
    MarkStartupDisk();
    ApplyVolumeNames();
}

// The leading "::" selects the free function of the same name; without it the method would call
// itself without end.
void GetVol::ScanPartitions(DriveItem *disk)
{
    ::ScanPartitions(disk);
}

void GetVol::CollectVolumeNames()
{
    platform::IOIterator iterator;
    const platform::IOMatching matching = platform::IOServiceMatching("IOMedia");
    if (!matching.valid || platform::IOServiceGetMatchingServices(matching, &iterator) != platform::kIOReturnSuccess)
        return;
    // Freed only once the registry search has succeeded; ReadVolumeNames appends, so names of an
    // earlier scan would otherwise stay in front and be matched first.
    FreeVolumeNameList();
    ReadVolumeNames(iterator, true);
}

void GetVol::ReadVolumeNames(platform::IOIterator &iterator, bool wait)
{
    platform::IOKitWaitQuiet(wait ? 10000 : 1000);
    // The tail is the address of the link to fill, be it the list head or the last record's next,
    // so an empty list needs no case of its own.
    VolumeNameEntry **tail = &VolumeNameList;
    while (*tail)
        tail = &(*tail)->next;
    for (platform::IORegistryEntry media = iterator.next(); !media.isNull(); media = iterator.next()) {
        QVariantMap properties;
        if (!media.properties(&properties))
            continue;
        const QVariant bsdValue = properties.value(QStringLiteral("BSD Name"));
        if (bsdValue.typeId() != QMetaType::QString)
            continue;
        const QByteArray bsd = CFStringToMacRomanCString(bsdValue);
        QVariantMap description;
        platform::DADiskCopyDescription("/dev/" + bsd, &description);
        const QVariant volume = description.value(platform::kDADiskDescriptionVolumeNameKey);
        const QString volumeName = volume.typeId() == QMetaType::QString ? volume.toString() : QString();
        const QVariant mediaName = description.value(platform::kDADiskDescriptionMediaNameKey);
        // The length test drops names such as "disk0", with five characters, and lets "disk0s2"
        // pass. It also drops the empty result of a name that could not be converted. A medium
        // without a volume name still gets an entry, with an empty name.
        if (mediaName.typeId() != QMetaType::QString || bsd.size() <= 5)
            continue;
        auto *entry = new VolumeNameEntry{};
        SetText8(entry->bsdName, sizeof entry->bsdName, bsd);
        // The count of UTF-16 units is doubled to give bytes, so 4 units are recorded as 8.
        entry->volumeNameBytes = uint32_t(2 * SetText16(entry->volumeName, 128, volumeName));
        *tail = entry;
        tail = &entry->next;
    }
}

// The flag tells the two empty results apart: false means that diskutil gave no answer, true with
// an empty string means that no mount point was named. A line "   Mount Point:   /" comes back as
// "/", which the callers take as the sign of the startup volume.
QString GetVol::QueryMountPoint(const QString &bsdName, bool *opened)
{
    QByteArray text;
    *opened = platform::probeText(captureCall(Diskutil, {QStringLiteral("info"), bsdName}, InfoFile, QStringLiteral("Mount Point")),
                                  &text);
    if (!*opened)
        return {};
    return QString::fromUtf8(text).remove(QStringLiteral("Mount Point:"), Qt::CaseInsensitive).trimmed();
}

QString GetVol::QueryFileSystemName(const QString &bsdName)
{
    QByteArray text;
    const bool read = platform::probeText(
        captureCall(Diskutil, {QStringLiteral("info"), bsdName}, InfoFile, QStringLiteral("File System:")), &text);
    if (!read)
        return {};
    const QString result = QString::fromUtf8(text).remove(QStringLiteral("File System:"), Qt::CaseInsensitive).trimmed();
    // Longer forms such as "Journaled HFS+" are reduced to the plain name, which is the form the
    // records use and fits the 16 bytes of fsName.
    return result.contains(QLatin1String("HFS+")) ? QStringLiteral("HFS+") : result;
}

// Handles Apple-map and GUID records one by one. An MBR record passes through with an empty name
// and is skipped here, because fdisk lists a whole disk at once; ResolveMbrPartitions names those
// records at the end.
void GetVol::ResolvePartitionDevices()
{
    for (DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (!isPartitionRecord(item))
            continue;
        QString name;
        // A classic HFS volume starts at its first allocation block and an embedded HFS+ volume
        // inside its wrapper; the listing knows the partition, whose start volumeStart keeps
        // (FAT and NTFS entries keep it in startSector, with volumeStart 0).
        const uint64_t partitionStart = item->volumeStart ? item->volumeStart : item->startSector;
        if (item->scheme == 1)
            name = FindApmPartitionDevice(partitionStart, QByteArray(item->devicePath), item->isIpod);
        else if (item->scheme == 2)
            name = FindGptPartitionDevice(item->startSector, QByteArray(item->devicePath));
        SetText8(item->bsdName, sizeof item->bsdName, name.toUtf8());
        if (name.isEmpty())
            continue;
        bool opened = false;
        // No answer also gives an empty mount point, so the mark becomes 0 in that case.
        item->isStartupVolume = QueryMountPoint(name, &opened) == QLatin1String("/") ? 1 : 0;
        // A file system already recorded is kept, which also saves a second diskutil run.
        if (item->fsName[0] == 0)
            setFsName(item, QueryFileSystemName(name));
    }
    ResolveMbrPartitions();
}

// An iPod is read through the buffered device: removing the "r" turns "/dev/rdisk2" into
// "/dev/disk2". The disk name therefore begins at offset 5 instead of 6, and both ways yield
// "disk2" for the partition name.
QString GetVol::FindApmPartitionDevice(uint64_t startSector, const QByteArray &devicePath, bool isIpod)
{
    QByteArray path = devicePath;
    if (isIpod)
        path.replace('r', QByteArray());
    const QStringList lines = captureLines(Pdisk, {QString::fromUtf8(path), QStringLiteral("-dump")}, TempFile);
    const QString disk = QString::fromUtf8(path.mid(isIpod ? 5 : 6));
    return ApmDeviceFromDump(lines, startSector, disk);
}

// Works in two steps: gpt translates the start sector into a partition index, then diskutil's list
// translates the index into a BSD name. An empty result means that one of the two found no
// matching row.
QString GetVol::FindGptPartitionDevice(uint64_t startSector, const QByteArray &devicePath)
{
    const QString disk = QString::fromUtf8(devicePath.mid(6));
    const QStringList lines = captureLines(Gpt, {QStringLiteral("-r"), QStringLiteral("show"), disk}, TempFile);
    // The entry whose start column holds the start: its index column numbers the partition, as
    // diskutil numbers it in its list. The order of the entries on the disk does not matter.
    QString index;
    for (const QString &line : lines) {
        const QStringList parts = blankParts(line);
        bool number = false;
        // A first column that is no number converts to 0 and would match a start of 0, so the
        // conversion flag is tested as well. In a row "409640 1000 2 GPT part ..." the start is
        // part 0 and the index is part 2.
        if (parts.size() < 4 || parts.first().toULongLong(&number) != startSector || !number
            || !line.contains(QLatin1String("GPT part")))
            continue;
        bool indexed = false;
        parts[2].toUInt(&indexed);
        if (indexed)
            index = parts[2];
        break;
    }
    if (index.isEmpty())
        return {};

    const QStringList listed = captureLines(Diskutil, {QStringLiteral("list"), disk}, TempFile);
    for (const QString &line : listed) {
        const QStringList parts = blankParts(line);
        // The row number alone is not enough: the last column must also begin with the disk name
        // and an "s", as "disk1s2" does for disk1, so a row that names the disk itself is refused.
        if (parts.size() >= 3 && ToolRowNumber(line) == index && parts.last().startsWith(disk + QLatin1Char('s')))
            return parts.last();
    }
    return {};
}

// Builds one lookup entry per MBR record, has fdisk's listing fill in the BSD names, then copies
// them back to the records. MbrStartList must be complete before the first listing is parsed,
// since parsing only fills entries that exist.
void GetVol::ResolveMbrPartitions()
{
    FreeMbrStartList();
    MbrStartEntry **tail = &MbrStartList;
    QList<QByteArray> devices;
    for (DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (!isPartitionRecord(item) || item->scheme != 3)
            continue;
        auto *entry = new MbrStartEntry{};
        entry->startSector = item->startSector;
        // Copies the full array, so devicePath must keep the same size in both structs.
        std::memcpy(entry->devicePath, item->devicePath, sizeof entry->devicePath);
        *tail = entry;
        tail = &entry->next;
        // Partitions of one disk share its device path; listing it once spares a further fdisk run
        // for each of them.
        if (!devices.contains(QByteArray(item->devicePath)))
            devices.append(QByteArray(item->devicePath));
    }
    if (devices.isEmpty())
        return;
    for (const QByteArray &device : devices)
        ParseFdiskListing(device);
    ReadMbrMountPoints();
}

void GetVol::ParseFdiskListing(const QByteArray &devicePath)
{
    const QStringList lines = captureLines(Fdisk, {QString::fromUtf8(devicePath)}, TempFile);
    const QString disk = QString::fromUtf8(devicePath.mid(6));
    unsigned counter = 0;
    bool afterExtended = false;
    for (qsizetype i = 5; i < lines.size(); ++i) {
        const QStringList parts = blankParts(lines[i]);
        if (parts.size() <= 10)
            continue;
        // The bracket before the start may stand alone or touch the number. "[ 63" puts 63 in part
        // 10, while "[63" is part 9 with its first character cut off. The type text shifts by one
        // part in the same way, hence the tests at 12 and 13 below.
        const uint64_t start = parts[9] == QLatin1String("[") ? parts[10].toULongLong()
                                                              : parts[9].mid(1).toULongLong();
        const QString number = ToolRowNumber(lines[i]);
        if (number.isEmpty())
            continue;
        auto reads = [&](int a, const char *first, const char *second) {
            return parts.size() > a + 1 && parts[a].compare(QLatin1String(first), Qt::CaseInsensitive) == 0
                && parts[a + 1].compare(QLatin1String(second), Qt::CaseInsensitive) == 0;
        };
        const bool extended = reads(12, "Extended", "DOS") || reads(13, "Extended", "DOS");
        // Only the first extended entry sets the counter, and it gets no name itself. With entry
        // number 4, the next matched rows become s5, s6 and so on; rows before it keep the number
        // that fdisk prints.
        if (extended && !afterExtended) {
            counter = number.toUInt();
            afterExtended = true;
            continue;
        }
        MbrStartEntry *match = nullptr;
        // The device is compared too, because partitions on two disks can begin at the same
        // sector.
        for (MbrStartEntry *e = MbrStartList; e && !match; e = e->next)
            if (e->startSector == start && devicePath == QByteArray(e->devicePath))
                match = e;
        // This test comes before the name is built, so a row without a record does not advance the
        // counter.
        if (!match)
            continue;
        const QString name = afterExtended ? disk + QLatin1Char('s') + QString::number(++counter)
                                           : disk + QLatin1Char('s') + number;
        SetText8(match->bsdName, sizeof match->bsdName, name.toUtf8());
    }
}

void GetVol::ReadMbrMountPoints()
{
    for (DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (!isPartitionRecord(item) || item->scheme != 3)
            continue;
        QByteArray bsd;
        // A start of 0 means the volume begins with the disk itself, so the record takes the
        // disk's own name: "/dev/rdisk2" gives "disk2". Other records take the name that
        // ParseFdiskListing stored, which is empty if no row matched.
        if (item->startSector != 0) {
            MbrStartEntry *match = nullptr;
            for (MbrStartEntry *e = MbrStartList; e && !match; e = e->next)
                if (e->startSector == item->startSector && qstrcmp(e->devicePath, item->devicePath) == 0)
                    match = e;
            if (!match)
                continue;
            bsd = QByteArray(match->bsdName);
        } else {
            bsd = QByteArray(item->devicePath).mid(6);
        }
        SetText8(item->bsdName, sizeof item->bsdName, bsd);
        std::fputs(item->bsdName, stdout);
        std::fflush(stdout);
        if (bsd.isEmpty())
            continue;
        bool opened = false;
        const QString mountPoint = QueryMountPoint(QString::fromUtf8(item->bsdName), &opened);
        if (!opened)
            return;
        item->isStartupVolume = mountPoint == QLatin1String("/") ? 1 : 0;
        if (item->fsName[0] == 0)
            setFsName(item, QueryFileSystemName(QString::fromUtf8(item->bsdName)));
    }
}

// Finds the mounted root through the I/O Registry and marks one record of its disk. It only sets
// the mark and clears none, and it changes nothing if the root, its medium or its disk record
// cannot be found.
void GetVol::MarkStartupDisk()
{
    const QString root = platform::MountedDeviceBsdName(QStringLiteral("/"));
    if (root.isEmpty())
        return;
    platform::IOIterator found;
    if (platform::IOServiceGetMatchingServices(platform::IOBSDNameMatching(root.toUtf8()), &found) != 0)
        return;
    const platform::IORegistryEntry volume = found.next();
    if (volume.isNull())
        return;
    QString wholeName = root;
    qint64 base = 0;
    // A root that is a whole medium is its own disk and starts at 0; otherwise the parent entry
    // names the disk and "Base" gives the offset in it.
    if (!volume.property(QStringLiteral("Whole")).toBool()) {
        platform::IORegistryEntry parent;
        if (volume.parent(&parent) != platform::kIOReturnSuccess || parent.isNull())
            return;
        wholeName = parent.property(QStringLiteral("BSD Name")).toString();
        base = volume.property(QStringLiteral("Base")).toLongLong();
    }
    const QByteArray diskPath = "/dev/r" + wholeName.toUtf8();
    const DriveItem *disk = nullptr;
    for (DriveItem *item = DriveItemList.head; item && !disk; item = item->next)
        if (item->parentNumber == 0 && diskPath == item->devicePath)
            disk = item;
    // The block size is the divisor below, so a zero has to stop here.
    if (!disk || disk->blockSize == 0)
        return;
    // Base counts bytes and the records count sectors: 209735680 with 512-byte blocks is sector
    // 409640.
    const uint64_t baseSector = uint64_t(base) / disk->blockSize;
    DriveItem *byName = nullptr, *byStart = nullptr, *first = nullptr;
    for (DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (item->parentNumber != disk->itemNumber || item->isFreeSpace)
            continue;
        if (!first)
            first = item;
        if (!byName && root == QLatin1String(item->bsdName))
            byName = item;
        // Either field may hold the partition's start, because startSector of an HFS record can
        // lie inside its partition, where volumeStart keeps the beginning.
        if (!byStart && (item->startSector == baseSector || item->volumeStart == baseSector))
            byStart = item;
    }
    // An equal BSD name is the surest match, then an equal start; failing both, the disk's first
    // partition is marked.
    if (DriveItem *startup = byName ? byName : byStart ? byStart : first)
        startup->isStartupVolume = 1;
}

void GetVol::ApplyVolumeNames()
{
    for (DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (!isPartitionRecord(item))
            continue;
        for (VolumeNameEntry *entry = VolumeNameList; entry; entry = entry->next) {
            if (qstrcmp(entry->bsdName, item->bsdName) != 0)
                continue;
            // An empty name leaves the display name from the partition table in place. The copy
            // below takes the full array, so both name fields must stay 128 units long.
            if (entry->volumeName[0] != 0) {
                std::memcpy(item->displayName, entry->volumeName, sizeof item->displayName);
                item->displayNameBytes = entry->volumeNameBytes;
            }
            break;
        }
    }
    // Emitted last, so that a directly connected slot finds the names and marks already in the
    // list.
    emit OnLoadingFinish();
}

QString GetVol::CFStringToQString(const QVariant &string)
{
    return string.typeId() == QMetaType::QString ? string.toString() : QString();
}

QByteArray GetVol::CFStringToMacRomanCString(const QVariant &string)
{
    // Mac Roman agrees with ASCII below 128; BSD names never leave that range.
    const QString text = CFStringToQString(string);
    // One character outside ASCII empties the whole result, and ReadVolumeNames then skips that
    // medium by its length test.
    for (QChar c : text)
        if (c.unicode() >= 128)
            return {};
    return text.toLatin1();
}
