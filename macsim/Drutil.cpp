// drutil: the optical drive of the simulated Mac (machine.json "optical"). `status` prints the
// drive and its medium as the Mac's drutil does; `tray open|close|eject` moves the tray; `burn`
// writes an image to the medium's backing file at the drive's speed and refuses when no blank
// (or, with -erase, erasable) disc is in. A burn that runs out of disc stops with the part
// written, as a real one does.

#include "macsim/Applet.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace {

QJsonObject optical()
{
    return platform::Machine::optical();
}

// Loads the whole description again and replaces only its "optical" key, so the machine's other
// settings survive the save. Callers must pass the complete object, drive included, because
// whatever they leave out is gone afterwards.
void saveOptical(const QJsonObject &optical)
{
    QJsonObject machine = platform::Machine::load();
    machine.insert(QStringLiteral("optical"), optical);
    platform::Machine::save(machine);
}

// Shared answer of status, tray and burn when the description has no "drive" key; they hand the 1
// on as their own result.
int noDrive()
{
    macsim::err(QStringLiteral("drutil: No drives found\n"));
    return 1;
}

int status()
{
    const QJsonObject o = optical();
    if (!o.contains(QLatin1String("drive")))
        return noDrive();
    const QJsonObject drive = o.value(QLatin1String("drive")).toObject();
    QString text = QStringLiteral(" Vendor   Product           Rev \n");
    text += QStringLiteral(" %1 %2 %3\n\n")
                .arg(drive.value(QLatin1String("vendor")).toString(QStringLiteral("MATSHITA")), -8)
                .arg(drive.value(QLatin1String("product")).toString(QStringLiteral("DVD-R   UJ-85J")), -17)
                .arg(drive.value(QLatin1String("rev")).toString(QStringLiteral("FM0S")));
    const QJsonObject medium = o.value(QLatin1String("medium")).toObject();
    // A disc under an open tray counts as absent, the same test that burn makes, although its
    // entry stays in the description.
    if (medium.isEmpty() || o.value(QLatin1String("trayOpen")).toBool()) {
        text += QStringLiteral("           Type: No Media Inserted\n");
    } else {
        const bool blank = medium.value(QLatin1String("blank")).toBool();
        // Capacity is in bytes and the report in blocks of 2048: the default gives 4707319808 /
        // 2048 = 2298496 free blocks on a blank disc. A written disc shows 0, however little it
        // holds.
        const qint64 capacity = qint64(medium.value(QLatin1String("capacity")).toDouble(4707319808.0));
        // The disk number is one more than the count of media: with two of them the disc shows as
        // /dev/disk3.
        text += QStringLiteral("           Type: %1               Name: /dev/disk%2\n")
                    .arg(medium.value(QLatin1String("type")).toString(QStringLiteral("DVD-R")))
                    .arg(platform::Machine::media().size() + 1);
        text += QStringLiteral("       Sessions: %1                  Tracks: %1\n").arg(blank ? 0 : 1);
        text += QStringLiteral("   Overwritable:   00:00:00         blocks:        0 /   0.00MB /   0.00MiB\n");
        text += QStringLiteral("     Space Free: %1 blocks\n").arg(blank ? capacity / 2048 : 0);
    }
    macsim::out(text);
    return 0;
}

int tray(const QStringList &arguments)
{
    QJsonObject o = optical();
    if (!o.contains(QLatin1String("drive")))
        return noDrive();
    const QString how = arguments.value(0);
    if (how != QLatin1String("open") && how != QLatin1String("close") && how != QLatin1String("eject")) {
        macsim::err(QStringLiteral("usage: drutil tray open|close|eject\n"));
        return 1;
    }
    // Eject forgets the disc, while open keeps its entry, so that a later close brings the same
    // disc back.
    if (how == QLatin1String("eject"))
        o.remove(QStringLiteral("medium"));
    o.insert(QStringLiteral("trayOpen"), how != QLatin1String("close"));
    saveOptical(o);
    return 0;
}

