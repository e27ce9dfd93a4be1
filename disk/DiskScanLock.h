#pragma once

#include <QReadWriteLock>

// The one lock that keeps disk scans apart. A scan holds it for writing from its start until it
// has announced the new lists (OnDiskInitialized), so a second scan started meanwhile, by any of
// the owners, waits until the first has finished. A reader that walks the lists outside the slot
// that OnDiskInitialized reaches may hold it for reading; it must not wait for a scan thread
// while it holds it.
QReadWriteLock &DiskListLock();
