/*
 * Builds a disk image in memory and turns it into the only medium of a test machine. The writers
 * address bytes by sector and offset through one pointer calculation, so they follow the sector
 * size given at construction, and the wider integer writers are built from the 16-bit ones. The
 * image becomes a file only when install() writes the buffer under the test root and describes it
 * in the machine, so bytes changed later need another install(). The functions at the end read the
 * list that a scan leaves, so they belong after one.
 */
#pragma once

#include "TestRoot.h"
#include "disk/DiskRecords.h"
#include "disk/TextFields.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <cstdint>

// A disk image built byte by byte in a test, and the machine that holds it as its only disk.
class DiskImage
{
public:
    explicit DiskImage(qint64 sectors, int sectorSize = 512)
        : bytes(int(sectors * sectorSize), '\0'), sectorSize(sectorSize) {}

    QByteArray bytes;
    int sectorSize;

    // With 512-byte sectors at(2, 28) is byte 1052. The caller keeps sector and offset inside the
    // image, and the pointer lasts only until bytes is resized.
    char *at(qint64 sector, int offset = 0) { return bytes.data() + sector * sectorSize + offset; }
    void be16(qint64 sector, int offset, uint16_t v)
    {
        char *p = at(sector, offset);
        p[0] = char(v >> 8);
        p[1] = char(v);
    }
    void be32(qint64 sector, int offset, uint32_t v)
    {
        be16(sector, offset, uint16_t(v >> 16));
        be16(sector, offset + 2, uint16_t(v));
    }
    void le16(qint64 sector, int offset, uint16_t v)
    {
        char *p = at(sector, offset);
        p[0] = char(v);
        p[1] = char(v >> 8);
    }
    void le32(qint64 sector, int offset, uint32_t v)
    {
        le16(sector, offset, uint16_t(v));
        le16(sector, offset + 2, uint16_t(v >> 16));
    }
    void le64(qint64 sector, int offset, uint64_t v)
    {
        le32(sector, offset, uint32_t(v));
        le32(sector, offset + 4, uint32_t(v >> 32));
    }
    void text(qint64 sector, int offset, const QByteArray &t) { memcpy(at(sector, offset), t.constData(), size_t(t.size())); }
    void raw(qint64 sector, int offset, std::initializer_list<uint8_t> b)
    {
        int i = 0;
        for (uint8_t v : b)
            at(sector, offset)[i++] = char(v);
    }

    // An Apple partition map entry in its sector.
    void apmEntry(qint64 sector, uint32_t mapEntries, uint32_t start, uint32_t count, const QByteArray &name,
                  const QByteArray &type)
    {
        text(sector, 0, "PM");
        be32(sector, 4, mapEntries);
        be32(sector, 8, start);
        be32(sector, 12, count);
        text(sector, 16, name.left(32));
        text(sector, 48, type.left(32));
    }

    // One of the four entries of a boot record.
    void mbrEntry(qint64 sector, int slot, uint8_t type, uint32_t first, uint32_t count)
    {
        // Slots count from 0 and entries take 16 bytes each, so slot 1 has its type at 446 + 16 +
        // 4 = 466.
        at(sector, 446 + 16 * slot)[4] = char(type);
        le32(sector, 446 + 16 * slot + 8, first);
        le32(sector, 446 + 16 * slot + 12, count);
        raw(sector, 510, {0x55, 0xAA});
    }

    // Writes the image into the root and describes it as the machine's only disk.
    void install(const TestRoot &root, QJsonObject medium = QJsonObject()) const
    {
        QDir().mkpath(root.host(QStringLiteral("/disks")));
        QFile file(root.host(QStringLiteral("/disks/disk0.img")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        // A block size or size that the caller supplies is kept, so a test can describe a medium
        // that differs from its image. The BSD name, kind and backing file are overwritten.
        if (!medium.contains(QLatin1String("blockSize")))
            medium.insert(QStringLiteral("blockSize"), sectorSize);
        if (!medium.contains(QLatin1String("size")))
            medium.insert(QStringLiteral("size"), bytes.size());
        medium.insert(QStringLiteral("bsdName"), QStringLiteral("disk0"));
        medium.insert(QStringLiteral("name"), medium.value(QLatin1String("name")).toString(QStringLiteral("Test Media")));
        medium.insert(QStringLiteral("kind"), QStringLiteral("block"));
        medium.insert(QStringLiteral("backingFile"), QStringLiteral("disks/disk0.img"));
        QJsonObject machine = TestRoot::defaultMachine();
        machine.insert(QStringLiteral("media"), QJsonArray{medium});
        root.writeMachine(machine);
    }
};

// The records of the scan's list whose parent is the given item.
inline QList<const DriveItem *> PartitionsOf(uint32_t disk)
{
    // The result points into the scan's own list and keeps its order, so it is good only until
    // those records go.
    QList<const DriveItem *> found;
    for (const DriveItem *d = DriveItemList.head; d; d = d->next)
        if (d->parentNumber == disk)
            found.append(d);
    return found;
}

inline QString NameOf(const DriveItem *d)
{
    return Text16(d->displayName, 128);
}
