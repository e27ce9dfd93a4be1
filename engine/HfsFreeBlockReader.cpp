/*
 * Finds the unused allocation blocks of an HFS or HFS Plus volume by reading its own structures
 * through a read-only descriptor. useVolume picks the volume, ParseVolume then opens it and fills
 * in the geometry, the file extents and the tree headers, and BuildFreeList reads the bitmap from
 * those and fills freeBlocks; the calls must come in that order. Medium reads go through readAt,
 * which keeps them inside the volume's byte range. The list survives only if checkBitmap finds
 * that the bitmap agrees with the header. readBlockStates and touchesVolumeHeaders work on the
 * same state afterwards.
 */
#include "engine/HfsFreeBlockReader.h"
#include "engine/WipeFlags.h"
#include "disk/DiskRecords.h"
#include "disk/SectorIO.h"
#include "platform/RawDevice.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The HFS structures count sectors of 512 bytes, whatever the disk's own sector size.
constexpr uint32_t kUnit = 512;
// Largest single read of bitmap or catalog data.
constexpr uint32_t kChunkBytes = 4u << 20;

// Reads in the host's byte order, so it suits only the header copies already swapped by SwapMdb or
// SwapVolumeHeader; raw tree nodes go through ReadBigEndian32 instead. memcpy keeps an unaligned p
// legal.
uint32_t hostU32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t hostU16(const unsigned char *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint64_t hostU64(const unsigned char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Counterpart of hostU64, used to write recomputed fork sizes back into the swapped header copy.
void setHostU64(unsigned char *p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

// Accepts plain HFS Plus and its HFSX variant. The bytes are compared one by one, so it works on a
// sector that has not been swapped yet.
bool isHfsPlusSignature(const unsigned char *p)
{
    return (p[0] == 'H' && p[1] == '+') || (p[0] == 'H' && p[1] == 'X');
}

// Extent keys compare by file ID, then fork type (the start block is not needed to find the
// first record of a file).
int compareKey(uint32_t fileId, uint8_t forkType, uint32_t wantedId, uint8_t wantedFork)
{
    // The file ID outweighs the fork type: (3, fork 255) still sorts before (4, fork 0).
    if (fileId != wantedId)
        return fileId < wantedId ? -1 : 1;
    if (forkType != wantedFork)
        return forkType < wantedFork ? -1 : 1;
    return 0;
}

} // namespace

HfsFreeBlockReader::HfsFreeBlockReader()
{
    std::memset(volumeHeader, 0, sizeof volumeHeader);
    std::memset(masterDirectoryBlock, 0, sizeof masterDirectoryBlock);
    std::memset(devicePath, 0, sizeof devicePath);
}

HfsFreeBlockReader::~HfsFreeBlockReader()
{
    resetReader();
}

// Only records the choice; nothing is opened here. The item pointer is kept and read again by
// ParseVolume, so the item must still exist then.
void HfsFreeBlockReader::useVolume(DriveItem *item)
{
    volumeItem = item;
    volumeFirstSector = item->startSector;
    volumeSectors = item->sectorCount;
    std::memset(devicePath, 0, sizeof devicePath);
    // One byte less than the field is copied, so the zero set just before stays as terminator even
    // for a path that fills it.
    std::memcpy(devicePath, item->devicePath, sizeof devicePath - 1);
    // The value 1 selects classic HFS throughout the reader; any other value takes the HFS Plus
    // path.
    isClassicHfs = item->fsKind;
}

// Drops what was learned from the volume but keeps the chosen item, its path and the header
// copies, so ParseVolume can call it first and start afresh.
void HfsFreeBlockReader::resetReader()
{
    if (readFd >= 0)
        ::close(readFd);
    readFd = -1;
    catalogExtents.clear();
    extentsFileExtents.clear();
    allocationExtents.clear();
    freeBlocks.clear();
    // clear() alone would keep the capacity, which can be large after a fragmented volume.
    freeBlocks.shrink_to_fit();
    freeBlockCount = 0;
    bitmapTrusted = false;
    bitmapFreeBits = 0;
    extentsTree = TreeInfo();
    catalogTree = TreeInfo();
}

// volumeEndOffset must be set before this call, as it is compared with the medium's size. When
// that comparison fails the descriptor stays in readFd until the next reset or open closes it.
bool HfsFreeBlockReader::openForReading()
{
    if (readFd >= 0)
        ::close(readFd);
    readFd = platform::openDevice(QByteArray(devicePath, int(strnlen(devicePath, sizeof devicePath))), O_RDONLY);
    if (readFd < 0)
        return false;
    // A volume that reaches past the end of its medium (a cut-off image) is not worked on:
    // writes there would grow the image instead of overwriting the volume.
    uint64_t mediumBytes = 0;
    return platform::deviceMediumBytes(readFd, &mediumBytes) && volumeEndOffset <= mediumBytes;
}

// Reads exactly length bytes or fails; after a failure the buffer may be partly filled. The offset
// is compared with the volume's end before the subtraction, so the remaining length cannot wrap
// around.
bool HfsFreeBlockReader::readAt(uint64_t offset, void *buffer, uint32_t length)
{
    // The reader never looks outside the volume's own extent.
    if (readFd < 0 || offset < volumeBeginOffset || offset > volumeEndOffset
        || length > volumeEndOffset - offset)
        return false;
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(readFd, static_cast<char *>(buffer) + done, length - done,
                                  off_t(offset + done));
        // An interrupted read is repeated at the same position, and a short one continues from
        // done. A return of 0 means the medium ended early and counts as failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += uint32_t(n);
    }
    return true;
}

// The signature is tested on the raw sector and the copy stored only if it matches, so a failed
// call leaves the earlier copy untouched.
bool HfsFreeBlockReader::ReadMasterDirectoryBlock(uint64_t offset)
{
    unsigned char sector[kUnit];
    if (!readAt(offset, sector, kUnit) || sector[0] != 'B' || sector[1] != 'D')
        return false;
    std::memcpy(masterDirectoryBlock, sector, sizeof masterDirectoryBlock);
    if (!HostIsPowerPC)
        SwapMdb(masterDirectoryBlock);
    return true;
}

// Stores the header only when its signature matches, which lets ParseVolume try several offsets in
// turn until one succeeds.
bool HfsFreeBlockReader::ReadVolumeHeader(uint64_t offset)
{
    unsigned char sector[kUnit];
    if (!readAt(offset, sector, kUnit) || !isHfsPlusSignature(sector))
        return false;
    std::memcpy(volumeHeader, sector, sizeof volumeHeader);
    if (!HostIsPowerPC)
        SwapVolumeHeader(volumeHeader);
    // Every fork's size is taken from its allocated blocks, not from its logical length.
    const uint64_t blockBytes = hostU32(volumeHeader + 40);
    // These are the starts of the five fork records: allocation, extents, catalog, attributes and
    // startup. The block total sits 12 bytes into each and the size in its first 8 bytes, so a
    // fork of 10 blocks of 4096 bytes gets the size 40960.
    for (int fork : {112, 192, 272, 352, 432})
        setHostU64(volumeHeader + fork, uint64_t(hostU32(volumeHeader + fork + 12)) * blockBytes);
    return true;
}

// Turns the on-disk extent records into a list that also tells where each run begins within the
// file: (100, 5) followed by (300, 2) gives file blocks 0 and 5. An empty record ends the list.
// Classic HFS needs both fields zero for that, because block 0 is an ordinary block there; in HFS
// Plus it holds the boot area, so a zero start is enough.
void HfsFreeBlockReader::appendForkExtents(ExtentList &list, const unsigned char *extents, int count,
                                           bool classic) const
{
    uint32_t fileBlock = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t start, blocks;
        if (classic) {
            start = hostU16(extents + 4 * i);
            blocks = hostU16(extents + 4 * i + 2);
            if (start == 0 && blocks == 0)
                break;
        } else {
            start = hostU32(extents + 8 * i);
            blocks = hostU32(extents + 8 * i + 4);
            if (start == 0 || blocks == 0)
                break;
        }
        list.push_back({start, blocks, fileBlock});
        fileBlock += blocks;
    }
}

