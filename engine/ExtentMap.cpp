#include "engine/ExtentMap.h"

#include <QCryptographicHash>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Extents asked for per FIEMAP call: what bounds the memory of a map.
constexpr unsigned Batch = 128;
// Stands for the physical place of an extent the file system does not tell.
constexpr uint64_t Unknown = UINT64_MAX;

// A FIEMAP request with room for a batch of extents after its header.
class FiemapBuffer
{
public:
    struct fiemap &head() { return *reinterpret_cast<struct fiemap *>(storage); }
    const struct fiemap_extent &extent(unsigned i) { return head().fm_extents[i]; }

private:
    alignas(struct fiemap) unsigned char storage[sizeof(struct fiemap) + Batch * sizeof(struct fiemap_extent)];
};

bool unsupported(int err)
{
    return err == EOPNOTSUPP || err == ENOTTY;
}

// Folds extents into a digest, joining those that follow each other on the file and on the
// medium alike: the same blocks read the same however the file system splits its records
// (an extent allocated but not written becomes a written one once the passes went over it).
class Digest
{
public:
    Digest()
        : hash(QCryptographicHash::Sha256)
    {
    }

    void add(uint64_t logical, uint64_t physical, uint64_t length)
    {
        if (length == 0)
            return;
        if (pending && logical == last.logical + last.length
            && (physical == Unknown ? last.physical == Unknown
                                    : last.physical != Unknown && physical == last.physical + last.length)) {
            last.length += length;
            return;
        }
        flush();
        last = {logical, physical, length};
        pending = true;
    }

    QByteArray result()
    {
        flush();
        return hash.result();
    }

private:
    void flush()
    {
        if (!pending)
            return;
        const uint64_t fields[3] = {last.logical, last.physical, last.length};
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(fields), sizeof fields));
        pending = false;
    }

    struct Extent
    {
        uint64_t logical, physical, length;
    };
    QCryptographicHash hash;
    Extent last{};
    bool pending = false;
};

// One FIEMAP call over [from, from + length). False, with errno, when it failed.
bool fiemapCall(int fd, FiemapBuffer &buffer, uint64_t from, uint64_t length, uint32_t flags, unsigned count)
{
    struct fiemap &head = buffer.head();
    std::memset(&head, 0, sizeof head);
    head.fm_start = from;
    head.fm_length = length;
    head.fm_flags = flags;
    head.fm_extent_count = std::min(count, Batch);
    return ::ioctl(fd, FS_IOC_FIEMAP, &head) == 0;
}

// The physical extents of [0, end), a batch at a time, into the digest, once the file's writes
// have gone to the medium (FIEMAP_FLAG_SYNC: data still in the cache has no blocks yet). 1 when
// mapped, 0 when the file system gives no physical map, -1 (errno set) on failure.
int physicalExtents(int fd, uint64_t end, Digest &digest)
{
    FiemapBuffer buffer;
    uint32_t flags = FIEMAP_FLAG_SYNC;
    uint64_t from = 0;
    while (from < end) {
        if (!fiemapCall(fd, buffer, from, end - from, flags, Batch)) {
            if (from == 0 && unsupported(errno))
                return 0;
            if (errno == EBADR && flags != 0 && ::fdatasync(fd) == 0) {
                flags = 0; // the writes were flushed above instead
                continue;
            }
            return -1;
        }
        const unsigned mapped = buffer.head().fm_mapped_extents;
        if (mapped == 0)
            break;
        for (unsigned i = 0; i < mapped; ++i) {
            const struct fiemap_extent &e = buffer.extent(i);
            if (e.fe_logical >= end)
                break;
            const uint64_t length = std::min(e.fe_length, end - e.fe_logical);
            const bool known = !(e.fe_flags & (FIEMAP_EXTENT_UNKNOWN | FIEMAP_EXTENT_DELALLOC));
            digest.add(e.fe_logical, known ? e.fe_physical : Unknown, length);
        }
        const struct fiemap_extent &last = buffer.extent(mapped - 1);
        const uint64_t next = last.fe_logical + last.fe_length;
        if ((last.fe_flags & FIEMAP_EXTENT_LAST) || next <= from)
            break;
        from = next;
    }
    return 1;
}

