/*
 * Adds up the sizes of the files below a folder, and turns a byte count into short text with a
 * unit.
 */
#include "service/ServiceWiping.h"

#include "platform/SystemRoot.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace ServiceWiping {

qint64 FolderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(platform::hostPath(folder), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Pending events are handled between entries, so a long walk does not freeze the
        // application; other slots can therefore run before the total is returned.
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
    // Digits after the second decimal are cut, not rounded: 1048575 bytes give 1023.999 and then
    // "1023.99 KB".
    if (point >= 0)
        text.truncate(point + 3);
    return text + unit;
}

} // namespace ServiceWiping
