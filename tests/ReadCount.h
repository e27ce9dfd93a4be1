#pragma once

#include <QFile>

// The number of read calls (read, pread, readv, ...) this process has made so far, as the kernel
// counts them in /proc/self/io. A test bounds the work of a parser by the reads it makes, which,
// unlike its time, does not change with the load of the machine.
inline qint64 readCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("syscr:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}
