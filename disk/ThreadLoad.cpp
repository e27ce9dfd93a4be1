/*
 * Runs the whole-disk stage, then the volumes, under both locks, and emits the end signal while
 * they are still held.
 */
#include "disk/ThreadLoad.h"
#include "disk/DiskScanLock.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"

QThreadLoad::QThreadLoad(QObject *parent)
    : QThread(parent)
{
}

QThreadLoad::~QThreadLoad()
{
    condition.wakeOne();
    wait();
}

void QThreadLoad::run()
{
    QWriteLocker scanning(&DiskListLock());
    QMutexLocker locker(&mutex);
    EnumerateWholeDisks();
    GetVol volumes;
    volumes.GetVolumes();
    emit OnDiskInitialized();
}
