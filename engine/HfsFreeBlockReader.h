#pragma once

#include <cstdint>
#include <vector>

struct DriveItem;

// Reads an HFS or HFS+ (HFSX) volume's own structures straight from its raw device to learn
// which allocation blocks are free: the master directory block or the volume header, the
// header nodes of the extents and catalog B-trees, the overflow extents of the special files,
// and the volume bitmap or the allocation file. Nothing is written here.
//
// Both the application's and the agent's free-space threads derive from this class, so that
// both programs decide alike which blocks may be overwritten.
//
// Positions on disk are kept as 64-bit byte offsets: the HFS structures count in 512-byte
// units whatever the sector size of the disk, and the record's sectors are converted once.
// The free list is kept as runs of consecutive free blocks, so that a mostly empty volume of
// terabytes needs a handful of entries instead of one per block.
class HfsFreeBlockReader
{
public:
    struct Extent
    {
        uint32_t startBlock;
        uint32_t blockCount;
        uint32_t fileBlock;   // number of the extent's first block within its file
    };
    using ExtentList = std::vector<Extent>;

    struct TreeInfo
    {
        uint32_t rootNode = 0;
        uint32_t firstLeafNode = 0;
        uint32_t lastLeafNode = 0;
        uint32_t bLink = 0;
        uint32_t totalNodes = 0;
        uint16_t nodeSize = 0;
        uint16_t maxKeyLength = 0;
        uint16_t numRecords = 0;
    };

    struct FreeRun
    {
        uint32_t start;
        uint32_t count;
    };

    HfsFreeBlockReader();
    virtual ~HfsFreeBlockReader();

    // Reads and checks the volume described by volumeItem; true when the free list can be built.
    // A stop request during the search for the alternate header leaves it false with
    // parseStopped() set.
    bool ParseVolume();
    // Fills freeBlocks and freeBlockCount from the bitmap or the allocation file, after checking
    // that the bitmap is the volume's own (see freeListTrusted); an untrusted one leaves the
    // free list empty.
    void BuildFreeList();
    // Whether the last BuildFreeList found a bitmap that agrees with the volume: the header
    // blocks, the last blocks and every extent of the special files are in use, the free bits
    // add up to the header's free-block count, and the allocation file's extents add up to its
    // fork's block count. A free-space wipe writes nothing otherwise.
    bool freeListTrusted() const { return bitmapTrusted; }
    // Whether the byte range [offset, offset + length) of the device touches the volume's
    // header or its alternate (the first 1536 and the last 1024 bytes of the volume): such
    // blocks are never written, whatever the bitmap says.
    bool touchesVolumeHeaders(uint64_t offset, uint64_t length) const;

    // Takes the volume's first sector, length, device and kind from its record.
    void useVolume(DriveItem *item);
    const std::vector<FreeRun> &freeRuns() const { return freeBlocks; }
    uint32_t freeCount() const { return freeBlockCount; }
    bool parseStopped() const { return headerSearchStopped; }
    // Forgets the extent lists and the free list of the previous run and closes the device.
    void resetReader();

    // Reads the bitmap bits of blocks [first, first + count) from the device, only the bytes that
    // hold them, into bits (one byte per block: 1 in use, 0 free). Blocks whose bits cannot be
    // read count as in use.
    void readBlockStates(uint32_t first, uint32_t count, std::vector<uint8_t> &bits);

    // Byte offset on the device of allocation block 'block', and the byte range of the volume's
    // extent on the device: [volumeBegin, volumeEnd).
    uint64_t blockOffset(uint32_t block) const { return blockZeroOffset + uint64_t(block) * blockSize; }
    uint64_t volumeBegin() const { return volumeBeginOffset; }
    uint64_t volumeEnd() const { return volumeEndOffset; }
    uint32_t allocationBlockSize() const { return blockSize; }
    uint32_t allocationBlockCount() const { return totalBlocks; }

protected:
    bool ReadMasterDirectoryBlock(uint64_t offset);
    bool ReadVolumeHeader(uint64_t offset);
    void ReadExtentsTreeHeader();
    void ReadCatalogTreeHeader();
    bool CheckExtentsTreeHeader();
    bool CheckCatalogTreeHeader();
    uint16_t GuessNodeSize();
    uint32_t NodeCountOfExtent(const Extent &extent, const TreeInfo &tree) const;
    ExtentList LookupHfsOverflowExtents(uint32_t fileId, uint8_t forkType);
    ExtentList LookupHfsPlusOverflowExtents(uint32_t fileId, uint8_t forkType);
    void ReadHfsBitmap();
    void ReadAllocationFile();

    // The record and the copies the run takes of it.
    DriveItem *volumeItem = nullptr;
    uint8_t isClassicHfs = 0;
    uint64_t volumeFirstSector = 0;
    unsigned char volumeHeader[512];
    unsigned char masterDirectoryBlock[162];
    uint64_t volumeSectors = 0;
    uint64_t extentsHeaderSector = 0;   // byte offsets of the header nodes
    uint64_t catalogHeaderSector = 0;
    char devicePath[128];
    uint32_t freeBlockCount = 0;
    std::vector<FreeRun> freeBlocks;
    TreeInfo extentsTree;
    TreeInfo catalogTree;
    ExtentList catalogExtents;
    ExtentList extentsFileExtents;
    int32_t sectorsPerBlock = 0;

private:
    bool openForReading();
    bool readAt(uint64_t offset, void *buffer, uint32_t length);
    void readTreeHeader(const ExtentList &extents, TreeInfo &tree, uint64_t &headerOffset);
    bool checkTreeHeader(const TreeInfo &tree, uint64_t headerOffset, uint64_t fileSize);
    bool findNode(const ExtentList &extents, const TreeInfo &tree, uint32_t node, uint64_t *offset) const;
    ExtentList lookupOverflowExtents(uint32_t fileId, uint8_t forkType, bool classic);
    void appendForkExtents(ExtentList &list, const unsigned char *extents, int count, bool classic) const;
    void readBitmapBytes(uint64_t byteIndex, uint32_t length, unsigned char *out);
    void scanBitmap(uint32_t bitLimit, uint32_t freeLimit);
    bool checkBitmap();
    bool extentsInUse(const ExtentList &extents);

    int readFd = -1;
    uint32_t sectorBytes = 512;        // bytes per sector of the record's disk
    uint32_t blockSize = 0;            // allocation-block size in bytes
    uint32_t totalBlocks = 0;
    uint32_t headerFreeBlocks = 0;
    uint64_t blockZeroOffset = 0;      // byte offset of allocation block 0
    uint64_t volumeBeginOffset = 0;
    uint64_t volumeEndOffset = 0;
    uint64_t extentsFileSize = 0;
    uint64_t catalogFileSize = 0;
    uint64_t bitmapOffset = 0;         // classic HFS: the volume bitmap's byte offset
    ExtentList allocationExtents;      // HFS+: the allocation file's extents
    bool headerSearchStopped = false;
    bool bitmapTrusted = false;
    uint64_t bitmapFreeBits = 0;       // every free bit the last scan met, past freeLimit too
    uint64_t volumeDataEnd = 0;        // HFS+: byte offset just past the last allocation block
    std::vector<unsigned char> stateBytes; // the bitmap bytes readBlockStates last read
};
