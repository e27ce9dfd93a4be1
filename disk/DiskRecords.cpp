#include "disk/DiskRecords.h"

DriveItemListHead DriveItemList;
uint32_t NextItemNumber = 1;
uint32_t SectorSize = 512;
uint8_t HostIsPowerPC = 0;

QString DriveItemName(const DriveItem *item)
{
    if (!item)
        return QString();
    int units = 0;
    while (units < 128 && item->displayName[units] != 0)
        ++units;
    return QString::fromUtf16(item->displayName, units);
}