// Checks the drive, the disc, its blankness and the image before it opens the backing file, so a
// burn refused by one of these leaves the disc's content alone.
int burn(const QStringList &arguments)
{
    bool erase = false;
    QString image;
    // Unknown options are skipped without a message, and the last argument without a dash is taken
    // as the image.
    for (const QString &a : arguments) {
        if (a == QLatin1String("-erase"))
            erase = true;
        else if (!a.startsWith(QLatin1Char('-')))
            image = a;
    }
    QJsonObject o = optical();
    if (!o.contains(QLatin1String("drive")))
        return noDrive();
    QJsonObject medium = o.value(QLatin1String("medium")).toObject();
    if (medium.isEmpty() || o.value(QLatin1String("trayOpen")).toBool()) {
        macsim::err(QStringLiteral("burn: No media in drive.\n"));
        return 1;
    }
    // A written disc needs both -erase on the command line and "erasable" in its description;
    // either one alone is refused.
    if (!medium.value(QLatin1String("blank")).toBool()
        && !(erase && medium.value(QLatin1String("erasable")).toBool())) {
        macsim::err(QStringLiteral("burn: The disc in the drive is not blank.\n"));
        return 1;
    }
    QFile in(platform::hostPath(image));
    if (image.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        macsim::err(QStringLiteral("burn: %1: No such file or directory\n").arg(image));
        return 1;
    }
    const QString target = platform::Machine::backingFile(medium);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile out(target);
    // Truncating is all the erasing there is: the old content goes here, before the first byte of
    // the image is written.
    if (target.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        macsim::err(QStringLiteral("burn: the disc cannot be written\n"));
        return 1;
    }
    // Without a capacity the value is -1, which turns the size limit off below; without a speed it
    // is 0, which turns the pacing off.
    const double capacity = medium.value(QLatin1String("capacity")).toDouble(-1);
    const double speed = medium.value(QLatin1String("bytesPerSecond")).toDouble(0);
    macsim::out(QStringLiteral("Burning Image...\n"));
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            break;
        qint64 room = chunk.size();
        // Cuts the chunk to what is left on the disc. With a capacity of 1500000, the second 1 MiB
        // chunk gets 1500000 - 1048576 = 451424 bytes.
        if (capacity >= 0 && written + room > qint64(capacity))
            room = qint64(capacity) - written;
        if (room > 0 && out.write(chunk.constData(), room) != room) {
            macsim::err(QStringLiteral("burn: write error\n"));
            return 1;
        }
        written += room;
        // A shortened chunk means the image is too large. An image that fits exactly never gets
        // here, since its last chunk is written whole and the next read is empty.
        if (room < chunk.size()) {
            out.flush();
            // The disc now holds a part of the image: it is no longer blank.
            medium.insert(QStringLiteral("blank"), false);
            o.insert(QStringLiteral("medium"), medium);
            saveOptical(o);
            macsim::err(QStringLiteral("burn: Burn failed: the image does not fit on the disc.\n"));
            return 1;
        }
        if (speed > 0) {
            // Milliseconds the bytes so far should have taken: 1048576 bytes at 1000000 per second
            // are due at 1048. Counting from the start of the burn keeps small delays from adding
            // up.
            const qint64 due = qint64(double(written) * 1000.0 / speed);
            if (due > clock.elapsed())
                QThread::msleep(quint64(due - clock.elapsed()));
        }
    }
    out.close();
    // medium is a copy, so the change must go back into o before o is saved.
    medium.insert(QStringLiteral("blank"), false);
    o.insert(QStringLiteral("medium"), medium);
    saveOptical(o);
    macsim::out(QStringLiteral("Burn completed.\n"));
    return 0;
}

int drutil(const QStringList &arguments)
{
    // Without arguments the verb is an empty string, which matches nothing and ends in the unknown
    // command error.
    const QString verb = arguments.value(0);
    if (verb == QLatin1String("status"))
        return status();
    if (verb == QLatin1String("tray"))
        return tray(arguments.mid(1));
    if (verb == QLatin1String("burn"))
        return burn(arguments.mid(1));
    if (verb == QLatin1String("eject"))
        return tray({QStringLiteral("eject")});
    macsim::err(QStringLiteral("drutil: unknown command\n"));
    return 1;
}

} // namespace

MACSIM_APPLET("drutil", drutil);