// The ranges of [0, end) that hold data, into the digest. False (errno set) on failure.
bool dataRanges(int fd, uint64_t end, Digest &digest)
{
    uint64_t at = 0;
    while (at < end) {
        const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;
            if (errno != EINVAL)
                return false;
            digest.add(at, Unknown, end - at); // no holes told apart: all of it is data
            break;
        }
        if (uint64_t(data) >= end)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0)
            return false;
        const uint64_t stop = std::min(std::max(uint64_t(hole), uint64_t(data) + 1), end);
        digest.add(uint64_t(data), Unknown, stop - uint64_t(data));
        at = stop;
    }
    return true;
}

} // namespace

ExtentMap ExtentMap::mapOver(int fd, uint64_t length)
{
    ExtentMap map;
    map.m_error = EIO;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        map.m_error = errno;
        return map;
    }
    map.m_length = uint64_t(st.st_size);
    map.m_blocks = uint64_t(st.st_blocks);
    const uint64_t end = length == UINT64_MAX ? map.m_length : length;
    Digest digest;
    const int physical = end == 0 ? 0 : physicalExtents(fd, end, digest);
    map.m_physical = physical > 0;
    if (physical < 0 || (!map.m_physical && !dataRanges(fd, end, digest))) {
        map.m_error = errno;
        return map;
    }
    map.m_digest = digest.result();
    map.m_valid = true;
    map.m_error = 0;
    return map;
}

ExtentMap ExtentMap::take(int fd)
{
    return mapOver(fd, UINT64_MAX);
}

ExtentMap::Change ExtentMap::compare(int fd) const
{
    const ExtentMap now = mapOver(fd, m_length);
    if (!now.m_valid) {
        errno = now.m_error;
        return Change::Unreadable;
    }
    if (now.m_length < m_length)
        return Change::Shorter;
    // The physical map sees where every byte lies; without it, the data ranges and a drop in the
    // blocks held are all there is to see.
    if (now.m_physical != m_physical || now.m_digest != m_digest || (!m_physical && now.m_blocks < m_blocks))
        return Change::Moved;
    return now.m_length > m_length ? Change::Grown : Change::None;
}

bool ExtentMap::nextRange(int fd, uint64_t from, uint64_t to, uint64_t *start, uint64_t *end)
{
    if (from >= to)
        return false;
    uint64_t first = to;
    uint64_t last = to;
    const off_t data = ::lseek(fd, off_t(from), SEEK_DATA);
    if (data < 0 && errno != ENXIO) {
        // Data and holes cannot be told apart here: all of it is written.
        *start = from;
        *end = to;
        return true;
    }
    if (data >= 0 && uint64_t(data) < to) {
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        first = uint64_t(data);
        last = hole < 0 ? to : std::min(std::max(uint64_t(hole), first + 1), to);
    }
    // Blocks allocated but not written read as a hole, yet may keep older bytes of the file:
    // the first extent before the data found counts as well.
    if (first > from) {
        FiemapBuffer buffer;
        if (fiemapCall(fd, buffer, from, first - from, 0, 1) && buffer.head().fm_mapped_extents > 0) {
            const struct fiemap_extent &e = buffer.extent(0);
            const uint64_t begins = std::max(from, uint64_t(e.fe_logical));
            const uint64_t ends = std::min(to, uint64_t(e.fe_logical + e.fe_length));
            if (begins < first && ends > begins) {
                first = begins;
                last = ends;
            }
        }
    }
    if (first >= to)
        return false;
    *start = first;
    *end = last;
    return true;
}
