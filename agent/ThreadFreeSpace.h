#pragma once

#include "agent/AgentDiskList.h"
#include "engine/ThreadFreeSpace.h"

#include <QString>

namespace agent {

// The agent's free-space worker: the main application's free-space thread itself (its volume
// reader, its checks, its unmounting and its write loop), fed from an agent disk record and
// reporting in the agent's terms: progress as numbers of blocks, its report lines in the log.
// It always ends with processCompleted() or processStopped(), also when the volume cannot be
// read or unmounted.
class ThreadFreeSpace : public ::ThreadFreeSpace
{
    Q_OBJECT

public:
    explicit ThreadFreeSpace(QObject *parent = nullptr);

    // Starts the wipe of the record's volume at low priority; on a running thread it stops the
    // running wipe instead.
    void StartWipe(AgentDriveItem *item);

signals:
    // Blocks done and blocks to wipe as text, an unused text, and blocks done.
    void DeletedScanSectorRead(const QString &done, const QString &total, const QString &unused,
                               unsigned long value);

private:
    void relayProgress(const QString &text, const QString &unused, unsigned long blocks);

    AgentDriveItem *chosen = nullptr;
    unsigned long maximum = 0;
};

} // namespace agent
