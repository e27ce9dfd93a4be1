/*
 * Keeps the list of disk images in the machine description and makes, inspects and unpacks the ISO
 * 9660 files behind them. Entries are looked up by host path, changed as copies and stored back
 * through a load and save of the whole description. Packing and unpacking run the external xorriso
 * tool, while the empty image is laid out byte by byte here, so that it needs no tool. The
 * emptiness check reads back the same volume descriptor and root folder records that the empty
 * image is built from.
 */
#include "macsim/DiskImages.h"
#include "platform/Machine.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace macsim {

namespace {

QJsonArray images()
{
    return platform::Machine::load().value(QLatin1String("diskImages")).toArray();
}

void saveImages(const QJsonArray &list)
{
    // The description is loaded afresh and one key replaced, so its other keys survive the save.
    QJsonObject machine = platform::Machine::load();
    machine.insert(QStringLiteral("diskImages"), list);
    platform::Machine::save(machine);
}

QString xorriso()
{
    // Fixed paths are tried in order, without a look at PATH; the result is empty when none of
    // them is executable.
    for (const char *candidate : {"/usr/bin/xorriso", "/bin/xorriso", "/usr/local/bin/xorriso"}) {
        if (QFileInfo(QLatin1String(candidate)).isExecutable())
            return QLatin1String(candidate);
    }
    return {};
}

constexpr int Sector = 2048;

// Writes the number twice in eight bytes, little-endian and then big-endian, as ISO 9660 wants it:
// 21 becomes 15 00 00 00 00 00 00 15 in hex.
void putBoth32(unsigned char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = (value >> (8 * i)) & 0xff;
        at[7 - i] = (value >> (8 * i)) & 0xff;
    }
}

// The same pairing in four bytes: 2048 (0x0800) becomes 00 08 08 00.
void putBoth16(unsigned char *at, quint16 value)
{
    at[0] = value & 0xff;
    at[1] = value >> 8;
    at[2] = value >> 8;
    at[3] = value & 0xff;
}

// A directory record of the root folder: "." (name byte 0) or ".." (name byte 1).
void putRootRecord(unsigned char *at, quint32 extent, const std::tm &now, unsigned char name)
{
    // The record's length: 33 fixed bytes and one byte of name. The second record of the root
    // folder therefore starts at byte 34.
    at[0] = 34;
    putBoth32(at + 2, extent);
    putBoth32(at + 10, Sector);
    // Both tm_year and the record's year byte count from 1900, so no conversion is needed; the
    // month does need one, as tm_mon starts at 0.
    at[18] = (unsigned char)(now.tm_year);
    at[19] = (unsigned char)(now.tm_mon + 1);
    at[20] = (unsigned char)(now.tm_mday);
    at[21] = (unsigned char)(now.tm_hour);
    at[22] = (unsigned char)(now.tm_min);
    at[23] = (unsigned char)(now.tm_sec);
    at[25] = 0x02; // a folder
    putBoth16(at + 28, 1);
    at[32] = 1;
    at[33] = name;
}

// Runs the tool to its end and reports success only for a normal exit with status 0. On failure
// the message is set here, so callers just pass their own pointer through.
bool runXorriso(const QStringList &arguments, QString *failure)
{
    const QString tool = xorriso();
    if (tool.isEmpty()) {
        *failure = QStringLiteral("xorriso is not installed");
        return false;
    }
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    // "-no_rc" has to come first: it keeps xorriso from reading startup files, whose commands
    // could change the result. Standard input is the null device, so the tool cannot wait for an
    // answer.
    process.start(tool, QStringList{QStringLiteral("-no_rc")} + arguments);
    // The wait has no time limit, as packing a large folder may take longer than Qt's default of
    // 30 seconds.
    if (!process.waitForStarted() || !process.waitForFinished(-1)) {
        *failure = QStringLiteral("xorriso did not run");
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // Trimming before the split drops the final newline; otherwise the last line would be
        // empty instead of the tool's last message.
        const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
        *failure = QString::fromLocal8Bit(lines.isEmpty() ? QByteArray("xorriso failed") : lines.last());
        return false;
    }
    return true;
}

} // namespace

QJsonObject diskImage(const QString &hostImage)
{
    for (const QJsonValue &value : images()) {
        if (value.toObject().value(QLatin1String("image")).toString() == hostImage)
            return value.toObject();
    }
    return {};
}

// Replaces the entry with the same "image" path or appends a new one. The old entry is not merged
// in, so a caller that changes one key must pass the complete entry, as forgetAttachment does.
void storeDiskImage(const QJsonObject &entry)
{
    QJsonArray list = images();
    const QString image = entry.value(QLatin1String("image")).toString();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toObject().value(QLatin1String("image")).toString() == image) {
            list.replace(i, entry);
            saveImages(list);
            return;
        }
    }
    list.append(entry);
    saveImages(list);
}

