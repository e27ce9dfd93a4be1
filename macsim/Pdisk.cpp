// pdisk DEVICE -dump: the Apple partition map of a disk, from the map entries that the machine
// description holds (free areas and the map's own entry included).

#include "macsim/Applet.h"
#include "macsim/DiskFacts.h"

#include <QJsonArray>

namespace {

// Expects the device first and -dump second; further arguments are ignored. The map is put
// together as text and printed only once it is complete.
int pdisk(const QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.at(1) != QLatin1String("-dump")) {
        macsim::err(QStringLiteral("usage: pdisk [-h|-v] [device...]\n"));
        return 1;
    }
    const QString device = arguments.first();
    const macsim::DiskRef ref = macsim::findDisk(device);
    // A partition is refused with the same message as an unknown disk, since the map belongs to
    // the whole disk.
    if (ref.mediumIndex < 0 || !ref.whole()) {
        macsim::err(QStringLiteral("pdisk: can't open file '%1' (No such file or directory)\n").arg(device));
        return 1;
    }
    const qint64 block = macsim::blockSizeOf(ref.medium);
    if (ref.medium.value(QLatin1String("scheme")).toString() != QLatin1String("APM")) {
        macsim::err(QStringLiteral("%1: No valid block 1 on '%1'\n").arg(device));
        return 1;
    }
    QString out = device + QStringLiteral("\tmap block size=%1\n").arg(block);
    out += QStringLiteral("   #:                 type name                   length   base    ( size )\n");
    for (const QJsonValue &value : ref.medium.value(QLatin1String("partitions")).toArray()) {
        const QJsonObject p = value.toObject();
        const QString type = p.value(QLatin1String("type")).toString();
        // Counted in blocks, like the start; it becomes bytes only when multiplied by the block
        // size below.
        const qint64 length = p.value(QLatin1String("length")).toInteger();
        QString line = QString::number(p.value(QLatin1String("index")).toInt()).rightJustified(4) + QStringLiteral(": ")
            + type.rightJustified(20) + QLatin1Char(' ') + p.value(QLatin1String("name")).toString().leftJustified(18)
            + QString::number(length).rightJustified(10) + QStringLiteral(" @ ")
            + QString::number(p.value(QLatin1String("start")).toInteger());
        // The map's own entry and free areas get no size. The columns before the start take 58
        // characters when no field overflows, so starts of up to 12 digits keep the sizes aligned
        // at column 70. A length of 2048 with 512-byte blocks is passed on as 1048576 bytes.
        if (type != QLatin1String("Apple_partition_map") && type != QLatin1String("Apple_Free"))
            line = line.leftJustified(70) + QStringLiteral("(%1)").arg(macsim::binarySize(length * block));
        out += line + QLatin1Char('\n');
    }
    // This size is in bytes, unlike the partition lengths: 10000000000 with 512-byte blocks gives
    // 19531250 blocks, and a remainder would be dropped.
    const qint64 size = ref.medium.value(QLatin1String("size")).toInteger();
    out += QStringLiteral("\nDevice block size=%1, Number of Blocks=%2 (%3)\n").arg(block).arg(size / block).arg(macsim::binarySize(size));
    out += QStringLiteral("DeviceType=0x0, DeviceId=0x0\n\n");
    macsim::out(out);
    return 0;
}

} // namespace

MACSIM_APPLET("pdisk", pdisk);
