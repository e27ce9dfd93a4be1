#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

// The plain records in which the disk scan describes the machine's drives, partitions and free
// areas, and the process-wide lists and values that hold them. Records are allocated zero-filled,
// linked into singly linked lists and owned by no object: a scan frees the previous list and
// builds the next one; everyone else only reads.

struct DriveItem
{
    char16_t displayName[128];  // disk: registry name; partition: table or volume name; "FreeSpaceN"
    char devicePath[128];       // "/dev/r" + the disk's BSD name (at most 31 characters)
    char mediaName[64];         // whole disk: registry entry name of the medium
    char sizeText[32];          // FormatSizeText
    char bsdName[24];           // partition: its BSD name, e.g. disk0s2
    char fsName[16];            // "HFS", "HFS+", "HFSX", "FAT", "FAT16", "FAT32", "ExFAT" or the tool's
    uint64_t sizeBytes;         // whole disk: registry "Size"
    uint64_t startSector;       // partition or free area: first sector (see the HFS rules)
    uint64_t sectorCount;       // partition or free area: length in sectors
    uint64_t volumeStart;       // first sector of the partition that holds the volume (64-bit:
                                // partitions may begin beyond 2^32 sectors)
    uint32_t mediaKind;         // whole disk: 1 block storage, 2 CD, 0 other
    uint32_t itemNumber;        // running number of the scan
    uint32_t parentNumber;      // 0 for a whole disk, else the disk's itemNumber
    uint32_t blockSize;         // bytes per sector
    uint32_t displayNameBytes;  // length of displayName in bytes
    uint8_t fsKind;             // 0 HFS+/HFSX, 1 HFS, 2 FAT, 3 exFAT/NTFS
    uint8_t isIpod;
    uint8_t isStartupVolume;
    uint8_t isFreeSpace;
    uint8_t scheme;             // 1 Apple partition map, 2 GUID, 3 MBR; 0 whole disk
    DriveItem *next;
};

struct DriveItemListHead
{
    DriveItem *head = nullptr;
    DriveItem *tail = nullptr;
};

struct MbrPartition
{
    MbrPartition *next;
    uint64_t startSector;
    uint64_t endSector;         // first sector behind the partition
    uint8_t tableFsKind;        // 0 HFS+, 1 HFSX, 2 FAT, 3 exFAT or NTFS
    uint8_t mbrType;            // 0x0B FAT32, 0x04 FAT16, or the MBR type byte
    uint8_t scheme;             // 2 GUID, 3 MBR
    char16_t tableName[32];
};

struct VolumeNameEntry
{
    char16_t volumeName[128];
    char bsdName[24];
    uint32_t volumeNameBytes;
    VolumeNameEntry *next;
};

struct MbrStartEntry
{
    uint64_t startSector;
    char bsdName[24];
    char devicePath[128];
    MbrStartEntry *next;
};

extern DriveItemListHead DriveItemList;
extern uint32_t NextItemNumber;   // 1 at start-up
extern uint32_t SectorSize;       // 512 at start-up; the block size of the disk scanned last
extern uint8_t HostIsPowerPC;     // 1 on a big-endian host

// The companion lists: the table entries of the disk being scanned, the volume names from Disk
// Arbitration, and the MBR partitions waiting for their BSD names.
extern MbrPartition *MbrPartitionList;
extern VolumeNameEntry *VolumeNameList;
extern MbrStartEntry *MbrStartList;

// Free every record of a list and leave it empty.
void FreeDriveItemList();
void FreeMbrPartitionList();
void FreeVolumeNameList();
void FreeMbrStartList();
// Link a zero-filled record at the end of DriveItemList.
void AppendDriveItem(DriveItem *item);

// The display name of a record as a string (its UTF-16 units up to the first zero).
QString DriveItemName(const DriveItem *item);

// Never emitted, never connected: kept for the one process-wide instance the program has.
class DriveInsertEjectInfo : public QObject
{
    Q_OBJECT
signals:
    void OnDriveRefresh();
};
