/*
 * Holds the process-wide scan lists; one template deletes a chain record by record and, through
 * its reference to the head, leaves it empty.
 */
#include "disk/DiskRecords.h"

DriveItemListHead DriveItemList;
uint32_t NextItemNumber = 1;
uint32_t SectorSize = 512;
uint8_t HostIsPowerPC = 0;
MbrPartition *MbrPartitionList = nullptr;
VolumeNameEntry *VolumeNameList = nullptr;
MbrStartEntry *MbrStartList = nullptr;

namespace {
template <typename Record>
void freeChain(Record *&head)
{
    while (head) {
        Record *next = head->next;
        delete head;
        head = next;
    }
}
} // namespace

void FreeDriveItemList()
{
    freeChain(DriveItemList.head);
    // Left alone, the tail would point at a deleted record, and the next AppendDriveItem would
    // write through it.
    DriveItemList.tail = nullptr;
}

void FreeMbrPartitionList()
{
    freeChain(MbrPartitionList);
}

void FreeVolumeNameList()
{
    freeChain(VolumeNameList);
}

void FreeMbrStartList()
{
    freeChain(MbrStartList);
}

void AppendDriveItem(DriveItem *item)
{
    item->next = nullptr;
    if (DriveItemList.tail)
        DriveItemList.tail->next = item;
    else
        DriveItemList.head = item;
    DriveItemList.tail = item;
}

QString DriveItemName(const DriveItem *item)
{
    if (!item)
        return QString();
    // A name that fills all 128 units has no closing zero, so the bound ends the count.
    int units = 0;
    while (units < 128 && item->displayName[units] != 0)
        ++units;
    return QString::fromUtf16(item->displayName, units);
}