// The sum is 64 bits wide because several 32-bit counts could overflow a 32-bit total.
static uint64_t summedBlocks(const HfsFreeBlockReader::ExtentList &list)
{
    uint64_t sum = 0;
    for (const auto &e : list)
        sum += e.blockCount;
    return sum;
}

// Opens the chosen volume and learns its layout. True means that the geometry was accepted and a
// usable catalog node size is known; a damaged extents tree alone does not make it fail, it only
// means that no overflow extents are looked up.
bool HfsFreeBlockReader::ParseVolume()
{
    headerSearchStopped = false;
    resetReader();
    if (!volumeItem)
        return false;
    // The item's own sector size comes first, then the global one, then 512. It must be a multiple
    // of 512, since the HFS offsets below count in that unit.
    sectorBytes = volumeItem->blockSize ? volumeItem->blockSize : (SectorSize ? SectorSize : kUnit);
    if (sectorBytes % kUnit)
        return false;

    if (isClassicHfs == 1) {
        const uint64_t partition = uint64_t(volumeItem->volumeStart) * sectorBytes;
        // The volume's byte range has to be known before the open, because both openForReading and
        // readAt check against it.
        volumeBeginOffset = partition;
        volumeEndOffset = partition + volumeSectors * sectorBytes;
        if (!openForReading() || !ReadMasterDirectoryBlock(partition + 2 * kUnit))
            return false;
        blockSize = hostU32(masterDirectoryBlock + 20);
        totalBlocks = hostU16(masterDirectoryBlock + 18);
        headerFreeBlocks = hostU16(masterDirectoryBlock + 34);
        // A block size that is zero or not whole sectors cannot be worked with.
        if (blockSize == 0 || blockSize % kUnit || blockSize > kChunkBytes)
            return false;
        sectorsPerBlock = int16_t(blockSize / sectorBytes);
        // Allocation blocks start after the volume's headers and bitmap here, at a place given in
        // 512-byte units: a value of 16 puts block 0 at 8192 bytes into the partition. The
        // bitmap's start is stored the same way.
        blockZeroOffset = partition + uint64_t(hostU16(masterDirectoryBlock + 28)) * kUnit;
        bitmapOffset = partition + uint64_t(hostU16(masterDirectoryBlock + 14)) * kUnit;
        // A volume that claims more blocks than its partition holds is not trusted.
        if (blockZeroOffset + uint64_t(totalBlocks) * blockSize > volumeEndOffset)
            return false;
        extentsFileSize = hostU32(masterDirectoryBlock + 130);
        catalogFileSize = hostU32(masterDirectoryBlock + 146);
        // Classic HFS keeps three extents per file in this block; further ones have to come from
        // the extents tree.
        appendForkExtents(extentsFileExtents, masterDirectoryBlock + 134, 3, true);
        appendForkExtents(catalogExtents, masterDirectoryBlock + 150, 3, true);
    } else {
        const uint64_t volume = volumeFirstSector * sectorBytes;
        volumeBeginOffset = volume;
        volumeEndOffset = volume + volumeSectors * sectorBytes;
        if (!openForReading())
            return false;
        if (!ReadVolumeHeader(volume + 2 * kUnit)) {
            // The alternate header sits 1024 bytes before the volume's end; look for it in the
            // last sectors of the volume, never behind it.
            bool found = false;
            // Steps of 512 bytes, from 4096 down to 512 before the end; the usual place is reached
            // at back = 2. The first sector with a valid signature ends the search.
            for (uint64_t back = 8; back >= 1 && !found; --back) {
                if (StopRequested) {
                    // Lets the caller tell an interrupted search from a volume that has no header.
                    headerSearchStopped = true;
                    return false;
                }
                // On a very small volume the step would land before its start, so it is passed
                // over.
                if (volumeEndOffset < volume + back * kUnit)
                    continue;
                found = ReadVolumeHeader(volumeEndOffset - back * kUnit);
            }
            if (!found)
                return false;
        }
        blockSize = hostU32(volumeHeader + 40);
        totalBlocks = hostU32(volumeHeader + 44);
        headerFreeBlocks = hostU32(volumeHeader + 48);
        if (blockSize == 0 || blockSize % kUnit || blockSize > kChunkBytes)
            return false;
        sectorsPerBlock = int16_t(blockSize / sectorBytes);
        // Block 0 begins at the very start of an HFS Plus volume, so the boot sectors and both
        // headers lie inside allocation blocks and have bits in the bitmap.
        blockZeroOffset = volume;
        // Dividing nothing and multiplying in 64 bits keeps the comparison exact; past this point
        // each block below totalBlocks lies within the volume.
        if (uint64_t(totalBlocks) * blockSize > volumeEndOffset - volume)
            return false;
        // Sizes were recomputed from each fork's block count when the header was stored.
        extentsFileSize = hostU64(volumeHeader + 192);
        catalogFileSize = hostU64(volumeHeader + 272);
        appendForkExtents(extentsFileExtents, volumeHeader + 208, 8, false);
        appendForkExtents(catalogExtents, volumeHeader + 288, 8, false);
    }

    // The extents tree comes before the catalog because it may hold the catalog's further extents.
    ReadExtentsTreeHeader();
    ReadCatalogTreeHeader();
    const bool extentsTreeValid = CheckExtentsTreeHeader();
    // Only a checked extents tree is searched: its node size divides every node position.
    if (extentsTreeValid) {
        const bool classic = isClassicHfs == 1;
        // A size larger than the inline extents cover means the file continues in overflow
        // records: with 100 blocks listed and a size of 120 blocks, the other 20 are looked up.
        // File ID 3 is the extents file, 4 the catalog, and fork type 0 the data fork.
        if (extentsFileSize > summedBlocks(extentsFileExtents) * blockSize) {
            ExtentList more = classic ? LookupHfsOverflowExtents(3, 0) : LookupHfsPlusOverflowExtents(3, 0);
            extentsFileExtents.insert(extentsFileExtents.end(), more.begin(), more.end());
        }
        if (catalogFileSize > summedBlocks(catalogExtents) * blockSize) {
            ExtentList more = classic ? LookupHfsOverflowExtents(4, 0) : LookupHfsPlusOverflowExtents(4, 0);
            catalogExtents.insert(catalogExtents.end(), more.begin(), more.end());
        }
    }
    // Only the node size is replaced when the header fails its check; the other catalog fields
    // stay as they were read.
    if (!CheckCatalogTreeHeader())
        catalogTree.nodeSize = GuessNodeSize();
    return catalogTree.nodeSize >= kUnit && catalogTree.nodeSize % kUnit == 0;
}

