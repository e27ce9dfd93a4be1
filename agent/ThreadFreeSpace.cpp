/*
 * Feeds an agent disk record to the shared free-space thread and translates that thread's signals.
 * StartWipe copies the record into a DriveItem for the base class. During the run the latest
 * maximum is stored and sent as text with each block count, so it has to arrive before the
 * progress it belongs to. Report lines go to the agent's log.
 */
#include "agent/ThreadFreeSpace.h"
#include "agent/AgentGlobals.h"
#include "disk/TextFields.h"

#include <cstring>

namespace agent {

ThreadFreeSpace::ThreadFreeSpace(QObject *parent)
    : ::ThreadFreeSpace(parent)
{
    // Both run on the worker, next to the emissions they translate.
    connect(this, &::ThreadFreeSpace::DeletedScanMaxProgress, this,
            [this](unsigned long value) { maximum = value; }, Qt::DirectConnection);
    // The base signal is named in full because this class declares its own of the same name, which
    // relayProgress emits.
    connect(this, &::ThreadFreeSpace::DeletedScanSectorRead, this, &ThreadFreeSpace::relayProgress,
            Qt::DirectConnection);
    connect(this, &::ThreadFreeSpace::CreateWipeFreeSpaceLog, this,
            [](const QString &first, const QString &second, const QString &third) {
                // An empty middle part would leave two spaces between the others; simplified()
                // makes them one.
                AgentLog(QStringList{first, second, third}.join(QLatin1Char(' ')).simplified());
            },
            Qt::DirectConnection);
}

void ThreadFreeSpace::relayProgress(const QString &, const QString &, unsigned long blocks)
{
    emit DeletedScanSectorRead(QString::number(blocks), QString::number(maximum), QString(), blocks);
}

void ThreadFreeSpace::StartWipe(AgentDriveItem *item)
{
    chosen = item;
    if (!item) {
        ::ThreadFreeSpace::StartWipe(0, nullptr);
        return;
    }
    // The shared thread works on a disk record of the main application's kind.
    DriveItem volume;
    std::memset(&volume, 0, sizeof volume);
    // The size is the destination's, so the record's field must be at least as large; the same
    // holds for the copies below.
    std::memcpy(volume.devicePath, item->devicePath, sizeof volume.devicePath);
    SetText16(volume.displayName, 128, QString::fromUtf8(item->volumeLabel).trimmed());
    // In bytes, without the terminator: the name "Disk" gives 8.
    volume.displayNameBytes = uint32_t(2 * std::char_traits<char16_t>::length(volume.displayName));
    std::memcpy(volume.bsdName, item->bsdName, sizeof volume.bsdName);
    std::memcpy(volume.sizeText, item->sizeText, sizeof volume.sizeText);
    volume.startSector = item->startSector;
    volume.sectorCount = item->sectorCount;
    volume.volumeStart = item->volumeStart64;
    volume.fsKind = item->fsKind;
    volume.blockSize = item->blockSize;
    volume.itemNumber = item->itemNumber;
    volume.parentNumber = item->parentNumber;
    volume.isStartupVolume = item->isStartupVolume;
    volume.mediaKind = 0;
    volume.scheme = 1;
    ::ThreadFreeSpace::StartWipe(0, &volume);
}

} // namespace agent