void forgetAttachment(const QString &hostImage)
{
    QJsonObject entry = diskImage(hostImage);
    if (entry.isEmpty())
        return;
    // Only the attachment goes; the entry keeps its image path and its other keys, so the image
    // stays known after a detach.
    entry.remove(QStringLiteral("device"));
    entry.remove(QStringLiteral("mountPoint"));
    storeDiskImage(entry);
}

QJsonObject attachedImage(const QString &target)
{
    QString device = target;
    if (device.startsWith(QLatin1String("/dev/")))
        device = device.mid(5);
    QString mountPoint = target;
    // Trailing slashes are dropped so that "/Volumes/X/" matches "/Volumes/X"; the size test keeps
    // a lone "/" whole.
    while (mountPoint.size() > 1 && mountPoint.endsWith(QLatin1Char('/')))
        mountPoint.chop(1);
    for (const QJsonValue &value : images()) {
        const QJsonObject entry = value.toObject();
        // The presence of the key marks an image as attached, even with an empty value: such an
        // image has no folder to match but is still found by its device.
        if (!entry.contains(QLatin1String("mountPoint")))
            continue;
        const QString mounted = entry.value(QLatin1String("mountPoint")).toString();
        if ((!mounted.isEmpty() && mounted == mountPoint) || entry.value(QLatin1String("device")).toString() == device)
            return entry;
    }
    return {};
}

bool packFolder(const QString &hostFolder, const QString &volumeName, const QString &hostImage,
                QString *failure)
{
    // The staging file lies in the image's own folder, so the rename below stays within one file
    // system and replaces the old image in one step. Until then a failed run leaves that image as
    // it was.
    const QString staging = hostImage + QStringLiteral(".packing");
    // A file left by an interrupted run would otherwise be in the way of a fresh image.
    QFile::remove(staging);
    // Rock Ridge (on by default) records modes, owners, links and times; hard links stay links.
    const bool ok = runXorriso({QStringLiteral("-report_about"), QStringLiteral("FAILURE"),
                                QStringLiteral("-abort_on"), QStringLiteral("FAILURE"),
                                QStringLiteral("-outdev"), QStringLiteral("stdio:") + staging,
                                QStringLiteral("-volid"), volumeName.left(32),
                                QStringLiteral("-hardlinks"), QStringLiteral("on"),
                                QStringLiteral("-map"), hostFolder, QStringLiteral("/"),
                                QStringLiteral("-commit")},
                               failure);
    if (!ok) {
        QFile::remove(staging);
        return false;
    }
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(hostImage).constData()) != 0) {
        *failure = QStringLiteral("the image cannot be replaced");
        QFile::remove(staging);
        return false;
    }
    return true;
}

