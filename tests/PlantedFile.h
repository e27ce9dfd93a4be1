#pragma once

#include "LoopVolume.h"

#include <QFile>
#include <QProcess>

// A stale file that nobody can remove: planted with the immutable flag in a folder of a test's
// root (say /var/tmp, where the program keeps its capture files). The flag needs a file system
// that keeps it, so the folder is an ext4 volume mounted there for the object's life; without
// root or a loop device `planted` stays false and `why` says what was missing.
class PlantedFile
{
public:
    PlantedFile(const TestRoot &root, const QString &macFolder, const QStringList &names, const QByteArray &content)
        : volume(root, macFolder, qint64(8) << 20)
    {
        if (!volume.mounted) {
            why = volume.why;
            return;
        }
        QFile::setPermissions(volume.mountPoint, QFileDevice::Permissions(0x7777));
        for (const QString &name : names) {
            const QString path = volume.mountPoint + QLatin1Char('/') + name;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
                why = QStringLiteral("cannot write ") + path;
                return;
            }
            file.close();
            if (QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("+i"), path}) != 0) {
                why = QStringLiteral("chattr +i failed on ") + path;
                return;
            }
            files << path;
        }
        planted = true;
    }

    ~PlantedFile()
    {
        for (const QString &path : files)
            QProcess::execute(QStringLiteral("/usr/bin/chattr"), {QStringLiteral("-i"), path});
    }

    PlantedFile(const PlantedFile &) = delete;
    PlantedFile &operator=(const PlantedFile &) = delete;

    bool planted = false;
    QString why;
    QStringList files; // host paths

private:
    LoopVolume volume;
};