// Reads the first sector of the file's first extent, where node 0 begins with a 14-byte descriptor
// followed by the header record. Without extents, or when the read fails, tree and headerOffset
// are left as they were.
void HfsFreeBlockReader::readTreeHeader(const ExtentList &extents, TreeInfo &tree, uint64_t &headerOffset)
{
    if (extents.empty())
        return;
    const uint64_t offset = blockOffset(extents.front().startBlock);
    unsigned char node[kUnit];
    if (!readAt(offset, node, kUnit))
        return;
    headerOffset = offset;
    // The sector is raw disk data, so the fields are taken as big-endian, unlike those of the
    // swapped volume headers.
    tree.bLink = ReadBigEndian32(node + 4);
    tree.numRecords = ReadBigEndian16(node + 10);
    tree.rootNode = ReadBigEndian32(node + 16);
    tree.firstLeafNode = ReadBigEndian32(node + 24);
    tree.lastLeafNode = ReadBigEndian32(node + 28);
    tree.nodeSize = ReadBigEndian16(node + 32);
    tree.maxKeyLength = ReadBigEndian16(node + 34);
    tree.totalNodes = ReadBigEndian32(node + 36);
}

void HfsFreeBlockReader::ReadExtentsTreeHeader()
{
    // Despite its name, extentsHeaderSector receives a byte offset, and so does
    // catalogHeaderSector.
    readTreeHeader(extentsFileExtents, extentsTree, extentsHeaderSector);
}

