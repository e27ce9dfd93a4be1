// fdisk DEVICE (the Mac's own, listing only): the four entries of a disk's MBR, from the primary
// entries of the machine description ("mbrEntries"). A GUID disk described without them shows a
// protective entry; a disk without a table shows four unused entries.

#include "macsim/Applet.h"
#include "macsim/DiskFacts.h"

#include <QJsonArray>

namespace {

// One slot of the table, with start and size in blocks. The defaults describe an unused slot,
// since an id of 0 is what marks it as such.
struct Entry
{
    int id = 0;
    qint64 start = 0;
    qint64 size = 0;
    bool active = false;
};

// Ids without a case get the unknown label, and that includes the 0xEE that fdisk gives the
// protective entry of a GUID disk.
QString typeName(int id)
{
    switch (id) {
    case 0x00: return QStringLiteral("unused");
    case 0x01: return QStringLiteral("DOS FAT-12");
    case 0x04: case 0x06: case 0x0E: return QStringLiteral("DOS FAT-16");
    case 0x05: return QStringLiteral("Extended DOS");
    case 0x07: return QStringLiteral("HPFS/QNX/AUX");
    case 0x0B: return QStringLiteral("Win95 FAT-32");
    case 0x0C: return QStringLiteral("Win95 FAT32L");
    case 0x0F: return QStringLiteral("Win95 Extended");
    case 0xAF: return QStringLiteral("Apple HFS");
    default: return QStringLiteral("<Unknown ID>");
    }
}

// Converts a block number to cylinder, head and sector for 255 heads and 63 sectors per track;
// sectors count from 1. Block 409640 gives cylinder 25, head 127, sector 15.
QString chs(qint64 lba)
{
    qint64 c = lba / (255 * 63), h = (lba / 63) % 255, s = lba % 63 + 1;
    // Cylinders stop at 1023, so every block from 1024 * 16065 = 16450560 on prints as
    // 1023/254/63.
    if (c > 1023) {
        c = 1023;
        h = 254;
        s = 63;
    }
    return QString::number(c).rightJustified(4) + QString::number(h).rightJustified(4) + QString::number(s).rightJustified(4);
}

int fdisk(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        macsim::err(QStringLiteral("usage: fdisk [-ieu] [-f mbrboot] [-c cyl -h head -s sect] [-S size] [-r] [-a style] disk\n"));
        return 1;
    }
    // The last argument is the disk; options before it are accepted but have no effect.
    const QString device = arguments.last();
    const macsim::DiskRef ref = macsim::findDisk(device);
    // A partition is refused with the same message as an unknown disk, because only a whole disk
    // has a table to list.
    if (ref.mediumIndex < 0 || !ref.whole()) {
        macsim::err(QStringLiteral("fdisk: %1: No such file or directory\n").arg(device));
        return 1;
    }
    const QJsonObject &m = ref.medium;
    const qint64 block = macsim::blockSizeOf(m);
    const qint64 total = m.value(QLatin1String("size")).toInteger() / block;
    Entry entries[4];
    const QString scheme = m.value(QLatin1String("scheme")).toString();
    // Described entries win over the scheme, so a GUID disk that has them shows those instead of
    // the protective entry.
    if (m.contains(QLatin1String("mbrEntries"))) {
        for (const QJsonValue &v : m.value(QLatin1String("mbrEntries")).toArray()) {
            const QJsonObject e = v.toObject();
            const int slot = e.value(QLatin1String("slot")).toInt();
            // Keeps the index inside the four entries. A missing slot reads as 0 and is skipped
            // too; of two entries for one slot, the later stays.
            if (slot < 1 || slot > 4)
                continue;
            // The type is hexadecimal text, so "AF" becomes 175. Text that doesn't parse gives 0,
            // and the slot then prints as unused.
            entries[slot - 1] = Entry{e.value(QLatin1String("type")).toString().toInt(nullptr, 16),
                                      e.value(QLatin1String("start")).toInteger(),
                                      e.value(QLatin1String("length")).toInteger(),
                                      e.value(QLatin1String("active")).toBool()};
        }
    } else if (scheme == QLatin1String("GPT")) {
        // The protective entry covers everything after block 0, capped at the largest value a
        // 32-bit size field can hold.
        entries[0] = Entry{0xEE, 1, std::min<qint64>(total - 1, 0xFFFFFFFFll), false};
    }

    QString out = QStringLiteral("Disk: %1\tgeometry: %2/255/63 [%3 sectors]\n").arg(device).arg(total / (255 * 63)).arg(total);
    out += QStringLiteral("Signature: 0xAA55\n");
    out += QStringLiteral("         Starting       Ending\n");
    out += QStringLiteral(" #: id  cyl  hd sec -  cyl  hd sec [     start -       size]\n");
    out += QString(72, QLatin1Char('-')) + QLatin1Char('\n');
    for (int i = 0; i < 4; ++i) {
        const Entry &e = entries[i];
        const bool used = e.id != 0;
        // The end is the last block inside the entry, hence the - 1: start 1 and size 100 end at
        // block 100. Unused slots print zeros, as chs would give sector 1 for block 0.
        out += (e.active ? QStringLiteral("*") : QStringLiteral(" ")) + QString::number(i + 1) + QStringLiteral(": ")
            + QString::number(e.id, 16).toUpper().rightJustified(2, QLatin1Char('0')) + QLatin1Char(' ')
            + (used ? chs(e.start) : QStringLiteral("   0   0   0"))
            + QStringLiteral(" - ") + (used ? chs(e.start + e.size - 1) : QStringLiteral("   0   0   0"))
            + QStringLiteral(" [") + QString::number(e.start).rightJustified(10) + QStringLiteral(" - ")
            + QString::number(e.size).rightJustified(10) + QStringLiteral("] ") + typeName(e.id) + QLatin1Char('\n');
    }
    macsim::out(out);
    return 0;
}

} // namespace

MACSIM_APPLET("fdisk", fdisk);
