/*
 * Turns the partition tables of whole disks into DriveItem records at the end of the shared list.
 * ScanPartitions tries an Apple map first, then looks for the 55 AA signature in sector 0 and goes
 * on to a GUID table, an MBR walk or a FAT volume without a table. The Apple path builds its
 * records directly, while the others fill MbrPartitionList, which convertTableEntries turns into
 * records and frees. SectorSize, the walk variables and that list are global and set up for one
 * disk at a time, so two scans must not overlap. BuildDiskList has to list the whole disks before
 * their tables can be read.
 */
#include "disk/PartitionScan.h"
#include "disk/SectorIO.h"
#include "disk/TextFields.h"
#include "disk/WholeDisks.h"
#include "platform/RawDevice.h"

#include <QByteArray>

#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

uint8_t MbrWalkDepth = 0;
uint64_t ExtendedBase = 0;
uint64_t EbrBase = 0;

namespace {

// Sectors visited by the current MBR walk, and the disk's length in sectors (0: unknown).
std::set<uint64_t> walkVisited;
// Zero switches off the end-of-disk test in ReadMbrChain, so a disk of unknown length is still
// walked; walkVisited and the depth limit then stop a chain that loops.
uint64_t walkDiskSectors = 0;

// At the largest block size the first read of 1000 sectors takes 65,536,000 bytes, which still
// fits the int32_t count that ReadSectors returns. Raising either constant means checking that
// product again.
constexpr uint32_t MaxBlockSize = 65536;
constexpr uint32_t MbrScanSectors = 1000;
constexpr uint32_t ApmReadChunk = 64;

// The bytes stand in the order they have on disk, so table entries are compared with memcmp and
// need no conversion. The two 8-byte arrays below match on the first half of a type GUID only.
const unsigned char EfiSystemGuid[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                         0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const unsigned char HfsPlusGuid[8] = {0x00, 0x53, 0x46, 0x48, 0x00, 0x00, 0xAA, 0x11};
const unsigned char BasicDataGuid[8] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44};

// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit. Going byte by byte also allows unaligned offsets and hosts of
// either byte order.
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t le64(const unsigned char *p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

uint16_t le16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// A prefix test without a length check, so the caller must have strlen(text) bytes behind p. Being
// a prefix test, "Apple_HFS" also accepts the type "Apple_HFSX".
bool startsWith(const unsigned char *p, const char *text)
{
    return std::memcmp(p, text, std::strlen(text)) == 0;
}

// 8-bit text of at most max bytes, up to a zero byte; one character per byte.
QString text8(const unsigned char *p, int max)
{
    int n = 0;
    while (n < max && p[n] != 0)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(p), n);
}

// The length of the device in sectors: from the registry size, else from the backing file.
uint64_t diskSectors(const DriveItem *disk)
{
    if (SectorSize == 0)
        return 0;
    // The division drops a partial last sector: 1,000,300 bytes in 512-byte sectors give 1953.
    if (disk->sizeBytes)
        return disk->sizeBytes / SectorSize;
    const int fd = platform::openDevice(QByteArray(disk->devicePath), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    return end > 0 ? uint64_t(end) / SectorSize : 0;
}

DriveItem *newPartitionItem(const DriveItem *disk)
{
    // Value-initialisation leaves next null, which marks the end of a Chain. The number is drawn
    // from the shared counter on creation, so partitions are numbered in the order their entries
    // are met.
    auto *item = new DriveItem{};
    item->parentNumber = disk->itemNumber;
    item->itemNumber = NextItemNumber++;
    item->blockSize = SectorSize;
    item->isIpod = disk->isIpod;
    SetText8(item->devicePath, sizeof item->devicePath, QByteArray(disk->devicePath));
    return item;
}

void setName(DriveItem *item, const QString &name)
{
    item->displayNameBytes = uint32_t(2 * SetText16(item->displayName, 128, name));
}

// Keeps one disk's records in table order until ScanPartitions hands them to the shared list. It
// does not free them.
struct Chain
{
    DriveItem *head = nullptr;
    DriveItem *tail = nullptr;
    void append(DriveItem *item)
    {
        if (tail)
            tail->next = item;
        else
            head = item;
        tail = item;
    }
};

// Classifies an Apple-map partition by the volume header two sectors into it.
void classifyApmVolume(DriveItem *item, const char *path, uint64_t partStart, uint64_t partLength)
{
    std::vector<unsigned char> sector(SectorSize, 0);
    // When the header cannot be read, the partition stays in the list with the kind and file
    // system name it was created with.
    if (ReadSectors(path, partStart + 2, sector.data(), SectorSize) == 0)
        return;
    const unsigned char *v = sector.data();
    if (startsWith(v, "BD")) {
        unsigned char mdb[162];
        std::memcpy(mdb, v, sizeof mdb);
        const uint32_t allocBlockSize = ReadBigEndian32(mdb + 20);
        const uint16_t firstAllocSector = ReadBigEndian16(mdb + 28);
        const uint16_t embedSignature = ReadBigEndian16(mdb + 124);
        // The signature, accepted in either byte order, marks an HFS+ volume inside an HFS
        // wrapper, placed in the wrapper's allocation blocks. With start block 10, 4096-byte
        // blocks and 512-byte sectors it lies 80 sectors past the first allocation block: a
        // partition at 64 with firstAllocSector 16 has the volume at 160 and its header at 162.
        if (embedSignature == 0x482B || embedSignature == 0x2B48) {
            // A length byte comes before the name; the limit of 27 keeps a larger value from
            // reading past the name field.
            const int nameLength = std::min<int>(mdb[36], 27);
            setName(item, QString::fromLatin1(reinterpret_cast<const char *>(mdb + 37), nameLength));
            const uint64_t embedStartBlock = ReadBigEndian16(mdb + 126);
            const uint64_t headerSector = embedStartBlock * allocBlockSize / SectorSize + partStart
                + firstAllocSector + 2;
            std::vector<unsigned char> headerSectorData(SectorSize, 0);
            ReadSectors(path, headerSector, headerSectorData.data(), SectorSize);
            const unsigned char *h = headerSectorData.data();
            item->startSector = headerSector - 2;
            const uint64_t blockSize = ReadBigEndian32(h + 40);
            const uint64_t totalBlocks = ReadBigEndian32(h + 44);
            uint64_t count = (blockSize / SectorSize) * totalBlocks;
            // The embedded volume never reaches beyond its wrapper partition.
            const uint64_t partEnd = partStart + partLength;
            // A start at or past the wrapper's end is tested first, because the unsigned
            // subtraction would wrap round there. If the header read failed, its buffer is still
            // zero and so is count.
            count = item->startSector >= partEnd ? 0 : std::min(count, partEnd - item->startSector);
            item->sectorCount = count;
            item->fsKind = 0;
            SetText8(item->fsName, sizeof item->fsName, "HFS+");
        } else {
            item->fsKind = 1;
            SetText8(item->fsName, sizeof item->fsName, "HFS");
            // Only startSector moves to the first allocation block; volumeStart, set by the
            // caller, keeps the partition's own start.
            item->startSector += firstAllocSector;
        }
    } else if (startsWith(v, "H+")) {
        item->fsKind = 0;
        SetText8(item->fsName, sizeof item->fsName, "HFS+");
    } else if (startsWith(v, "HX")) {
        item->fsKind = 0;
        SetText8(item->fsName, sizeof item->fsName, "HFSX");
    } else {
        item->fsKind = 0;
    }
}

// The Apple partition map; false when it holds no accepted entry.
bool scanApplePartitionMap(DriveItem *disk, const char *path, uint64_t sectorsOnDisk, Chain *chain)
{
    std::vector<unsigned char> sector(SectorSize, 0);
    uint64_t count = 0;
    if (ReadSectors(path, 1, sector.data(), SectorSize) != 0 && startsWith(sector.data() + 48, "Apple_partition_map")) {
        count = ReadBigEndian32(sector.data() + 4);
        // The map cannot hold more entries than its own partition has sectors, nor than the disk.
        count = std::min<uint64_t>(count, ReadBigEndian32(sector.data() + 12));
        if (sectorsOnDisk)
            count = std::min<uint64_t>(count, sectorsOnDisk - 1);
    }
    if (count == 0)
        return false;

    bool accepted = false;
    unsigned freeAreas = 0;
    std::vector<unsigned char> chunk;
    // The entries follow the map's first sector without a gap: the map ends at the first sector
    // without the signature, at a read that fails, or at the end of the medium, whatever count
    // the entries claim.
    bool ended = false;
    for (uint64_t first = 1; first <= count && !ended; first += ApmReadChunk) {
        // The last chunk is cut to what remains: for count 100 the reads cover sectors 1 to 64,
        // then 65 to 100.
        const uint64_t n = std::min<uint64_t>(ApmReadChunk, count - first + 1);
        chunk.assign(size_t(n) * SectorSize, 0);
        const int32_t got = ReadSectors(path, first, chunk.data(), uint32_t(chunk.size()));
        for (uint64_t i = 0; i < n; ++i) {
            const unsigned char *e = chunk.data() + i * SectorSize;
            if (got <= 0 || uint64_t(got) < (i + 1) * SectorSize || !startsWith(e, "PM")) {
                ended = true;
                break;
            }
            const unsigned char *type = e + 48;
            const bool isFree = startsWith(type, "Apple_Free");
            const bool isFat = startsWith(type, "DOS_FAT_32");
            const bool isNtfs = startsWith(type, "Windows_NTFS");
            if (!startsWith(type, "Apple_HFS") && !isFree && !isFat && !isNtfs)
                continue;
            accepted = true;
            DriveItem *item = newPartitionItem(disk);
            item->startSector = ReadBigEndian32(e + 8);
            item->sectorCount = ReadBigEndian32(e + 12);
            item->volumeStart = item->startSector;
            item->scheme = 1;
            // Formatted before classifyApmVolume can reduce sectorCount to an embedded volume, so
            // the text gives the size of the whole partition.
            FormatSizeText(item->sectorCount, item->sizeText, SectorSize);
            chain->append(item);
            if (isFree) {
                item->isFreeSpace = 1;
                setName(item, QStringLiteral("FreeSpace%1").arg(freeAreas++));
                continue;
            }
            setName(item, text8(e + 16, 32));
            if (isFat) {
                item->fsKind = 2;
                SetText8(item->fsName, sizeof item->fsName, "FAT32");
                item->volumeStart = 0;
            } else if (isNtfs) {
                item->fsKind = 3;
                SetText8(item->fsName, sizeof item->fsName, "ExFAT");
                item->volumeStart = 0;
            } else {
                classifyApmVolume(item, path, item->startSector, item->sectorCount);
            }
        }
    }
    return accepted;
}

// Walks to the end of the list before linking, so the records keep table order. They live until
// FreeMbrPartitionList runs.
MbrPartition *appendMbrPartition()
{
    auto *p = new MbrPartition{};
    MbrPartition **slot = &MbrPartitionList;
    while (*slot)
        slot = &(*slot)->next;
    *slot = p;
    return p;
}

void setTableName(MbrPartition *p, const QString &name)
{
    std::memset(p->tableName, 0, sizeof p->tableName);
    int n = std::min<int>(32, int(name.size()));
    // The cut must not split a surrogate pair: if the 32nd unit is a high surrogate and its
    // partner would be the 33rd, the name ends after 31 units.
    if (n > 0 && n < name.size() && name.at(n - 1).isHighSurrogate())
        --n;
    for (int i = 0; i < n; ++i)
        p->tableName[i] = name.at(i).unicode();
}

// The GUID partition table in the first sectors (already read, `got` bytes of them).
void scanGuidTable(const char *path, const unsigned char *buffer, uint64_t got, uint64_t sectorsOnDisk)
{
    const uint64_t tableStart = 2ull * SectorSize;
    // An entry that is not wholly inside the bytes read comes back as null, which ends the loop
    // below. With 512-byte sectors a full read has room for 3992 entries, so a huge count in the
    // header cannot lead past the buffer.
    auto entry = [&](uint64_t i) -> const unsigned char * {
        const uint64_t offset = tableStart + i * 128;
        return offset + 128 <= got ? buffer + offset : nullptr;
    };
    auto allZero = [](const unsigned char *p, int n) {
        for (int i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    };
    const unsigned char *first = entry(0);
    if (!first)
        return;
    // Entry 0 decides whether the table is used: with a type other than these three, nothing is
    // appended. An EFI system partition in that place gets no record, and the loop starts at entry
    // 1.
    const bool efiFirst = std::memcmp(first, EfiSystemGuid, 16) == 0;
    if (!efiFirst && std::memcmp(first, BasicDataGuid, 8) != 0 && std::memcmp(first, HfsPlusGuid, 8) != 0)
        return;
    // The table holds as many entries as its header says (128 when it says nothing usable);
    // an unused entry among them is skipped, not taken for the end of the table.
    uint64_t entries = le32(buffer + SectorSize + 80);
    if (entries == 0 || le32(buffer + SectorSize + 84) != 128)
        entries = 128;
    std::vector<unsigned char> sector(SectorSize, 0);
    for (uint64_t i = efiFirst ? 1 : 0; i < entries; ++i) {
        const unsigned char *e = entry(i);
        if (!e)
            break;
        if (allZero(e, 16))
            continue;
        const uint64_t start = le64(e + 32);
        const uint64_t last = le64(e + 40);
        // An entry that ends before it starts, or beyond the disk, describes no partition.
        if (last < start || (sectorsOnDisk && last >= sectorsOnDisk))
            continue;
        MbrPartition *p = appendMbrPartition();
        // The table names the last sector itself, the record the one after it: 40 to 409639
        // becomes end 409640, a size of 409600 sectors.
        p->startSector = start;
        p->endSector = last + 1;
        p->scheme = 2;
        // The name field holds 36 units; setTableName cuts it to 32 at a character boundary.
        QString name;
        for (int u = 0; u < 36; ++u) {
            const char16_t unit = le16(e + 56 + 2 * u);
            if (unit == 0)
                break;
            name.append(QChar(unit));
        }
        setTableName(p, name);
        if (std::memcmp(e, HfsPlusGuid, 8) == 0) {
            // Cleared before each read, since a failed read would otherwise leave the previous
            // partition's bytes to be judged.
            std::fill(sector.begin(), sector.end(), 0);
            ReadSectors(path, start + 2, sector.data(), SectorSize);
            p->tableFsKind = startsWith(sector.data(), "HX") ? 1 : 0;
        } else if (std::memcmp(e, BasicDataGuid, 8) == 0) {
            p->tableFsKind = 2;
            std::fill(sector.begin(), sector.end(), 0);
            ReadSectors(path, start, sector.data(), SectorSize);
            if (startsWith(sector.data() + 3, "EXFAT")) {
                p->tableFsKind = 3;
            } else if (sector[1] >= 6) {
                // Byte 1 of a FAT boot sector is the distance of the jump over its parameter
                // block, whose last 8 bytes are the type text. A distance of 88 leads to offset
                // 82, the place for FAT32, and 60 leads to 54, the place for FAT16. If neither
                // text is found, mbrType stays 0 and the label is plain "FAT".
                const QString type = text8(sector.data() + sector[1] - 6, 6);
                if (type.contains(QLatin1String("FAT32"), Qt::CaseInsensitive))
                    p->mbrType = 0x0B;
                else if (type.contains(QLatin1String("FAT16"), Qt::CaseInsensitive))
                    p->mbrType = 0x04;
            }
        } else {
            p->tableFsKind = 0;
        }
    }
}

// Needed because a FAT boot sector ends in 55 AA just as an MBR does. It is asked only after the
// MBR walk has found nothing, and all three fields must hold a listed value; 0 root entries is the
// FAT32 case.
bool isFatBootSector(const unsigned char *s)
{
    const uint16_t rootEntries = le16(s + 17);
    const unsigned char media = s[21];
    const unsigned char spc = s[13];
    return (rootEntries == 0 || rootEntries == 512) && (media == 0xF8 || media == 0xF0)
        && (spc == 4 || spc == 8 || spc == 16 || spc == 32 || spc == 64 || spc == 128);
}

void addWholeDiskFat(const unsigned char *s)
{
    MbrPartition *p = appendMbrPartition();
    p->startSector = 0;
    // Small FAT16 volumes count their sectors in the 16-bit field; the 32-bit one is then 0.
    const uint16_t small = le16(s + 19);
    // The volume starts at sector 0, so its sector count is also its end sector.
    p->endSector = small ? small : le32(s + 32);
    p->scheme = 3;
    p->tableFsKind = 2;
    if (startsWith(s + 82, "FAT32")) {
        p->mbrType = 0x0B;
        setTableName(p, text8(s + 71, 11));
    } else if (startsWith(s + 54, "FAT16")) {
        p->mbrType = 0x04;
        setTableName(p, text8(s + 43, 11));
    } else {
        p->mbrType = 0x0B;
    }
}

void convertTableEntries(const DriveItem *disk, Chain *chain)
{
    for (MbrPartition *p = MbrPartitionList; p; p = p->next) {
        DriveItem *item = newPartitionItem(disk);
        item->scheme = p->scheme;
        item->startSector = p->startSector;
        // Guards the unsigned subtraction. On a disk of unknown length a GUID entry may name the
        // highest 64-bit sector as its last, and adding one then wraps endSector to 0.
        item->sectorCount = p->endSector >= p->startSector ? p->endSector - p->startSector : 0;
        item->volumeStart = p->startSector;
        std::memcpy(item->displayName, p->tableName, sizeof p->tableName);
        item->displayNameBytes = 64;
        FormatSizeText(item->sectorCount, item->sizeText, SectorSize);
        switch (p->tableFsKind) {
        case 1:
            SetText8(item->fsName, sizeof item->fsName, "HFSX");
            item->fsKind = 0;
            break;
        case 2:
            item->fsKind = 2;
            SetText8(item->fsName, sizeof item->fsName,
                     p->mbrType == 0x0B ? "FAT32" : p->mbrType == 0x04 ? "FAT16" : "FAT");
            break;
        case 3:
            SetText8(item->fsName, sizeof item->fsName, "ExFAT");
            item->fsKind = 3;
            break;
        default:
            SetText8(item->fsName, sizeof item->fsName, "HFS+");
            item->fsKind = 0;
            break;
        }
        chain->append(item);
    }
    // The records hold copies by now, and the next disk has to start from an empty list.
    FreeMbrPartitionList();
}

} // namespace

bool UsableBlockSize(uint32_t blockSize)
{
    return blockSize >= 512 && blockSize <= MaxBlockSize;
}

bool ReadMbrChain(const char *devicePath, uint64_t sector)
{
    if (MbrWalkDepth > MaxMbrWalkDepth || walkVisited.count(sector)
        || (walkDiskSectors && sector >= walkDiskSectors))
        return false;
    // Marked before the read, so a record whose extended entry points back at its own sector is
    // stopped on the next call.
    walkVisited.insert(sector);
    std::vector<unsigned char> record(SectorSize, 0);
    if (SectorSize < 512 || ReadSectors(devicePath, sector, record.data(), SectorSize) < 512)
        return false;
    bool found = false;
    unsigned entryNumber = 1;
    for (int slot = 0; slot < 4; ++slot) {
        const unsigned char *e = record.data() + 446 + 16 * slot;
        const unsigned char type = e[4];
        const uint64_t first = le32(e + 8);
        const uint64_t count = le32(e + 12);
        switch (type) {
        case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0xAF: {
            MbrPartition *p = appendMbrPartition();
            // An ordinary entry counts from the record that holds it, so EbrBase is 0 in the MBR
            // and the record's own sector further down.
            p->startSector = first + EbrBase;
            p->endSector = p->startSector + count;
            p->mbrType = type == 0xAF ? 0 : type;
            p->tableFsKind = type == 0xAF ? 0 : type == 0x07 ? 3 : 2;
            p->scheme = 3;
            setTableName(p, QStringLiteral("Drive %1").arg(entryNumber));
            ++entryNumber;
            found = true;
            break;
        }
        case 0x05: case 0x0F: {
            uint64_t nested;
            // The first extended entry fixes ExtendedBase, and later links count from there, not
            // from the record they stand in. With an extended partition at 1000, a logical
            // partition at 63 starts at 1063; a link of 5000 leads to sector 6000, where 63 means
            // 6063.
            if (ExtendedBase == 0) {
                ExtendedBase = first;
                nested = first;
            } else {
                nested = ExtendedBase + first;
            }
            const uint64_t saved = EbrBase;
            EbrBase = nested;
            ++MbrWalkDepth;
            ReadMbrChain(devicePath, nested);
            --MbrWalkDepth;
            // The slots still to come in this record count from its own sector again.
            EbrBase = saved;
            // Set even if the nested walk found nothing, which keeps ScanPartitions from trying
            // sector 0 as a FAT volume.
            found = true;
            break;
        }
        default:
            break;
        }
    }
    return found;
}

void ScanPartitions(DriveItem *disk)
{
    if (!disk)
        return;
    // ReadSectors turns sector numbers into byte offsets with this global, so it must be set
    // before the first read of the disk and before diskSectors divides by it.
    SectorSize = disk->blockSize;
    // A block size of zero, or one beyond what the buffers below hold, leaves the disk unread.
    if (!UsableBlockSize(SectorSize) || disk->devicePath[0] == 0)
        return;
    char path[128];
    std::memcpy(path, disk->devicePath, sizeof path);
    path[sizeof path - 1] = 0;
    const uint64_t sectorsOnDisk = diskSectors(disk);
    Chain chain;

    // One accepted Apple entry settles the disk, and an MBR or GUID table beside the map is then
    // not looked at.
    if (!scanApplePartitionMap(disk, path, sectorsOnDisk, &chain)) {
        std::vector<unsigned char> buffer(size_t(MbrScanSectors) * SectorSize, 0);
        const int32_t got = ReadSectors(path, 0, buffer.data(), uint32_t(buffer.size()));
        if (got >= 512 && buffer[510] == 0x55 && buffer[511] == 0xAA) {
            FreeMbrPartitionList();
            if (uint64_t(got) >= 2ull * SectorSize && startsWith(buffer.data() + SectorSize, "EFI PART")) {
                scanGuidTable(path, buffer.data(), uint64_t(got), sectorsOnDisk);
            } else {
                MbrWalkDepth = 0;
                ExtendedBase = 0;
                EbrBase = 0;
                walkVisited.clear();
                walkDiskSectors = sectorsOnDisk;
                if (!ReadMbrChain(path, 0) && isFatBootSector(buffer.data()))
                    addWholeDiskFat(buffer.data());
                walkVisited.clear();
            }
            convertTableEntries(disk, &chain);
        }
    }

    // The call's records join the list at its end.
    for (DriveItem *item = chain.head; item;) {
        // Fetched before the hand-over, because the shared list links its records through the same
        // field.
        DriveItem *next = item->next;
        AppendDriveItem(item);
        item = next;
    }
}

void ScanAllPartitionTables()
{
    // The list grows while this loop runs, as ScanPartitions appends behind the current item. The
    // loop therefore reaches the new partition records too; mediaKind, which newPartitionItem does
    // not set, tells them from whole disks.
    for (DriveItem *item = DriveItemList.head; item; item = item->next)
        if (item->mediaKind == 1)
            ScanPartitions(item);
}

void BuildDiskList()
{
    EnumerateWholeDisks();
    ScanAllPartitionTables();
}
