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

// A tool stand-in that answers as the build's does, and right after `diskutil VERB` returns
// (unmount, mount) runs a shell command while the agent still waits for the tool.
inline QString afterDiskutil(const TestRoot &root, const QByteArray &verb, const QByteArray &command)
{
    const QString path = root.host("/.macsim/after-" + QString::fromLatin1(verb));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\n\"" + qgetenv("NORQUIL_MACSIM") + "\" \"$@\"\nstatus=$?\n"
            "if [ \"$1\" = diskutil ] && [ \"$2\" = " + verb + " ]; then\n" + command + "\nfi\nexit $status\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Right after `diskutil unmount`: a moment during the wipe, after the volume was unmounted and
// before its free blocks are written.
inline QString afterUnmount(const TestRoot &root, const QByteArray &command)
{
    return afterDiskutil(root, "unmount", command);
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

// The machine with the Mac-made volume mounted and its free blocks marked, and a free-space
// schedule that names it as the scheduler writes one (with `fromBefore`, as it wrote one before
// the file system and the sector count were kept).
struct ScheduledMacVolume
{
    explicit ScheduledMacVolume(bool fromBefore = false)
    {
        uint32_t number = 0;
        ScheduledVolume volume;
        if (!makeMachine(root, QStringLiteral("apm-hfs")) || !markFreeBlocks(image)
            || !volumeRow(QStringLiteral("disk0s4"), &number, &volume) || !mountVolume(QStringLiteral("disk0s4")))
            return;
        QVariantMap store{{"DriveInfo/Id", QString::number(number)}, {"DriveInfo/DriveSize", volume.sizeText},
                          {"DriveInfo/DriveName", volume.name}};
        if (!fromBefore) {
            store.insert(QStringLiteral("DriveInfo/FileSystem"), volume.fileSystem);
            store.insert(QStringLiteral("DriveInfo/SectorCount"), volume.sectors);
        }
        mounted = mountPointOf(QStringLiteral("disk0s4"));
        before = readFile(image);
        ok = writeStore(store) && !mounted.isEmpty();
    }

    // Every free block of the volume zeroed, and nothing else changed.
    bool wiped() const { return readFile(image) == withRunsZeroed(before, MacVolumeOffset, BlockBytes, MacVolumeFreeRuns); }

    TestRoot root;
    const QString image = root.host("/disks/disk0.img");
    QByteArray before;  // the image once the schedule was made
    QString mounted;    // where the volume is mounted
    bool ok = false;
};

} // namespace agentmachine