void HfsFreeBlockReader::ReadCatalogTreeHeader()
{
    readTreeHeader(catalogExtents, catalogTree, catalogHeaderSector);
}

// Tests whether the header describes a tree that fits its file. A header node has no predecessor
// and holds exactly three records; a tree with no root or leaves is refused as well.
bool HfsFreeBlockReader::checkTreeHeader(const TreeInfo &tree, uint64_t headerOffset, uint64_t fileSize)
{
    if (tree.bLink != 0 || tree.numRecords != 3)
        return false;
    // The file's size in 512-byte units is the largest number of nodes it could hold, since no
    // node is smaller; node numbers must stay below it.
    const uint64_t c = fileSize / kUnit;
    for (uint32_t node : {tree.rootNode, tree.firstLeafNode, tree.lastLeafNode})
        if (node == 0 || c == 0 || node > c - 1)
            return false;
    if (tree.nodeSize < kUnit || tree.nodeSize % kUnit)
        return false;
    // The node total has to match the file's size exactly: a file of 1048576 bytes with 4096-byte
    // nodes must claim 256.
    if (tree.totalNodes > c || fileSize / tree.nodeSize != tree.totalNodes)
        return false;
    unsigned char last[kUnit];
    // The last two bytes of a node hold the offset of its first record, which directly follows the
    // 14-byte descriptor. A failed read does not reject the header, only a value that was read and
    // differs.
    if (readAt(headerOffset + tree.nodeSize - kUnit, last, kUnit) && ReadBigEndian16(last + kUnit - 2) != 14)
        return false;
    return true;
}

bool HfsFreeBlockReader::CheckExtentsTreeHeader()
{
    return !extentsFileExtents.empty() && checkTreeHeader(extentsTree, extentsHeaderSector, extentsFileSize);
}

bool HfsFreeBlockReader::CheckCatalogTreeHeader()
{
    return !catalogExtents.empty() && checkTreeHeader(catalogTree, catalogHeaderSector, catalogFileSize);
}

// Finds the node size without the header. Each node ends with the offset 14, so a sector ending in
// that value probably closes a node, and the commonest distance between such sectors is the node
// size. With 8192-byte nodes the hits fall on sectors 15, 31 and 47, each 16 apart, and 16 * 512
// gives 8192.
uint16_t HfsFreeBlockReader::GuessNodeSize()
{
    uint32_t histogram[65] = {};
    std::vector<unsigned char> buffer;
    for (const Extent &extent : catalogExtents) {
        if (extent.startBlock == 0)
            continue;
        const uint64_t begin = blockOffset(extent.startBlock);
        const uint64_t sectors = uint64_t(extent.blockCount) * (blockSize / kUnit);
        bool seen = false;
        uint64_t previous = 0;
        for (uint64_t s = 0; s < sectors;) {
            const uint32_t take = uint32_t(std::min<uint64_t>(sectors - s, kChunkBytes / kUnit));
            buffer.resize(size_t(take) * kUnit);
            // An unreadable chunk is skipped whole. If more follows, it was 8192 sectors long, so
            // the distance across the gap exceeds 64 and is not counted.
            if (!readAt(begin + s * kUnit, buffer.data(), take * kUnit)) {
                s += take;
                continue;
            }
            for (uint32_t k = 0; k < take; ++k) {
                if (ReadBigEndian16(buffer.data() + size_t(k) * kUnit + kUnit - 2) != 14)
                    continue;
                const uint64_t index = s + k;
                // The first hit in an extent is measured from the extent's start, where a node is
                // taken to begin; hence index + 1.
                const uint64_t distance = seen ? index - previous : index + 1;
                if (distance <= 64)
                    ++histogram[distance];
                seen = true;
                previous = index;
            }
            s += take;
        }
    }
    // Slot 0 stays empty because no distance is below 1, so best = 0 means no hit and returns 0.
    // On a tie the smaller size wins. The largest result, 64 * 512 = 32768, still fits 16 bits.
    uint32_t best = 0;
    for (uint32_t i = 1; i <= 64; ++i)
        if (histogram[i] > histogram[best])
            best = i;
    return histogram[best] ? uint16_t(best * kUnit) : 0;
}

