#pragma once

#include "agent/AgentDiskList.h"
#include "agent/ThreadFreeSpace.h"

#include <QObject>
#include <QString>

namespace agent {

class ProgressInfo;

// A scheduled free-space wipe: shows the status-bar icon (the progress window stays hidden until
// the icon's menu asks for it), runs the worker on the chosen volume and tells the agent through
// endProcess() when the wipe has completed or stopped. It writes no report lines; its end is in
// the agent's log.
class FreeSpace : public QObject
{
    Q_OBJECT

public:
    explicit FreeSpace(QObject *parent = nullptr);

    // Starts the wipe of the partition record with this number (decimal text) and returns.
    void StartFreeSpaceWipe(const QString &number);

    AgentDriveItem *chosen = nullptr;
    ProgressInfo *progress = nullptr;
    ThreadFreeSpace worker;

    // How the last run ended: true when it completed.
    bool completed() const { return m_completed; }

signals:
    void endProcess();

public slots:
    void SetMaxProgress(unsigned long maximum);
    void SetProgressValue(const QString &done, const QString &total, const QString &third, unsigned long value);
    void ProcessCompleted();
    void ProcessStopped();

private:
    bool m_completed = false;
};

} // namespace agent
