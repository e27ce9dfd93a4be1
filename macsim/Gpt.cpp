// gpt [-r] show DISK: the layout of a GUID partition table from the partitions of the machine
// description. gpt destroy [-r] DISK: removes the table from the disk image: the primary header
// always, the backup header and the protective MBR too unless -r (recoverable) is given.

#include "macsim/Applet.h"
#include "macsim/DiskFacts.h"

#include <QFile>
#include <QJsonArray>

#include <algorithm>

namespace {

// Formats one line in fixed columns. A gap passes neither index nor contents and so ends after its
// size.
QString row(qint64 start, qint64 size, const QString &index = QString(), const QString &contents = QString())
{
    QString line = QString::number(start).rightJustified(15) + QString::number(size).rightJustified(11);
    if (!index.isEmpty() || !contents.isEmpty())
        line += index.rightJustified(7) + QStringLiteral("  ") + contents;
    return line + QLatin1Char('\n');
}

// A stretch of the disk in blocks. The index stays empty for the table's own structures, which are
// not partitions.
struct Area
{
    qint64 start;
    qint64 size;
    QString index;
    QString contents;
};

QString show(const macsim::DiskRef &ref)
{
    const QJsonObject &m = ref.medium;
    const qint64 block = macsim::blockSizeOf(m);
    const qint64 total = m.value(QLatin1String("size")).toInteger() / block;
    const QString scheme = m.value(QLatin1String("scheme")).toString();
    QList<Area> areas;
    qint64 dataStart = 0, dataEnd = total;
    if (scheme == QLatin1String("GPT")) {
        // The partition entries take 16384 bytes: 32 blocks of 512 or 4 of 4096, and at least one
        // block.
        const qint64 table = std::max<qint64>(1, 16384 / block);
        areas << Area{0, 1, {}, QStringLiteral("PMBR")} << Area{1, 1, {}, QStringLiteral("Pri GPT header")}
              << Area{2, table, {}, QStringLiteral("Pri GPT table")};
        dataStart = 2 + table;
        // Data ends where the backup table begins. A disk of 1000 blocks of 512 has data from 34
        // up to 967, the backup table at 967 and the backup header at 999.
        dataEnd = total - 1 - table;
        for (const QJsonValue &v : m.value(QLatin1String("partitions")).toArray()) {
            const QJsonObject p = v.toObject();
            areas << Area{p.value(QLatin1String("start")).toInteger(), p.value(QLatin1String("length")).toInteger(),
                          QString::number(p.value(QLatin1String("index")).toInt()),
                          QStringLiteral("GPT part - ") + p.value(QLatin1String("type")).toString().toUpper()};
        }
        areas << Area{dataEnd, table, {}, QStringLiteral("Sec GPT table")}
              << Area{total - 1, 1, {}, QStringLiteral("Sec GPT header")};
    } else if (scheme == QLatin1String("MBR")) {
        areas << Area{0, 1, {}, QStringLiteral("MBR")};
        dataStart = 1;
        for (const QJsonValue &v : m.value(QLatin1String("mbrEntries")).toArray()) {
            const QJsonObject e = v.toObject();
            // The type is read as hexadecimal but printed in decimal, so "AF" shows as MBR part
            // 175.
            areas << Area{e.value(QLatin1String("start")).toInteger(), e.value(QLatin1String("length")).toInteger(),
                          QString::number(e.value(QLatin1String("slot")).toInt()),
                          QStringLiteral("MBR part %1").arg(e.value(QLatin1String("type")).toString().toInt(nullptr, 16))};
        }
    }
    // The gap search below needs ascending starts, and the partitions may be described in another
    // order.
    std::sort(areas.begin(), areas.end(), [](const Area &a, const Area &b) { return a.start < b.start; });
    QString out = QStringLiteral("          start       size  index  contents\n");
    qint64 next = 0;
    for (const Area &a : areas) {
        // Prints the free space before an area, but only inside the data region. On that
        // 1000-block disk, a partition at 40 with size 100 gives a gap of 6 at 34, and the backup
        // table then a gap of 827 at 140.
        if (a.start > next && next >= dataStart && a.start <= dataEnd + (scheme == QLatin1String("GPT") ? 0 : 1))
            out += row(next, a.start - next);
        out += row(a.start, a.size, a.index, a.contents);
        // Taking the maximum keeps the position from moving back when a smaller area lies inside a
        // larger one.
        next = std::max(next, a.start + a.size);
    }
    // A GUID disk ends with its backup header, so only other disks can have free space at the end.
    // A disk without a scheme has no areas and becomes a single row for its whole size.
    if (next < total && scheme != QLatin1String("GPT"))
        out += row(next, total - next);
    return out;
}

// Overwrites one block with zeros; a failed seek or a short write gives false.
bool zeroSector(QFile &image, qint64 sector, qint64 block)
{
    return image.seek(sector * block) && image.write(QByteArray(int(block), '\0')) == block;
}

// Refuses a disk in use, an image that can't be written and one without the signature, in that
// order, before it changes a byte.
int destroy(const macsim::DiskRef &ref, const QString &device, bool recoverable)
{
    const QJsonObject &m = ref.medium;
    const qint64 block = macsim::blockSizeOf(m);
    if (macsim::hasMountedVolume(m)) {
        macsim::err(QStringLiteral("gpt destroy: unable to open device '%1': Resource busy\n").arg(device));
        return 1;
    }
    const QString path = macsim::writableImage(m);
    QFile image(path);
    if (path.isEmpty() || !image.open(QIODevice::ReadWrite)) {
        macsim::err(QStringLiteral("gpt destroy: unable to open device '%1': Permission denied\n").arg(device));
        return 1;
    }
    // The primary header lies in block 1, so its signature is at an offset of one block: 512 or
    // 4096, for example.
    image.seek(block);
    if (!image.read(8).startsWith("EFI PART")) {
        macsim::err(QStringLiteral("gpt destroy: %1: error: device doesn't contain a GPT\n").arg(device));
        return 1;
    }
    // The backup header is the last block of the image file, so the count comes from the file's
    // size and not from the description.
    const qint64 total = image.size() / block;
    bool ok = zeroSector(image, 1, block);
    if (!recoverable) {
        // The call stands before && ok so that the write is still tried after an earlier one
        // failed; the other order would skip it.
        ok = zeroSector(image, total - 1, block) && ok;
        ok = zeroSector(image, 0, block) && ok;
    }
    return ok ? 0 : 1;
}

int gpt(const QStringList &arguments)
{
    QStringList args = arguments;
    // Options before the command are dropped here, so an -r in this place never reaches destroy;
    // only one after the command makes it recoverable.
    while (!args.isEmpty() && (args.first() == QLatin1String("-r") || args.first() == QLatin1String("-v")))
        args.removeFirst();
    // Two arguments are the least that works: one is taken as the command, and last() needs
    // another left for the device.
    if (args.size() < 2) {
        macsim::err(QStringLiteral("usage: gpt [-rv] [-p nparts] command [options] device ...\n"));
        return 1;
    }
    const QString command = args.takeFirst();
    const QString device = args.last();
    const macsim::DiskRef ref = macsim::findDisk(device);
    if (ref.mediumIndex < 0 || !ref.whole()) {
        macsim::err(QStringLiteral("gpt %1: unable to open device '%2': No such file or directory\n").arg(command, device));
        return 1;
    }
    if (command == QLatin1String("show")) {
        macsim::out(show(ref));
        return 0;
    }
    if (command == QLatin1String("destroy"))
        return destroy(ref, device, args.contains(QLatin1String("-r")));
    macsim::err(QStringLiteral("gpt: unknown command: %1\n").arg(command));
    return 1;
}

} // namespace

MACSIM_APPLET("gpt", gpt);
