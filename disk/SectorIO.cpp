/*
 * Moves sectors between devices and memory and decodes what they hold. Reads open the device anew
 * for each call and place themselves by the global SectorSize, which must be set for that disk
 * beforehand; writes use the caller's descriptor and fixed 512-byte sectors. The big-endian
 * readers pick single fields out of a buffer, while the two Swap functions convert a whole
 * structure in place.
 */
#include "disk/SectorIO.h"
#include "disk/DiskRecords.h"
#include "platform/RawDevice.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

int32_t ReadSectors(const char *devicePath, uint64_t sector, void *buffer, uint32_t length)
{
    if (!devicePath || !buffer)
        return 0;
    const int fd = platform::openDevice(QByteArray(devicePath), O_RDONLY);
    if (fd < 0)
        return 0;
    const off_t offset = off_t(sector * uint64_t(SectorSize));
    uint32_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, static_cast<char *>(buffer) + done, length - done, offset + off_t(done));
        // A signal is no failure, so the same piece is tried again. The end of the medium or a
        // real error ends the loop, and the caller gets the bytes read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint32_t(n);
    }
    ::close(fd);
    return int32_t(done);
}

int32_t ReadSectors(const QString &devicePath, uint64_t sector, void *buffer, uint32_t length)
{
    return ReadSectors(devicePath.toUtf8().constData(), sector, buffer, length);
}

bool WriteSectors(int fd, uint64_t sector, const void *data, int32_t length)
{
    // Reported first, while errno can still hold the caller's failed open. The code then runs on
    // through lseek and write, which both fail on a negative descriptor, so the result is false.
    if (fd < 0)
        std::perror("open");
    // A sector whose byte offset does not fit a file offset cannot be reached (the product
    // would wrap round to the start of the disk).
    const bool reachable = sector <= uint64_t(std::numeric_limits<off_t>::max()) / 512u;
    if (!reachable)
        errno = EINVAL;
    if (!reachable || ::lseek(fd, off_t(sector * 512u), SEEK_SET) < 0) {
        std::perror("lseek");
        // Writing now would put the data wherever the descriptor happens to point.
        if (fd >= 0)
            return false;
    }
    const ssize_t written = ::write(fd, data, size_t(length < 0 ? 0 : length));
    if (written < 0) {
        std::perror("write");
        return false;
    }
    // A short write is not continued but counts as a failure. A negative length also ends here, as
    // zero bytes are written for it.
    if (written != length) {
        std::fprintf(stderr, "%d bytes written, expected %d.\n", int(written), int(length));
        return false;
    }
    return true;
}

void FormatSizeText(uint64_t count, char *out, uint32_t bytesPerUnit)
{
    const uint64_t bytes = count * uint64_t(bytesPerUnit);
    double value;
    const char *suffix;
    if (bytes >> 40) {
        value = double(bytes) / double(1ull << 40);
        suffix = " TB";
    } else if (bytes >> 30) {
        value = double(bytes) / double(1ull << 30);
        suffix = " GB";
    } else if (bytes >> 20) {
        value = double(bytes) / double(1ull << 20);
        suffix = " MB";
    } else {
        value = double(bytes) / 1024.0;
        suffix = " KB";
    }
    char text[64];
    // The blank in the format explains the uneven spacing: 200 MiB gives "200 " and then " MB",
    // while 465.76172 is cut to "465.76" and loses it.
    std::snprintf(text, sizeof text, "%.8g ", value);
    // Keep at most two decimals; with two or more the cut also drops the blank behind them.
    if (char *point = std::strchr(text, '.')) {
        const size_t keep = size_t(point - text) + 3;
        if (std::strlen(text) > keep)
            text[keep] = '\0';
    }
    std::snprintf(out, 32, "%.24s%s", text, suffix);
}

QString FormatSizeText(uint64_t count, uint32_t bytesPerUnit)
{
    char text[32];
    FormatSizeText(count, text, bytesPerUnit);
    return QString::fromLatin1(text);
}

uint32_t ReadBigEndian32(const void *p)
{
    if (!p)
        return 0;
    const auto *b = static_cast<const unsigned char *>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint16_t ReadBigEndian16(const void *p)
{
    if (!p)
        return 0;
    const auto *b = static_cast<const unsigned char *>(p);
    return uint16_t(b[0] << 8 | b[1]);
}

namespace {
void swap16(unsigned char *p)
{
    std::swap(p[0], p[1]);
}

void swap32(unsigned char *p)
{
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

void swap64(unsigned char *p)
{
    for (int i = 0; i < 4; ++i)
        std::swap(p[i], p[7 - i]);
}
} // namespace

void SwapMdb(unsigned char *mdb)
{
    // The signature at offset 0 is left in disk order. Swapping is its own inverse, so a second
    // call restores the disk order.
    for (int offset : {2, 6, 20, 24, 30, 64, 70, 74, 78, 84, 88, 130, 146})
        swap32(mdb + offset);
    for (int offset : {10, 12, 14, 16, 18, 28, 34, 68, 82, 124, 126, 128})
        swap16(mdb + offset);
    // Each record is three extents of two 16-bit fields, 12 bytes; the second ends at 162, the
    // size of the block.
    for (int record : {134, 150})
        for (int field = 0; field < 6; ++field)
            swap16(mdb + record + 2 * field);
}

void SwapVolumeHeader(unsigned char *header)
{
    // Starts behind the signature and version, which keep disk order, as do bytes 80 to 111. Each
    // fork below takes 80 bytes, the last ending at 512.
    for (int offset = 4; offset <= 68; offset += 4)
        swap32(header + offset);
    swap64(header + 72);
    for (int fork : {112, 192, 272, 352, 432}) {
        swap64(header + fork);          // logical size
        swap32(header + fork + 8);      // clump size
        swap32(header + fork + 12);     // total blocks
        for (int extent = 0; extent < 8; ++extent) {
            swap32(header + fork + 16 + 8 * extent);
            swap32(header + fork + 20 + 8 * extent);
        }
    }
}
