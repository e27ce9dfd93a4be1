#include "bootable/QBurnThread.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"

#include <QFile>

QBurnThread::QBurnThread(QObject *parent)
    : QThread(parent)
{
}

QBurnThread::~QBurnThread()
{
    waitCondition.wakeAll();
    wait();
}

void QBurnThread::StartBurn(const QString &path)
{
    QMutexLocker locker(&mutex);
    imagePath = path;
    if (isRunning())
        waitCondition.wakeAll();
    else
        start(QThread::LowPriority);
}

void QBurnThread::run()
{
    QMutexLocker locker(&mutex);
    // A burn counts as work in hand: the program is not closed under it.
    const BusyWorker busy;
    BurnImage();
}

void QBurnThread::BurnImage()
{
    succeeded = false;
    const ChildTools::Outcome outcome = tools.run({QStringLiteral("/usr/bin/drutil"), QStringLiteral("burn"),
                                                   QStringLiteral("-erase"), QStringLiteral("-noverify"), imagePath});
    if (outcome.exitCode == 0) {
        // Only a finished burn gives up the image; it is gone before the end is reported.
        QFile::remove(platform::hostPath(imagePath));
        succeeded = true;
    }
    emit BurnFinished();
}
