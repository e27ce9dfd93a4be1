#include "service/ServiceWiping.h"

#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace ServiceWiping {

QStringList IsVolumeRoot(const QString &folder)
{
    static const QString capture = QStringLiteral("/var/tmp/FileFolderList");
    platform::ToolCall call;
    call.program = QStringLiteral("ls");
    call.arguments = {QStringLiteral("-la"), platform::hostPath(folder)};
    call.captureFile = capture;
    call.mergeStandardError = true;
    QStringList names;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression dotsOnly(QStringLiteral("^\\.+$"));
    for (const QString &line : platform::probeLines(call)) {
        const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        if (fields.size() < 9)
            continue;
        const QString name = fields.mid(8).join(QLatin1Char(' '));
        if (name == QLatin1String("Volumes") || dotsOnly.match(name).hasMatch())
            continue;
        names << name;
    }
    return names;
}

qint64 FolderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(platform::hostPath(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QCoreApplication::processEvents();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink() && info.isFile())
            total += info.size();
    }
    return total;
}

QString SizeText(qint64 bytes)
{
    double value = double(bytes) / 1024.0;
    QString unit = QStringLiteral(" KB");
    if (bytes / (qint64(1) << 30) != 0) {
        value = double(bytes) / double(qint64(1) << 30);
        unit = QStringLiteral(" GB");
    } else if (bytes / (qint64(1) << 20) != 0) {
        value = double(bytes) / double(qint64(1) << 20);
        unit = QStringLiteral(" MB");
    }
    QString text = QString::number(value, 'g', 8);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        text.truncate(point + 3);
    return text + unit;
}

} // namespace ServiceWiping
