/*
 * Hands every caller the same lock, built on first call.
 */
#include "disk/DiskScanLock.h"

QReadWriteLock &DiskListLock()
{
    static QReadWriteLock lock;
    return lock;
}
