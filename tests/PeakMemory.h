#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// The most memory this process has held so far (its peak resident set), in bytes. A test bounds
// what a reader or a walk may hold by the growth of this peak, which, unlike a time, does not
// change with the load of the machine.
inline qint64 peakResidentBytes()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}
