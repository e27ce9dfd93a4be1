#pragma once

#include "disk/DiskRecords.h"
#include "platform/IORegistry.h"

// The first stage of every disk scan: the whole media of the system's registry become the first
// records of DriveItemList, numbered from 1 in registry order.

// Frees every record and rebuilds DriveItemList with the whole disks (DVD media get no record).
void EnumerateWholeDisks();

// Registry matching of "IOMedia" objects whose "Whole" (respectively "Removable") property is
// true. Returns the registry's result code, 5 when the matching cannot be made.
int MatchWholeMedia(platform::IOIterator *iterator);
int MatchRemovableMedia(platform::IOIterator *iterator);

// 2 CD, 4 DVD, 1 block-storage device, 0 anything else: decided by the first of the object and
// its ancestors in the service plane that conforms to one of those classes.
uint32_t MediaKindOf(const platform::IORegistryEntry &object);
