/*
 * Runs one free-space wipe and relays its progress to a window that starts hidden.
 * StartFreeSpaceWipe picks the record and starts the worker, whose signals come back to the slots
 * here; either end signal records the outcome and then emits endProcess.
 */
#include "agent/FreeSpace.h"
#include "agent/AgentGlobals.h"
#include "agent/ProgressInfo.h"

#include <QCoreApplication>

namespace agent {

FreeSpace::FreeSpace(QObject *parent)
    : QObject(parent)
{
    connect(&worker, &::ThreadFreeSpace::processCompleted, this, &FreeSpace::ProcessCompleted);
    connect(&worker, &::ThreadFreeSpace::processStopped, this, &FreeSpace::ProcessStopped);
    connect(&worker, &::ThreadFreeSpace::DeletedScanMaxProgress, this, &FreeSpace::SetMaxProgress);
    connect(&worker, &ThreadFreeSpace::DeletedScanSectorRead, this, &FreeSpace::SetProgressValue);
}

void FreeSpace::StartFreeSpaceWipe(const QString &number)
{
    // The window is made (with its icon) and hidden at once: only the icon stays in sight.
    progress = new ProgressInfo(nullptr);
    progress->hide();
    bool ok = false;
    const uint32_t wanted = number.toUInt(&ok, 10);
    // Text that is no number, such as "12a", gives null, as does a number without a partition
    // record. The pointer is into DriveList, so the list must not be freed during the wipe.
    chosen = ok ? FindPartitionRecord(wanted) : nullptr;
    worker.StartWipe(chosen);
}

void FreeSpace::SetMaxProgress(unsigned long maximum)
{
    if (progress)
        progress->progressBar->setMaximum(int(std::min<unsigned long>(maximum, INT_MAX)));
}

void FreeSpace::SetProgressValue(const QString &done, const QString &total, const QString &, unsigned long value)
{
    if (!progress)
        return;
    if (chosen)
        progress->label_DriveName->setText(QString::fromUtf8(chosen->volumeLabel));
    progress->label_TotalSize->setText(total);
    progress->label_Size->setText(done);
    progress->progressBar->setValue(int(std::min<unsigned long>(value, INT_MAX)));
    QCoreApplication::processEvents();
}

void FreeSpace::ProcessCompleted()
{
    // Set before endProcess is emitted, because a listener reads completed() in its slot.
    m_completed = true;
    FreeSpaceDone = true;
    emit endProcess();
}

void FreeSpace::ProcessStopped()
{
    m_completed = false;
    emit endProcess();
}

} // namespace agent