// Counts whole nodes only; a remainder at the end of the extent is dropped. A node size of zero
// gives 0 instead of a division by zero.
uint32_t HfsFreeBlockReader::NodeCountOfExtent(const Extent &extent, const TreeInfo &tree) const
{
    if (tree.nodeSize == 0)
        return 0;
    return uint32_t(uint64_t(extent.blockCount) * blockSize / tree.nodeSize);
}

// Node numbers run on through the extents in list order. With two extents of 10 blocks of 4096
// bytes and 8192-byte nodes, each holds 5, so node 7 is the third in the second extent, 16384
// bytes in. False means the number lies past the last extent.
bool HfsFreeBlockReader::findNode(const ExtentList &extents, const TreeInfo &tree, uint32_t node,
                                  uint64_t *offset) const
{
    for (const Extent &extent : extents) {
        const uint32_t count = NodeCountOfExtent(extent, tree);
        if (node < count) {
            *offset = blockOffset(extent.startBlock) + uint64_t(node) * tree.nodeSize;
            return true;
        }
        node -= count;
    }
    return false;
}

HfsFreeBlockReader::ExtentList HfsFreeBlockReader::LookupHfsOverflowExtents(uint32_t fileId, uint8_t forkType)
{
    return lookupOverflowExtents(fileId, forkType, true);
}

HfsFreeBlockReader::ExtentList HfsFreeBlockReader::LookupHfsPlusOverflowExtents(uint32_t fileId, uint8_t forkType)
{
    return lookupOverflowExtents(fileId, forkType, false);
}

// Descends from the root to the last index record whose key is not greater than the file's
// first possible key, then reads the leaves forward (following fLink) and collects the
// file's records in key order. Every node visit counts against the tree's node total, so a
// damaged tree cannot make the walk loop.
HfsFreeBlockReader::ExtentList HfsFreeBlockReader::lookupOverflowExtents(uint32_t fileId, uint8_t forkType,
                                                                         bool classic)
{
    // Whatever ends the walk, the extents collected so far are returned, so a caller that needs
    // the complete fork has to compare the block totals, as checkBitmap does.
    ExtentList result;
    const uint32_t nodeSize = extentsTree.nodeSize;
    if (nodeSize < kUnit)
        return result;
    std::vector<unsigned char> node(nodeSize);
    uint32_t current = extentsTree.rootNode;
    uint64_t visits = 0;
    bool inLeaves = false;
    while (visits++ <= extentsTree.totalNodes) {
        uint64_t offset;
        if (!findNode(extentsFileExtents, extentsTree, current, &offset) || !readAt(offset, node.data(), nodeSize))
            break;
        const uint8_t kind = node[8];
        const uint32_t records = ReadBigEndian16(node.data() + 10);
        const uint32_t fLink = ReadBigEndian32(node.data());
        // Kind 0 is an index node and 0xFF a leaf; once the walk follows leaf links, only leaves
        // are accepted. The descriptor and the table of record offsets must fit the node, or the
        // subtraction below would wrap.
        if ((kind != 0 && kind != 0xFF) || (inLeaves && kind != 0xFF) || 14 + 2 * (records + 1) > nodeSize)
            break;
        // Records end where the offset table begins. It has one entry more than there are records:
        // a 512-byte node with 3 records keeps 8 bytes for it, so records end at 504.
        const uint32_t recordsEnd = nodeSize - 2 * (records + 1);
        uint32_t child = 0;
        bool haveChild = false;
        for (uint32_t r = 0; r < records; ++r) {
            // The offset table grows backwards from the node's end: record 0 is in the last two
            // bytes, record 1 in the two before.
            const uint32_t at = ReadBigEndian16(node.data() + nodeSize - 2 - 2 * r);
            // The 12 bytes cover the longest key part read below, the HFS Plus start block at
            // bytes 8 to 11.
            if (at < 14 || at + 12 > recordsEnd)
                return result;
            const unsigned char *rec = node.data() + at;
            uint32_t recordFileId, recordStart, dataAt;
            uint8_t recordFork;
            if (classic) {
                recordFork = rec[1];
                recordFileId = ReadBigEndian32(rec + 2);
                recordStart = ReadBigEndian16(rec + 6);
                // The classic key has a one-byte length and its data starts on an even offset: a
                // key length of 7 gives (1 + 7 + 1) & ~1 = 8. HFS Plus uses a two-byte length, and
                // its data follows the key directly.
                dataAt = at + ((1u + rec[0] + 1u) & ~1u);
            } else {
                recordFork = rec[2];
                recordFileId = ReadBigEndian32(rec + 4);
                recordStart = ReadBigEndian32(rec + 8);
                dataAt = at + 2 + ReadBigEndian16(rec);
            }
            const int order = compareKey(recordFileId, recordFork, fileId, forkType);
            if (kind == 0) {
                // Even a record with an equal key is not followed when an earlier child is known:
                // the fork's first records may be at the end of that earlier subtree, and the leaf
                // links lead on from there.
                if (order >= 0 && haveChild)
                    break;
                if (dataAt + 4 > recordsEnd)
                    return result;
                child = ReadBigEndian32(node.data() + dataAt);
                haveChild = true;
                if (order >= 0)
                    break;   // even the first key is beyond: the file can only be in its subtree
                continue;
            }
            if (order < 0)
                continue;
            // Leaf records are sorted, so the first larger key proves that the fork has no more of
            // them.
            if (order > 0)
                return result;
            const int count = classic ? 3 : 8;
            const uint32_t size = classic ? 4 : 8;
            if (dataAt + count * size > recordsEnd)
                return result;
            // The key says where in the file this record's first extent begins, so the positions
            // continue those of the inline extents.
            uint32_t fileBlock = recordStart;
            for (int e = 0; e < count; ++e) {
                const unsigned char *d = node.data() + dataAt + e * size;
                const uint32_t start = classic ? ReadBigEndian16(d) : ReadBigEndian32(d);
                const uint32_t blocks = classic ? ReadBigEndian16(d + 2) : ReadBigEndian32(d + 4);
                if (start == 0 && blocks == 0)
                    return result;
                result.push_back({start, blocks, fileBlock});
                fileBlock += blocks;
            }
        }
        if (kind == 0) {
            if (!haveChild)
                break;
            current = child;
            continue;
        }
        // Following the link reaches records of the same fork that spill into the next leaf; zero
        // marks the last one.
        if (fLink == 0)
            break;
        inLeaves = true;
        current = fLink;
    }
    return result;
}

