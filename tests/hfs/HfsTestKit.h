/*
 * Builds and inspects disk images by running external partitioning and file system tools, and
 * turns their reports into the machine description and the DriveItem that a test hands to the
 * engine. The usual path is to partition an image, write a volume into one partition at its byte
 * offset, describe the disk as disk2, and then compare the engine's free list and the image bytes
 * with the writer's manifest. Partitions count sectors while writeAt, the writer's layout and
 * fshfsinfo take bytes, so callers multiply by the sector size. No state is held in memory between
 * calls; layout.json and body.txt in the caller's folder are replaced on every call.
 */
#pragma once

// Disk images for the HFS tests: partition tables made by parted, sgdisk and fdisk, HFS+
// volumes by the test image writer, classic HFS volumes by hfsutils, and the machine
// description and volume records that point the engine at them.

#include "TestRoot.h"
#include "disk/DiskRecords.h"
#include "disk/SectorIO.h"
#include "engine/HfsFreeBlockReader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstring>

namespace hfskit {

struct Run
{
    QByteArray out;
    QByteArray err;
    // Stays -1 when the program could not be started, and run() also sets it after a crash, so
    // comparing with 0 catches both.
    int code = -1;
};

inline Run run(const QString &program, const QStringList &args, const QString &home = QString(),
               const QByteArray &input = QByteArray())
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The callers parse the tools' output, which must not be translated.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // hfsutils remembers the mounted volume in a file under HOME, so hmount, hcopy and humount,
    // each a process of its own, must be given the same folder.
    if (!home.isEmpty())
        env.insert(QStringLiteral("HOME"), home);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(10000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    // Gives end of input to a tool that reads a script from stdin, and to one that would otherwise
    // wait for an answer.
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.readAllStandardOutput(), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

// A file that cannot be opened and an empty file both give an empty array.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAt(const QString &path, qint64 offset, const QByteArray &data)
{
    QFile f(path);
    // ReadWrite does not truncate, so the bytes around the written range are kept; a missing file
    // is created.
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    return f.write(data) == data.size();
}

inline bool makeFile(const QString &path, qint64 size, char fill)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray chunk(1 << 20, fill);
    // The last piece is cut to what remains: 2.5 MiB is written as two full chunks and one of 512
    // KiB.
    for (qint64 done = 0; done < size; done += chunk.size())
        f.write(chunk.constData(), std::min<qint64>(chunk.size(), size - done));
    return true;
}

// The position in a list gives the partition number: element i becomes disk2s(i+1) in machineWith.
struct Partition
{
    qint64 start = 0;   // in sectors of the disk
    qint64 length = 0;
};

// Partitions as parted reports them ("unit s print", machine-readable).
inline QList<Partition> partedPartitions(const QString &image)
{
    QList<Partition> list;
    const Run r = run(QStringLiteral("/usr/sbin/parted"), {QStringLiteral("-m"), QStringLiteral("-s"), image,
                                                         QStringLiteral("unit"), QStringLiteral("s"), QStringLiteral("print")});
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> f = line.split(':');
        // The disk's own line also has a second field ending in "s", but its first field is a path
        // and not a number, so it is dropped here.
        if (f.size() < 4 || !f[1].endsWith('s') || f[0].toInt() == 0)
            continue;
        // Field 2 is the last sector and is not used: "2:6144s:55295s:49152s" gives start 6144 and
        // length 49152.
        list.append({f[1].chopped(1).toLongLong(), f[3].chopped(1).toLongLong()});
    }
    return list;
}

// Partitions of a disk with 4096-byte sectors as fdisk reports them.
inline QList<Partition> fdiskPartitions(const QString &image, int sectorSize)
{
    QList<Partition> list;
    const Run r = run(QStringLiteral("/usr/sbin/fdisk"), {QStringLiteral("-b"), QString::number(sectorSize), QStringLiteral("-l"),
                                                        QStringLiteral("-o"), QStringLiteral("Device,Start,Sectors"), image});
    for (const QByteArray &line : r.out.split('\n')) {
        // fdisk names partitions by the image path with a number appended; headings start
        // otherwise.
        if (!line.startsWith(image.toLocal8Bit()))
            continue;
        // Collapses the column padding so that a row splits into three fields, which needs an
        // image path without spaces.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() == 3)
            list.append({f[1].toLongLong(), f[2].toLongLong()});
    }
    return list;
}

// A machine whose disk2 is the image, with the partitions as the tools reported them.
inline QJsonObject machineWith(const QString &image, qint64 size, int blockSize, const QString &scheme,
                               const QList<Partition> &parts, const QMap<int, QString> &mountPoints = {})
{
    QJsonArray partitions;
    for (int i = 0; i < parts.size(); ++i) {
        const QString bsd = QStringLiteral("disk2s%1").arg(i + 1);
        // mountPoints is keyed by partition number, counted from 1; a partition without an entry
        // gets an empty mount point.
        partitions.append(QJsonObject{{QStringLiteral("bsdName"), bsd},
                                      {QStringLiteral("index"), i + 1},
                                      {QStringLiteral("start"), parts[i].start},
                                      {QStringLiteral("length"), parts[i].length},
                                      {QStringLiteral("name"), QStringLiteral("Part%1").arg(i + 1)},
                                      {QStringLiteral("mountPoint"), mountPoints.value(i + 1)}});
    }
    // The default media list is replaced as a whole, so disk2 is the one medium described.
    QJsonObject machine = TestRoot::defaultMachine();
    machine[QStringLiteral("media")] = QJsonArray{QJsonObject{
        {QStringLiteral("bsdName"), QStringLiteral("disk2")},
        {QStringLiteral("name"), QStringLiteral("Test Disk Media")},
        {QStringLiteral("kind"), QStringLiteral("block")},
        {QStringLiteral("size"), size},
        {QStringLiteral("blockSize"), blockSize},
        {QStringLiteral("backingFile"), image},
        {QStringLiteral("scheme"), scheme},
        {QStringLiteral("partitions"), partitions}}};
    return machine;
}

