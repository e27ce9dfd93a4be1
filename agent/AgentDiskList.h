#pragma once

#include <QObject>

#include <cstdint>

// The agent's own list of disks and partitions, from which a scheduled free-space wipe takes its
// volume by number. The list is built by the main application's disk scan itself (the shared
// routine in disk/), so that the number stored at scheduling time names the same volume here;
// the agent keeps a record for every block-storage disk and for every volume of an Apple map
// (HFS types) or a GUID table, and names the volumes from the mounted volumes.
namespace agent {

struct AgentDriveItem
{
    char devicePath[128];      // "/dev/r" + the disk's BSD name, also on partition records
    uint32_t mediaKind;        // 1 whole disk, 0 partition
    uint64_t startSector;      // first sector of the volume's allocation area
    uint64_t sectorCount;      // length of the volume in sectors
    char volumeName[128];      // map name, wrapper name or mounted name (UTF-8)
    uint8_t fsKind;            // 0 HFS+ or HFSX (and unrecognised), 1 classic HFS
    uint32_t volumeStart;      // classic HFS: the partition's own first sector
    uint32_t partitionOrdinal; // 1-based among its disk's partition records
    uint32_t itemNumber;       // the main application's running number
    uint32_t parentNumber;     // 0 for a whole disk, else the disk's itemNumber
    char volumeLabel[128];     // shown in the progress window
    uint32_t blockSize;        // bytes per sector of the disk
    // What the shared scan knows beyond the record above, which the wipe needs to be safe: the
    // size as the volume list shows it (checked against the schedule), the partition's own BSD
    // name (to unmount it first) and whether it is the startup volume.
    char sizeText[32];
    char bsdName[24];
    uint8_t isStartupVolume;
    uint64_t volumeStart64;    // the partition's first sector, 64-bit
    AgentDriveItem *next;
};

struct MountedVolume
{
    char devicePath[128];      // "/dev/r" + BSD name without its slice suffix
    char volumeName[128];
    uint32_t partitionNumber;  // the slice number; 0 for a whole-disk volume
    uint32_t sliceOrder;       // 1-based rank among the mounted slices of its disk
    MountedVolume *next;
};

struct AgentDriveItemList
{
    AgentDriveItem *head = nullptr;
    AgentDriveItem *tail = nullptr;
};

extern AgentDriveItemList DriveList;
extern MountedVolume *MountedVolumeList;
extern uint32_t NextItemNumber;
extern uint32_t SectorSize;

// Frees the list and fills it with one record per whole block-storage disk, numbered as the
// main application numbers the registry's media.
void EnumerateWholeDisks();
// Frees every record of both lists.
void FreeAgentDriveList();
// The first partition record with this number (never a whole disk), or null.
AgentDriveItem *FindPartitionRecord(uint32_t itemNumber);

class GetVol : public QObject
{
    Q_OBJECT

public:
    GetVol();

    // Appends every disk's partition records, lists the mounted volumes and names the records.
    void GetVolumes();
    void ScanPartitionMap(AgentDriveItem *disk);
    void ListMountedVolumes();
    void MatchVolumesToPartitions();
    void CopyVolumeName();
};

} // namespace agent