// Rebuilds the list from scratch and relies on the geometry, header copy and extents set by a
// successful ParseVolume.
void HfsFreeBlockReader::BuildFreeList()
{
    freeBlocks.clear();
    freeBlockCount = 0;
    bitmapTrusted = false;
    if (isClassicHfs == 1)
        ReadHfsBitmap();
    else
        ReadAllocationFile();
    // A stopped scan leaves a partial list, with bitmapTrusted still false and no message printed.
    if (StopRequested)
        return;
    bitmapTrusted = checkBitmap();
    if (!bitmapTrusted) {
        // A bitmap read from the wrong blocks would send zeroes over the volume's files.
        std::fprintf(stderr, "The volume's allocation bitmap does not agree with its header; nothing is written.\n");
        freeBlocks.clear();
        freeBlockCount = 0;
    }
}

void HfsFreeBlockReader::ReadHfsBitmap()
{
    // Classic HFS keeps its headers outside the allocation blocks.
    volumeDataEnd = 0;
    // The list may not grow past the header's free count, while the scan still counts every clear
    // bit for checkBitmap to compare.
    scanBitmap(totalBlocks, std::min(headerFreeBlocks, totalBlocks));
}

void HfsFreeBlockReader::ReadAllocationFile()
{
    // End of the blocks the file system itself counts, which can lie before the end of the
    // volume's range; touchesVolumeHeaders uses it.
    volumeDataEnd = blockZeroOffset + uint64_t(totalBlocks) * blockSize;
    allocationExtents.clear();
    appendForkExtents(allocationExtents, volumeHeader + 128, 8, false);
    const uint64_t forkBlocks = hostU32(volumeHeader + 124);
    // More blocks than the eight inline extents cover means the allocation file, file ID 6, has
    // overflow records. The tree is checked again first because the search divides by its node
    // size.
    if (forkBlocks > summedBlocks(allocationExtents) && CheckExtentsTreeHeader()) {
        ExtentList more = LookupHfsPlusOverflowExtents(6, 0);
        allocationExtents.insert(allocationExtents.end(), more.begin(), more.end());
    }
    // The last block holds the alternate header and is never listed.
    const uint32_t bits = totalBlocks ? totalBlocks - 1 : 0;
    scanBitmap(bits, std::min(headerFreeBlocks, bits));
}

// False as soon as one block is marked free or an extent reaches past the last block. An empty
// list passes. A bitmap part that cannot be read counts as in use, so it does not fail this test.
bool HfsFreeBlockReader::extentsInUse(const ExtentList &extents)
{
    std::vector<uint8_t> bits;
    for (const Extent &e : extents) {
        if (e.blockCount == 0)
            continue;
        if (uint64_t(e.startBlock) + e.blockCount > totalBlocks)
            return false;
        readBlockStates(e.startBlock, e.blockCount, bits);
        if (std::find(bits.begin(), bits.end(), 0) != bits.end())
            return false;
    }
    return true;
}