bool writeEmptyImage(const QString &hostImage, const QString &volumeName, QString *failure)
{
    // Sectors 0-15 are the system area; 16 the primary volume descriptor, 17 the set terminator,
    // 18 and 19 the two path tables (little- and big-endian), 20 the root folder.
    constexpr quint32 pvd = 16, terminator = 17, pathL = 18, pathM = 19, root = 20, total = 21;
    // All 21 sectors (43008 bytes) start as zeros, so only the fields that differ from zero are
    // set below.
    QByteArray image(int(total) * Sector, '\0');
    auto sector = [&](quint32 n) { return reinterpret_cast<unsigned char *>(image.data()) + n * Sector; };
    const std::time_t seconds = std::time(nullptr);
    std::tm now{};
    ::gmtime_r(&seconds, &now);
    char stamp[64];
    // Sixteen digits: date, time and "00" for the hundredths. The seventeenth byte of each date
    // field, the offset from GMT, stays 0, which is why the time comes from gmtime_r.
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d00", now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);

    unsigned char *d = sector(pvd);
    d[0] = 1;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    std::memset(d + 8, ' ', 32);  // system
    std::memset(d + 40, ' ', 32); // volume
    // Cut twice because 32 characters can take more than 32 bytes in UTF-8; the second cut keeps
    // the copy inside its field.
    const QByteArray volid = volumeName.left(32).toUtf8().left(32);
    std::memcpy(d + 40, volid.constData(), size_t(volid.size()));
    putBoth32(d + 80, total);
    putBoth16(d + 120, 1);
    putBoth16(d + 124, 1);
    putBoth16(d + 128, Sector);
    // The path table's size in bytes: eight fixed bytes, one byte of name and one of padding for
    // the root folder.
    putBoth32(d + 132, 10);
    // One byte is enough for sector numbers below 256: the lowest byte comes first in the
    // little-endian field (140-143) and last in the big-endian one (148-151).
    d[140] = pathL; // little-endian location
    d[151] = pathM; // big-endian location
    putRootRecord(d + 156, root, now, 0);
    std::memset(d + 190, ' ', 813 - 190); // set, publisher, preparer, application and file names
    std::memcpy(d + 813, stamp, 16);      // created
    std::memcpy(d + 830, stamp, 16);      // modified
    std::memset(d + 847, '0', 16);        // expires: never
    std::memset(d + 864, '0', 16);        // effective: at once
    d[881] = 1;

    unsigned char *t = sector(terminator);
    t[0] = 255;
    std::memcpy(t + 1, "CD001", 5);
    t[6] = 1;

    // The one path table entry: the root folder, its own parent.
    for (const quint32 table : {pathL, pathM}) {
        unsigned char *e = sector(table);
        e[0] = 1;
        // The entry holds a four-byte location at 2 and a two-byte parent number at 6, so the low
        // bytes fall at 2 and 6 in one byte order and at 5 and 7 in the other.
        if (table == pathL) {
            e[2] = root;
            e[6] = 1;
        } else {
            e[5] = root;
            e[7] = 1;
        }
    }
    putRootRecord(sector(root), root, now, 0);
    // The root folder has no parent, so its ".." points at itself.
    putRootRecord(sector(root) + 34, root, now, 1);

    // Without O_CREAT the file must already exist, and O_NOFOLLOW refuses a link as its last name.
    // O_TRUNC empties it at once, so a failed write does not leave the old content.
    const int fd = ::open(QFile::encodeName(hostImage).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *failure = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int error = 0;
    for (qsizetype done = 0; done < image.size();) {
        const ssize_t n = ::write(fd, image.constData() + done, size_t(image.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is reported as a full disk rather
            // than retried forever.
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Close can report a late write error; it counts only when no earlier error is there to
    // report.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        *failure = QString::fromLocal8Bit(std::strerror(error));
    return error == 0;
}

bool imageHoldsNothing(const QString &hostImage)
{
    QFile file(hostImage);
    // A false result covers unreadable and unrecognized files too, so false does not prove that
    // the image has content.
    if (!file.open(QIODevice::ReadOnly) || !file.seek(16 * Sector))
        return false;
    const QByteArray pvd = file.read(Sector);
    if (pvd.size() != Sector || pvd.at(0) != 1 || pvd.mid(1, 5) != "CD001")
        return false;
    const auto le32 = [](const QByteArray &b, int at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16
            | quint32(quint8(b[at + 3])) << 24;
    };
    // The root folder's record sits at byte 156 of the descriptor, with the location at 2 and the
    // length at 10; the little-endian half of each pair is read.
    const quint32 extent = le32(pvd, 156 + 2);
    const quint32 length = le32(pvd, 156 + 10);
    // The length comes from the file, so it is limited to 64 sectors (131072 bytes) before that
    // much is read into memory.
    if (length == 0 || length > 64 * Sector || !file.seek(qint64(extent) * Sector))
        return false;
    const QByteArray folder = file.read(length);
    if (folder.size() != int(length))
        return false;
    // Every record of the root folder must be its "." or "..". Records do not cross sectors;
    // a zero length byte ends the records of a sector.
    for (int at = 0; at < folder.size();) {
        const int size = quint8(folder.at(at));
        if (size == 0) {
            // Goes on to the next sector. In an image from writeEmptyImage the two records end at
            // byte 68, where a zero leads to 2048, the end of the folder.
            at = (at / Sector + 1) * Sector;
            continue;
        }
        // A record has at least 34 bytes and must end within the folder, which keeps the reads at
        // 32 and 33 below in bounds and makes each step move forward.
        if (size < 34 || at + size > folder.size())
            return false;
        const int nameLength = quint8(folder.at(at + 32));
        if (nameLength != 1 || quint8(folder.at(at + 33)) > 1)
            return false;
        at += size;
    }
    return true;
}

bool unpackImage(const QString &hostImage, const QString &hostFolder, QString *failure)
{
    // "-osirrox on" is needed because xorriso refuses by default to copy from an image to the
    // disk. The image is only the input device here, so nothing is written to it.
    return runXorriso({QStringLiteral("-report_about"), QStringLiteral("FAILURE"),
                       QStringLiteral("-osirrox"), QStringLiteral("on"),
                       QStringLiteral("-indev"), QStringLiteral("stdio:") + hostImage,
                       QStringLiteral("-extract"), QStringLiteral("/"), hostFolder},
                      failure);
}

} // namespace macsim
