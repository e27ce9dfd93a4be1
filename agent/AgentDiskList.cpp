#include "agent/AgentDiskList.h"
#include "disk/DiskRecords.h"
#include "disk/DiskScanLock.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"
#include "platform/Machine.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QWriteLocker>

#include <algorithm>
#include <cstring>
#include <vector>

namespace agent {

AgentDriveItemList DriveList;
MountedVolume *MountedVolumeList = nullptr;
uint32_t NextItemNumber = 1;
uint32_t SectorSize = 512;

namespace {

// Copies text into a fixed field, NUL-terminated, never cutting a UTF-8 character in two.
void setField(char *field, size_t size, const QByteArray &text)
{
    std::memset(field, 0, size);
    size_t n = std::min(size - 1, size_t(text.size()));
    while (n > 0 && n < size_t(text.size()) && (uchar(text.at(qsizetype(n))) & 0xC0) == 0x80)
        --n;
    std::memcpy(field, text.constData(), n);
}

void append(AgentDriveItem *item)
{
    if (DriveList.tail)
        DriveList.tail->next = item;
    else
        DriveList.head = item;
    DriveList.tail = item;
}

void freeMountedVolumes()
{
    while (MountedVolumeList) {
        MountedVolume *next = MountedVolumeList->next;
        delete MountedVolumeList;
        MountedVolumeList = next;
    }
}

// Whether the shared scan's partition record is one the agent keeps: a volume of an Apple map
// whose type is an HFS one (not a free area, FAT or NTFS entry), or any entry of a GUID table.
// Partitions of MBR disks get no record; they still took their numbers in the shared scan.
bool keptPartition(const DriveItem *item)
{
    if (item->scheme == 1)
        return !item->isFreeSpace && item->fsKind <= 1;
    return item->scheme == 2;
}

} // namespace

void FreeAgentDriveList()
{
    while (DriveList.head) {
        AgentDriveItem *next = DriveList.head->next;
        delete DriveList.head;
        DriveList.head = next;
    }
    DriveList.tail = nullptr;
    freeMountedVolumes();
}

void EnumerateWholeDisks()
{
    FreeAgentDriveList();
    NextItemNumber = 1;
    {
        // The very routine of the main application's scan numbers the media.
        QWriteLocker scanning(&DiskListLock());
        ::EnumerateWholeDisks();
    }
    for (const DriveItem *disk = DriveItemList.head; disk; disk = disk->next) {
        NextItemNumber = disk->itemNumber + 1;
        const size_t pathLength = strnlen(disk->devicePath, sizeof disk->devicePath);
        // Only block-storage disks with a BSD name, and raw paths up to /dev/rdisk99.
        if (disk->mediaKind != 1 || pathLength == 0 || pathLength > 12)
            continue;
        auto *item = new AgentDriveItem{};
        std::memcpy(item->devicePath, disk->devicePath, pathLength);
        item->mediaKind = 1;
        item->itemNumber = disk->itemNumber;
        item->parentNumber = 0;
        item->blockSize = disk->blockSize ? disk->blockSize : 512;
        std::memcpy(item->sizeText, disk->sizeText, sizeof item->sizeText);
        append(item);
    }
}

AgentDriveItem *FindPartitionRecord(uint32_t itemNumber)
{
    for (AgentDriveItem *item = DriveList.head; item; item = item->next)
        if (item->itemNumber == itemNumber && item->parentNumber != 0)
            return item;
    return nullptr;
}

GetVol::GetVol() = default;

void GetVol::GetVolumes()
{
    {
        // The partition tables are read, numbered and matched to their devices by the main
        // application's own scan, over the media that EnumerateWholeDisks listed.
        QWriteLocker scanning(&DiskListLock());
        ::GetVol shared;
        shared.GetVolumes();
        uint32_t last = 0;
        for (const DriveItem *item = DriveItemList.head; item; item = item->next)
            last = std::max(last, item->itemNumber);
        NextItemNumber = last + 1;
    }
    // The walk passes over the records it appends: they are partitions.
    for (AgentDriveItem *item = DriveList.head; item; item = item->next)
        if (item->mediaKind == 1)
            ScanPartitionMap(item);
    ListMountedVolumes();
    MatchVolumesToPartitions();
    CopyVolumeName();
}

void GetVol::ScanPartitionMap(AgentDriveItem *disk)
{
    SectorSize = disk->blockSize;
    uint32_t ordinal = 1;
    std::vector<AgentDriveItem *> made;
    for (const DriveItem *part = DriveItemList.head; part; part = part->next) {
        if (part->parentNumber != disk->itemNumber || !keptPartition(part))
            continue;
        auto *item = new AgentDriveItem{};
        std::memcpy(item->devicePath, disk->devicePath, sizeof item->devicePath);
        item->mediaKind = 0;
        item->startSector = part->startSector;
        item->sectorCount = part->sectorCount;
        // The volume header read decides: 1 for classic HFS, 0 for HFS+ and for everything else.
        item->fsKind = part->scheme == 1 && part->fsKind == 1 ? 1 : 0;
        item->volumeStart64 = part->volumeStart;
        item->volumeStart = uint32_t(std::min<uint64_t>(part->volumeStart, UINT32_MAX));
        item->partitionOrdinal = ordinal++;
        item->itemNumber = part->itemNumber;
        item->parentNumber = disk->itemNumber;
        item->blockSize = SectorSize;
        setField(item->volumeName, sizeof item->volumeName, DriveItemName(part).toUtf8());
        // An Apple-map entry whose volume header is not recognised shows no name.
        const bool recognised = part->scheme != 1 || part->fsName[0] != 0;
        if (recognised)
            std::memcpy(item->volumeLabel, item->volumeName, sizeof item->volumeLabel);
        std::memcpy(item->sizeText, part->sizeText, sizeof item->sizeText);
        std::memcpy(item->bsdName, part->bsdName, sizeof item->bsdName);
        item->isStartupVolume = part->isStartupVolume;
        made.push_back(item);
    }
    for (AgentDriveItem *item : made)
        append(item);
}

// The local mounted volumes, as the file manager's volume calls list them: one per mounted
// partition or whole-disk volume of the machine, in the machine's order.
void GetVol::ListMountedVolumes()
{
    freeMountedVolumes();
    MountedVolume *tail = nullptr;
    auto add = [&](const QJsonObject &volume) {
        const QString mountPoint = volume.value(QLatin1String("mountPoint")).toString();
        const QString bsd = volume.value(QLatin1String("bsdName")).toString();
        if (mountPoint.isEmpty() || bsd.isEmpty())
            return;
        auto *entry = new MountedVolume{};
        QByteArray device = "/dev/r" + bsd.toUtf8();
        if (device.count('s') == 2) {
            const qsizetype slice = device.lastIndexOf('s');
            entry->partitionNumber = device.mid(slice + 1).toUInt();
            device.truncate(slice);
        }
        setField(entry->devicePath, sizeof entry->devicePath, device);
        setField(entry->volumeName, sizeof entry->volumeName,
                 volume.value(QLatin1String("volumeName")).toString().toUtf8());
        if (tail)
            tail->next = entry;
        else
            MountedVolumeList = entry;
        tail = entry;
    };
    for (const QJsonValue &medium : platform::Machine::media()) {
        const QJsonObject object = medium.toObject();
        for (const QJsonValue &partition : object.value(QLatin1String("partitions")).toArray())
            add(partition.toObject());
        if (object.contains(QLatin1String("volume")))
            add(object.value(QLatin1String("volume")).toObject());
    }
}

void GetVol::MatchVolumesToPartitions()
{
    for (AgentDriveItem *disk = DriveList.head; disk; disk = disk->next) {
        if (disk->parentNumber != 0)
            continue;
        std::vector<uint32_t> numbers;
        for (MountedVolume *v = MountedVolumeList; v; v = v->next)
            if (std::memcmp(v->devicePath, disk->devicePath, sizeof v->devicePath) == 0)
                numbers.push_back(v->partitionNumber);
        size_t partitions = 0;
        for (AgentDriveItem *p = DriveList.head; p; p = p->next)
            if (p->parentNumber != 0 && std::memcmp(p->devicePath, disk->devicePath, sizeof p->devicePath) == 0)
                ++partitions;
        if (partitions != numbers.size())
            continue;
        std::sort(numbers.begin(), numbers.end());
        for (MountedVolume *v = MountedVolumeList; v; v = v->next) {
            if (std::memcmp(v->devicePath, disk->devicePath, sizeof v->devicePath) != 0)
                continue;
            const auto at = std::find(numbers.begin(), numbers.end(), v->partitionNumber);
            v->sliceOrder = uint32_t(at - numbers.begin()) + 1;
        }
    }
}

void GetVol::CopyVolumeName()
{
    for (AgentDriveItem *item = DriveList.head; item; item = item->next) {
        if (item->parentNumber == 0)
            continue;
        for (MountedVolume *v = MountedVolumeList; v; v = v->next) {
            if (std::memcmp(v->devicePath, item->devicePath, sizeof v->devicePath) != 0
                || v->sliceOrder != item->partitionOrdinal)
                continue;
            std::memcpy(item->volumeName, v->volumeName, sizeof item->volumeName);
            setField(item->volumeLabel, sizeof item->volumeLabel, QByteArray(v->volumeName) + ' ');
            break;
        }
    }
}

} // namespace agent
