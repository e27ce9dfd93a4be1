#pragma once

// The apm-hfs fixture machine for the agent's scheduled free-space wipes: the HFS+ volume made on
// a Mac (disk0s4) with its free blocks marked, the main application's view of its volumes, the
// schedule store that names one, and a tool stand-in that acts while a wipe has its volume
// unmounted.

#include "AgentRun.h"
#include "hfs/HfsTestKit.h"

#include "disk/DiskRecords.h"
#include "disk/GetVolume.h"
#include "disk/WholeDisks.h"
#include "platform/Machine.h"
#include "platform/ToolRunner.h"
#include "settings/ScheduleStore.h"
#include "settings/ScheduledVolume.h"

#include <QFile>

namespace agentmachine {

using namespace hfskit;

// The Mac-made volume: its free allocation blocks (runs of 4096-byte blocks), as the tools see
// them, and where make-machine put it (disk0s4 of the apm-hfs machine).
inline const QList<QPair<quint32, quint32>> MacVolumeFreeRuns{{26, 160}, {194, 80}, {282, 731}};
inline constexpr qint64 MacVolumeOffset = 22528LL * 512;
inline constexpr qint64 BlockBytes = 4096;

inline bool makeMachine(const TestRoot &root, const QString &name)
{
    const Run r = run(QStringLiteral(NORQUIL_FIXTURES_DIR "/make-machine"), {root.path(), name});
    return r.code == 0;
}

// The number of a partition (by BSD name or volume name) in the main application's volume
// list, and what the list shows of it.
inline bool volumeRow(const QString &bsdName, uint32_t *number, ScheduledVolume *shown)
{
    EnumerateWholeDisks();
    GetVol volumes;
    volumes.GetVolumes();
    for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
        if (item->parentNumber != 0 && (QLatin1String(item->bsdName) == bsdName || DriveItemName(item) == bsdName)) {
            *number = item->itemNumber;
            *shown = ScheduledVolume::of(*item);
            return true;
        }
    }
    return false;
}

inline bool volumeRow(const QString &bsdName, uint32_t *number, QString *sizeText)
{
    ScheduledVolume shown;
    const bool found = volumeRow(bsdName, number, &shown);
    *sizeText = shown.sizeText;
    return found;
}

inline QString mountPointOf(const QString &bsdName)
{
    return platform::Machine::partition(bsdName).value(QLatin1String("mountPoint")).toString();
}

// The machine leaves the Mac-made volume unmounted; a scheduled wipe finds it mounted.
inline bool mountVolume(const QString &bsdName)
{
    return platform::runTool(QStringLiteral("/usr/sbin/diskutil"), {QStringLiteral("mount"), bsdName}).ok();
}

// A tool stand-in that answers as the build's does, and right after `diskutil unmount` returns
// runs a shell command while the agent still waits for the unmount: a moment during the wipe,
// after the volume was unmounted and before its free blocks are written.
inline QString afterUnmount(const TestRoot &root, const QByteArray &command)
{
    const QString path = root.host("/.macsim/after-unmount");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\n\"" + qgetenv("NORQUIL_MACSIM") + "\" \"$@\"\nstatus=$?\n"
            "if [ \"$1\" = diskutil ] && [ \"$2\" = unmount ]; then\n" + command + "\nfi\nexit $status\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline bool writeStore(const QVariantMap &values)
{
    std::unique_ptr<QSettings> store = openScheduleStore(QString::fromLatin1(FreeSpaceTaskName));
    if (!store)
        return false;
    for (auto it = values.begin(); it != values.end(); ++it)
        store->setValue(it.key(), it.value());
    return saveScheduleStore(*store);
}

// Fills the volume's free blocks with a marker, so that the wipe has something to overwrite.
inline bool markFreeBlocks(const QString &image)
{
    for (const auto &r : MacVolumeFreeRuns)
        if (!writeAt(image, MacVolumeOffset + r.first * BlockBytes, QByteArray(r.second * BlockBytes, 'Q')))
            return false;
    return true;
}

} // namespace agentmachine
