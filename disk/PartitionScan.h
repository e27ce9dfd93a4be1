#pragma once

#include "disk/DiskRecords.h"

#include <cstdint>

// Reading the partition tables of whole disks: Apple partition maps, GUID partition tables behind
// a protective MBR, MBRs with their chains of extended boot records, and whole-disk FAT volumes.
// Plain functions over the disk records, without threads or windows, so that the main
// application's scan and the agent number the same disks the same way.

// State of the MBR walk, reset by ScanPartitions before each walk.
extern uint8_t MbrWalkDepth;
extern uint64_t ExtendedBase;   // first sector of the extended partition
extern uint64_t EbrBase;        // first sector of the boot record being read (0 for the MBR)

// The deepest chain of extended boot records that is followed.
constexpr uint8_t MaxMbrWalkDepth = 128;

// Appends a record for every partition and free area of the disk that is recognised.
void ScanPartitions(DriveItem *disk);

// Reads the boot record at the sector and appends its entries to MbrPartitionList, following
// extended entries. True when at least one entry was appended or followed. A sector that was
// visited already in this walk, or that lies outside the disk, ends the walk there.
bool ReadMbrChain(const char *devicePath, uint64_t sector);

// Runs ScanPartitions for every block-storage disk of DriveItemList, in list order.
void ScanAllPartitionTables();

// The whole list without the tools: whole disks from the registry, then their partition tables,
// numbered as every scan numbers them.
void BuildDiskList();

// Whether a disk's block size can be used to read its tables (a size of zero, or one larger
// than the scan's buffers can hold, makes the disk unparsable).
bool UsableBlockSize(uint32_t blockSize);
