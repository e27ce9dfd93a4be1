#pragma once

#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

// An ext4 image made by mkfs.ext4 in a test's own root and mounted through a loop device on a
// folder of that root. Whatever the test's outcome, the volume is unmounted and its loop device
// detached when the object goes. Needs root and a free loop device: without them `mounted` stays
// false and `why` says what was missing, so that the test can skip with that reason. Options for
// mkfs.ext4 may be given (for example "-m 0", no blocks kept for root).
class LoopVolume
{
public:
    explicit LoopVolume(const TestRoot &root, const QString &macMountPoint = QStringLiteral("/Volumes/Scratch"),
                        qint64 bytes = qint64(64) << 20, const QStringList &mkfsOptions = {})
        : image(root.path() + QStringLiteral("/disks/scratch.img"))
        , mountPoint(root.host(macMountPoint))
    {
        if (::geteuid() != 0) {
            why = QStringLiteral("mounting a loop device needs root");
            return;
        }
        QDir().mkpath(QFileInfo(image).path());
        QDir().mkpath(mountPoint);
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes)) {
            why = QStringLiteral("cannot make the image file");
            return;
        }
        f.close();
        if (run(QStringLiteral("/usr/sbin/mkfs.ext4"), QStringList{QStringLiteral("-q"), QStringLiteral("-F")} + mkfsOptions + QStringList{image}) != 0) {
            why = QStringLiteral("mkfs.ext4 failed: ") + output;
            return;
        }
        if (run(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image}) != 0) {
            why = QStringLiteral("no free loop device: ") + output;
            return;
        }
        device = output;
        if (run(QStringLiteral("/usr/bin/mount"), {QStringLiteral("-t"), QStringLiteral("ext4"), device, mountPoint}) != 0) {
            why = QStringLiteral("cannot mount %1: %2").arg(device, output);
            detach();
            return;
        }
        mounted = true;
    }

    ~LoopVolume()
    {
        unmount();
        // A volume still busy is taken off its folder all the same, so that nothing of the test
        // stays mounted; the loop device then goes when the last user lets go.
        if (mounted && run(QStringLiteral("/usr/bin/umount"), {QStringLiteral("--lazy"), mountPoint}) == 0)
            mounted = false;
        detach();
    }

    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;

    // Unmounts the volume (the image then holds everything written) and detaches its device.
    bool unmount()
    {
        if (mounted && run(QStringLiteral("/usr/bin/umount"), {mountPoint}) == 0)
            mounted = false;
        if (!mounted)
            detach();
        return !mounted;
    }

    QString image;
    QString mountPoint;
    QString device;
    QString why;
    bool mounted = false;

private:
    void detach()
    {
        if (!device.isEmpty() && run(QStringLiteral("/usr/sbin/losetup"), {QStringLiteral("--detach"), device}) == 0)
            device.clear();
    }

    int run(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        const bool done = p.waitForFinished(60000);
        output = QString::fromLocal8Bit(p.readAll()).trimmed();
        if (!done) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QString output;
};
