#include "update/UpdateArchive.h"

#include "platform/ToolRunner.h"
#include "update/UpdateSettings.h"

#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace {

const char BundleName[] = "NorquilWipe.app";
constexpr quint32 EndSignature = 0x06054b50;
constexpr quint32 EntrySignature = 0x02014b50;
constexpr int EndSize = 22;
constexpr int EntrySize = 46;
constexpr qint64 DirectoryLimit = 64 << 20;

quint16 u16(const QByteArray &b, qsizetype at)
{
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A name made only of plain parts inside the bundle: "NorquilWipe.app" or "NorquilWipe.app/...".
bool plainName(const QByteArray &name)
{
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\'))
        return false;
    for (char c : name) {
        if (quint8(c) < 0x20 || c == 0x7f)
            return false;
    }
    QByteArray path = name;
    if (path.endsWith('/'))
        path.chop(1);
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    }
    return parts.first() == BundleName;
}

} // namespace

bool CheckUpdateArchive(const QString &hostArchive, QString *error)
{
    QFile file(hostArchive);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(error, QStringLiteral("The downloaded archive cannot be read."));
    const qint64 size = file.size();
    const qint64 tail = qMin<qint64>(size, EndSize + 0xffff);
    if (tail < EndSize || !file.seek(size - tail))
        return refuse(error, QStringLiteral("The downloaded file is not a zip archive."));
    const QByteArray end = file.read(tail);
    qsizetype at = -1;
    for (qsizetype i = end.size() - EndSize; i >= 0; --i) {
        if (u32(end, i) == EndSignature && i + EndSize + u16(end, i + 20) == end.size()) {
            at = i;
            break;
        }
    }
    if (at < 0)
        return refuse(error, QStringLiteral("The downloaded file is not a zip archive."));
    const quint16 disk = u16(end, at + 4), directoryDisk = u16(end, at + 6);
    const quint16 onDisk = u16(end, at + 8), count = u16(end, at + 10);
    const quint32 directorySize = u32(end, at + 12), directoryOffset = u32(end, at + 16);
    if (disk != 0 || directoryDisk != 0 || onDisk != count || count == 0xffff || directorySize == 0xffffffff
        || directoryOffset == 0xffffffff || directorySize > DirectoryLimit
        || qint64(directoryOffset) + directorySize > size - tail + at)
        return refuse(error, QStringLiteral("The archive's directory is not one this program reads."));
    if (!file.seek(directoryOffset))
        return refuse(error, QStringLiteral("The downloaded archive cannot be read."));
    const QByteArray directory = file.read(directorySize);
    if (directory.size() != qsizetype(directorySize))
        return refuse(error, QStringLiteral("The downloaded archive cannot be read."));

    QSet<QByteArray> names, links;
    QList<QByteArray> entryNames;
    qint64 unpacked = 0;
    qsizetype pos = 0;
    for (int i = 0; i < count; ++i) {
        if (pos + EntrySize > directory.size() || u32(directory, pos) != EntrySignature)
            return refuse(error, QStringLiteral("The archive's directory is damaged."));
        const quint32 fullSize = u32(directory, pos + 24);
        const quint16 nameLength = u16(directory, pos + 28), extraLength = u16(directory, pos + 30),
                      commentLength = u16(directory, pos + 32);
        const quint32 attributes = u32(directory, pos + 38);
        const qsizetype next = pos + EntrySize + nameLength + extraLength + commentLength;
        if (next > directory.size())
            return refuse(error, QStringLiteral("The archive's directory is damaged."));
        const QByteArray name = directory.mid(pos + EntrySize, nameLength);
        // unzip would take a name from a Unicode path field over the one checked here.
        for (qsizetype e = pos + EntrySize + nameLength; e + 4 <= pos + EntrySize + nameLength + extraLength;) {
            const quint16 tag = u16(directory, e), length = u16(directory, e + 2);
            if (tag == 0x7075 || tag == 0x0001)
                return refuse(error, QStringLiteral("The archive holds entries this program does not accept."));
            e += 4 + length;
        }
        if (!plainName(name))
            return refuse(error, QStringLiteral("The archive holds a name outside the application bundle: %1")
                                     .arg(QString::fromUtf8(name)));
        QByteArray path = name;
        if (path.endsWith('/'))
            path.chop(1);
        if (names.contains(path))
            return refuse(error, QStringLiteral("The archive holds %1 twice.").arg(QString::fromUtf8(path)));
        names.insert(path);
        entryNames.append(path);
        const quint32 type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            links.insert(path);
        else if (type != 0 && type != S_IFREG && type != S_IFDIR)
            return refuse(error, QStringLiteral("The archive holds a special file: %1").arg(QString::fromUtf8(path)));
        unpacked += fullSize;
        if (unpacked > UnpackedSizeLimit)
            return refuse(error, QStringLiteral("The archive is too large when unpacked."));
        pos = next;
    }
    // Nothing may be unpacked through a link, wherever the link points.
    for (const QByteArray &path : std::as_const(entryNames)) {
        for (qsizetype slash = path.indexOf('/'); slash >= 0; slash = path.indexOf('/', slash + 1)) {
            if (links.contains(path.left(slash)))
                return refuse(error, QStringLiteral("The archive places %1 below a link.").arg(QString::fromUtf8(path)));
        }
    }
    return true;
}

bool UnpackUpdateArchive(const QString &hostArchive, const QString &hostFolder, QString *error)
{
    platform::ToolCall call;
    call.program = QStringLiteral("/usr/bin/unzip");
    call.arguments = {QStringLiteral("-o"), QStringLiteral("-q"), hostArchive, QStringLiteral("-d") + hostFolder};
    call.timeoutMs = 300000;
    const platform::ToolResult result = platform::runTool(call);
    if (!result.ok())
        return refuse(error, result.timedOut ? QStringLiteral("Unpacking the update took too long.")
                                             : QStringLiteral("The update cannot be unpacked."));
    return true;
}