// The bitmap that was read must describe this volume: what the volume itself holds is marked in
// use, and the counts agree with the header. Only the bitmap and the extents the reader knows
// already are looked at.
bool HfsFreeBlockReader::checkBitmap()
{
    if (blockSize == 0 || totalBlocks == 0 || bitmapFreeBits != headerFreeBlocks)
        return false;
    if (isClassicHfs == 1)
        return extentsInUse(extentsFileExtents) && extentsInUse(catalogExtents);

    // The allocation file covers every block and its extents are its whole fork.
    const uint64_t forkBlocks = hostU32(volumeHeader + 124);
    // Each bitmap byte covers 8 blocks, so one block of 4096 bytes describes 32768 of them.
    if (summedBlocks(allocationExtents) != forkBlocks || forkBlocks * blockSize * 8 < totalBlocks)
        return false;
    const uint64_t volumeBytes = uint64_t(totalBlocks) * blockSize;
    // The boot sectors and the header fill the first 1536 bytes: 3 blocks of 512 bytes, or 1 of
    // 4096. The alternate header lies in the last 1024 bytes: with 100 blocks of 4096 bytes that
    // is block 99 alone.
    const uint32_t headBlocks = uint32_t((1536 + blockSize - 1) / blockSize);
    const uint32_t tailFirst = uint32_t((volumeBytes - 1024) / blockSize);
    // This has to come before tailFirst is used: on a volume shorter than 1024 bytes the
    // subtraction above would have wrapped.
    if (headBlocks > totalBlocks)
        return false;
    ExtentList own{{0, headBlocks, 0}, {tailFirst, totalBlocks - tailFirst, 0}};
    ExtentList attributes, startup;
    appendForkExtents(attributes, volumeHeader + 368, 8, false);
    appendForkExtents(startup, volumeHeader + 448, 8, false);
    for (const ExtentList *list : {&own, &allocationExtents, &extentsFileExtents, &catalogExtents, &attributes, &startup})
        if (!extentsInUse(*list))
            return false;
    return true;
}

// Tells whether a byte range on the medium meets the boot sectors and header at the start or an
// alternate header at either possible end. BuildFreeList must have run, since it sets
// volumeDataEnd.
bool HfsFreeBlockReader::touchesVolumeHeaders(uint64_t offset, uint64_t length) const
{
    const uint64_t end = offset + length;
    // Ranges are half open, so one that begins exactly where the other ends does not overlap it.
    auto overlaps = [&](uint64_t from, uint64_t to) { return offset < to && from < end; };
    if (overlaps(volumeBeginOffset, volumeBeginOffset + 1536))
        return true;
    if (volumeEndOffset >= 1024 && overlaps(volumeEndOffset - 1024, volumeEndOffset))
        return true;
    // Covers a file system that ends before its partition does. Classic HFS sets volumeDataEnd to
    // 0, which turns this test off.
    return volumeDataEnd >= 1024 && overlaps(volumeDataEnd - 1024, volumeDataEnd);
}

// Bitmap bytes [byteIndex, byteIndex + length); what cannot be read reads as all in use.
void HfsFreeBlockReader::readBitmapBytes(uint64_t byteIndex, uint32_t length, unsigned char *out)
{
    if (isClassicHfs == 1) {
        // The classic bitmap is one contiguous area, so a single read usually does. If it fails,
        // the range is read again in sector-sized pieces, and only the bad ones become 0xFF.
        if (readAt(bitmapOffset + byteIndex, out, length))
            return;
        for (uint32_t done = 0; done < length;) {
            // The first piece ends on a sector boundary: from byte 500 it takes 12 bytes, after
            // that 512 at a time.
            const uint32_t take = std::min<uint32_t>(length - done, kUnit - uint32_t((byteIndex + done) % kUnit));
            if (!readAt(bitmapOffset + byteIndex + done, out + done, take))
                std::memset(out + done, 0xFF, take);
            done += take;
        }
        return;
    }
    for (uint32_t done = 0; done < length;) {
        const uint64_t at = byteIndex + done;
        // The allocation file may be scattered, so the byte position is turned into a block of the
        // file and then looked up in its extents.
        const uint64_t fileBlock = at / blockSize;
        const uint32_t within = uint32_t(at % blockSize);
        const Extent *hit = nullptr;
        for (const Extent &e : allocationExtents) {
            if (e.startBlock != 0 && fileBlock >= e.fileBlock && fileBlock < uint64_t(e.fileBlock) + e.blockCount) {
                hit = &e;
                break;
            }
        }
        // A part of the file that no extent covers is filled as in use, up to the end of the
        // block, so none of its blocks can be listed as free.
        if (!hit) {
            const uint32_t take = std::min<uint32_t>(length - done, blockSize - within);
            std::memset(out + done, 0xFF, take);
            done += take;
            continue;
        }
        // One read runs as far as the extent does, because its blocks lie next to each other on
        // the medium.
        const uint64_t extentEnd = (uint64_t(hit->fileBlock) + hit->blockCount) * blockSize;
        const uint32_t take = uint32_t(std::min<uint64_t>(length - done, extentEnd - at));
        const uint64_t disk = blockOffset(uint32_t(hit->startBlock + (fileBlock - hit->fileBlock))) + within;
        if (!readAt(disk, out + done, take)) {
            // Fall back to single blocks so that one bad block does not hide its neighbours.
            for (uint32_t part = 0; part < take;) {
                const uint32_t piece = std::min<uint32_t>(take - part, blockSize - uint32_t((at + part) % blockSize));
                if (!readAt(disk + part, out + done + part, piece))
                    std::memset(out + done + part, 0xFF, piece);
                part += piece;
            }
        }
        done += take;
    }
}

