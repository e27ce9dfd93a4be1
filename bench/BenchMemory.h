#pragma once

#include <QByteArray>
#include <QFile>

namespace benchmemory {

// The most memory this process has held resident, in KiB (VmHWM); -1 when it cannot be read.
// Not getrusage's ru_maxrss: after a fork and exec that still counts the pages the parent held
// when it forked, such as the memory of the cases a benchmark ran before.
inline long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace benchmemory
