#pragma once

#include "PageHarness.h"

#include "disk/SectorIO.h"
#include "engine/QThreadDriveWipe.h"

#include <QPointer>
#include <QTextEdit>

// What the end-to-end drive-wipe tests look at: the images' bytes, the log window's blocks and
// the disk tools' calls.
namespace endtoend {

inline const QString Completed = QStringLiteral("    Process Completed.");
inline const QString Aborted = QStringLiteral("    Process Aborted.");
inline const QString Header = QStringLiteral("---------------Wipe Drive-----------------");
inline const QString CompletionScript = QStringLiteral("sh /var/tmp/slpScpt");

inline QVariantMap sleepWhenDone()
{
    return {{QStringLiteral("ComputerSleep"), true}};
}

// Whether every whole sector of the image holds `value` and the bytes past them are the tail
// the image was made with.
inline bool wipedWith(const QByteArray &image, qint64 sectors, int tail, char value, QString *why)
{
    const qint64 whole = sectors * 512;
    if (image.size() != whole + tail) {
        *why = QStringLiteral("size %1").arg(image.size());
        return false;
    }
    const qint64 bad = drivemachine::firstByteNot(image, whole, value);
    if (bad >= 0) {
        *why = QStringLiteral("byte %1 is %2").arg(bad).arg(uchar(image[bad]), 2, 16);
        return false;
    }
    if (image.mid(whole) != QByteArray(tail, drivemachine::TailFill)) {
        *why = QStringLiteral("the tail was written");
        return false;
    }
    return true;
}

inline int logCount(const QString &text)
{
    return int(LogWindow->textEdit_Log->toPlainText().count(text));
}

// The calls a drive's thread makes, in order, with nothing of them missing.
inline bool toolCallsInOrder(const QStringList &calls, const QString &bsd)
{
    const qsizetype erase = calls.indexOf(QStringLiteral("diskutil eraseDisk HFS diskTest ") + bsd);
    const qsizetype unmount = calls.indexOf(QStringLiteral("diskutil unmountdisk ") + bsd);
    const qsizetype destroy = calls.indexOf(QStringLiteral("gpt destroy -r ") + bsd);
    return erase >= 0 && erase < unmount && unmount < destroy;
}

} // namespace endtoend