// Lists the free blocks below bitLimit, up to freeLimit of them, and counts every free bit
// below bitLimit, so that the count can be held against the header's.
void HfsFreeBlockReader::scanBitmap(uint32_t bitLimit, uint32_t freeLimit)
{
    std::vector<unsigned char> chunk;
    const uint64_t totalBytes = (uint64_t(bitLimit) + 7) / 8;
    bitmapFreeBits = 0;
    // Joins a run to the previous one when they touch, which works because the scan delivers
    // blocks in rising order. The full count enters bitmapFreeBits before the limit cuts it: with
    // a limit of 100 and 90 listed, a run of 64 adds 10 to the list but 64 to the count.
    auto addFree = [this, freeLimit](uint32_t block, uint32_t count) {
        bitmapFreeBits += count;
        if (freeBlockCount >= freeLimit)
            return;
        count = std::min(count, freeLimit - freeBlockCount);
        if (!freeBlocks.empty() && freeBlocks.back().start + freeBlocks.back().count == block)
            freeBlocks.back().count += count;
        else
            freeBlocks.push_back({block, count});
        freeBlockCount += count;
    };
    for (uint64_t byte = 0; byte < totalBytes; byte += kChunkBytes) {
        if (StopRequested)
            return;
        const uint32_t length = uint32_t(std::min<uint64_t>(kChunkBytes, totalBytes - byte));
        chunk.resize(length);
        readBitmapBytes(byte, length, chunk.data());
        for (uint32_t k = 0; k < length;) {
            const uint64_t firstBit = (byte + k) * 8;
            // Eight clear bytes at a time: the common case of a mostly empty volume.
            if (k + 8 <= length && firstBit + 64 <= bitLimit) {
                // Only all-set and all-clear words are acted on, so the host's byte order does not
                // matter. A mixed word falls through to the single-byte path, which moves on by
                // one byte.
                uint64_t word;
                std::memcpy(&word, chunk.data() + k, 8);
                if (word == ~uint64_t(0)) {
                    k += 8;
                    continue;
                }
                if (word == 0) {
                    addFree(uint32_t(firstBit), 64);
                    k += 8;
                    continue;
                }
            }
            const unsigned char value = chunk[k];
            // The highest bit stands for the lowest block: in byte 2, a value of 0xBF has only
            // 0x40 clear, so block 17 is free.
            for (uint32_t bit = 0; bit < 8; ++bit) {
                const uint64_t block = firstBit + bit;
                // The last byte may have bits past the limit that belong to no block to be listed.
                if (block >= bitLimit)
                    break;
                if (!(value & (0x80 >> bit)))
                    addFree(uint32_t(block), 1);
            }
            ++k;
        }
    }
}

// Fills bits with one entry per block, 1 for in use and 0 for free, read afresh from the medium.
// Blocks whose bitmap bytes cannot be read come out as in use.
void HfsFreeBlockReader::readBlockStates(uint32_t first, uint32_t count, std::vector<uint8_t> &bits)
{
    bits.resize(count);
    if (count == 0)
        return;
    // Only the bitmap bytes that hold these blocks' bits, into a buffer kept between calls: a
    // wipe asks once for every stretch it writes.
    const uint64_t firstByte = first / 8;
    // For 10 blocks from block 10 on, bytes 1 to 2 are read; block 10 is then the bit 0x80 >> 2 of
    // stateBytes[0]. The 64-bit sum keeps high block numbers from wrapping.
    const uint64_t lastByte = (uint64_t(first) + count - 1) / 8;
    stateBytes.resize(size_t(lastByte - firstByte + 1));
    readBitmapBytes(firstByte, uint32_t(stateBytes.size()), stateBytes.data());
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t block = uint64_t(first) + i;
        const unsigned char value = stateBytes[size_t(block / 8 - firstByte)];
        bits[i] = (value & (0x80 >> (block % 8))) ? 1 : 0;
    }
}
