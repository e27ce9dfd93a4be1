#pragma once

// The small files the file benchmarks wipe: `count` files of 4 KiB below a host folder, synced,
// so that every side starts from the same files on the medium.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

namespace benchfiles {

// Makes them `perFolder` to a sub-folder (0: all in the folder itself), owned by `owner` unless
// it is uid_t(-1); returns their host paths, or nothing when one could not be made.
inline QStringList makeFiles(const QString &hostFolder, int count, int perFolder = 0, uid_t owner = uid_t(-1))
{
    QStringList files;
    const QByteArray data(4096, char(0x5A));
    QDir().mkpath(hostFolder);
    for (int i = 0; i < count; ++i) {
        QString folder = hostFolder;
        if (perFolder > 0) {
            folder += QStringLiteral("/d%1").arg(i / perFolder, 3, 10, QLatin1Char('0'));
            if (i % perFolder == 0)
                QDir().mkpath(folder);
        }
        const QString path = folder + QStringLiteral("/f%1.dat").arg(i, 6, 10, QLatin1Char('0'));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()
            || (owner != uid_t(-1) && ::fchown(f.handle(), owner, owner) != 0))
            return {};
        files << path;
    }
    ::sync();
    return files;
}

} // namespace benchfiles