// The record the disk scan would make for a volume of disk2.
inline DriveItem volumeRecord(const QString &name, int partitionNumber, quint64 startSector, quint64 sectorCount,
                              quint32 volumeStart, quint8 fsKind, quint32 blockSize)
{
    DriveItem item;
    // Fields not set below are zero, among them isStartupVolume, which some tests set afterwards.
    std::memset(&item, 0, sizeof item);
    const std::u16string text = name.toStdU16String();
    std::memcpy(item.displayName, text.data(), std::min<size_t>(text.size(), 127) * 2);
    item.displayNameBytes = quint32(text.size() * 2);
    // The path names the whole disk, so startSector counts from the start of the disk and not of
    // the partition.
    std::strcpy(item.devicePath, "/dev/rdisk2");
    std::snprintf(item.bsdName, sizeof item.bsdName, "disk2s%d", partitionNumber);
    item.startSector = startSector;
    item.sectorCount = sectorCount;
    item.volumeStart = volumeStart;
    item.fsKind = fsKind;
    item.blockSize = blockSize;
    item.itemNumber = 2;
    item.parentNumber = 1;
    item.mediaKind = 1;
    return item;
}

// Runs the test image writer; returns its manifest.
inline QJsonObject writeHfsPlus(const QString &image, const QJsonObject &layout, const QString &folder)
{
    const QString layoutPath = folder + QStringLiteral("/layout.json");
    QFile f(layoutPath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(QJsonDocument(layout).toJson());
    // Closing flushes the layout to disk before the writer process opens it.
    f.close();
    const Run r = run(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(NORQUIL_FIXTURES_DIR "/hfsplus_writer.py"), image, layoutPath}, folder);
    // Failure gives an empty object, which is why callers check isEmpty().
    if (r.code != 0) {
        qWarning("writer: %s", r.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(r.out).object();
}

// path -> MD5 of every regular file, as fshfsinfo reads the volume at a byte offset.
inline QMap<QString, QString> fshfsDigests(const QString &image, qint64 offset, const QString &folder)
{
    QMap<QString, QString> digests;
    const QString body = folder + QStringLiteral("/body.txt");
    // Without this a run that wrote nothing could be read as the result of the call before.
    QFile::remove(body);
    const Run r = run(QStringLiteral("/usr/bin/fshfsinfo"), {QStringLiteral("-o"), QString::number(offset),
                                                           QStringLiteral("-H"), QStringLiteral("-B"), body,
                                                           QStringLiteral("-d"), image});
    if (r.code != 0)
        return digests;
    for (const QByteArray &line : readFile(body).split('\n')) {
        const QList<QByteArray> f = line.split('|');
        // Field 0 is the digest, field 1 the path and field 3 the mode, whose leading '-' marks a
        // regular file; folders and the empty last line are left out.
        if (f.size() > 3 && f[3].startsWith('-'))
            digests.insert(QString::fromUtf8(f[1]), QString::fromLatin1(f[0]));
    }
    return digests;
}

// Reads a volume's free list the way the wipe does.
class Reader : public HfsFreeBlockReader
{
public:
    // Call parse(), then build(), then runs(): the free list is made from the volume that was
    // parsed.
    explicit Reader(DriveItem *item) { useVolume(item); }
    bool parse() { return ParseVolume(); }
    void build() { BuildFreeList(); }
    QList<QPair<quint32, quint32>> runs() const
    {
        QList<QPair<quint32, quint32>> list;
        for (const FreeRun &r : freeRuns())
            list.append({r.start, r.count});
        return list;
    }
};

// A run is a pair of first block and block count, in blocks of the volume.
inline QList<QPair<quint32, quint32>> manifestRuns(const QJsonObject &manifest)
{
    QList<QPair<quint32, quint32>> list;
    for (const QJsonValue &v : manifest.value(QStringLiteral("freeRuns")).toArray())
        list.append({quint32(v.toArray().at(0).toInteger()), quint32(v.toArray().at(1).toInteger())});
    return list;
}

// The image as it must be after a wipe: the given runs of blocks zeroed, nothing else changed.
inline QByteArray withRunsZeroed(QByteArray image, qint64 blockZero, qint64 blockSize,
                                 const QList<QPair<quint32, quint32>> &runs)
{
    // blockZero is the byte offset of block 0. With 4096-byte blocks the run {26, 160} clears
    // 655360 bytes from blockZero + 106496. The image is passed by value, so the caller's copy
    // stays as it was.
    for (const auto &r : runs)
        std::memset(image.data() + blockZero + qint64(r.first) * blockSize, 0, size_t(qint64(r.second) * blockSize));
    return image;
}

} // namespace hfskit
