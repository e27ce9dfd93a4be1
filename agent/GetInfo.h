#pragma once

#include "agent/FreeSpace.h"
#include "agent/WipingTask.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MediumLock;
class QMessageBox;
class QSettings;

namespace agent {

// One scheduled run of the agent: it reads the task's schedule store, starts the free-space or
// traces wipe and ends the agent 600 ms after the wipe's end. Every path ends: a task or store
// that cannot be used, a volume that is gone or has changed, nothing to do, each leaves a line
// in the agent's log and the exit status below, and the agent quits.
class GetInfo : public QObject
{
    Q_OBJECT

public:
    // Exit statuses of the agent process.
    enum Status {
        Completed = 0,  // the wipe ran to its end
        Failed = 1,     // the wipe ran but stopped, or something could not be wiped
        Refused = 2,    // nothing was written: the task, store, volume, disk or home cannot be used,
                        // or a task scheduled once is started on another date
        Cancelled = 3,  // the user chose not to go on, or a stop signal ended the run
    };

    GetInfo();
    ~GetInfo() override;

    FreeSpace freeSpace;
    WipingTask wipingTask;

    void RunScheduledTask(QString taskName);

    int exitStatus() const { return status; }
    // How long the running-applications question waits for an answer before it counts as No.
    static int questionTimeoutMs;
    // Ends the agent with a status, 600 ms after the run's end; the application's exit unless
    // replaced (tests that run a task inside their own process).
    std::function<void(int)> quit;

public slots:
    void OnQuitApp();
    // A stop signal arrived (StopSignals): the wipes already stop; a question waiting for the
    // user is answered No.
    void OnStopSignal(int signalNumber);

private:
    void runFreeSpace();
    void runTraces();
    // Whether the task may run today: a once schedule (a full date in the store) runs on its
    // date only; otherwise the run ends here, refused, with nothing written.
    bool onScheduledDate(const QSettings &store);
    // Logs why the run ends here and ends the agent with the status.
    void finish(Status result, const QString &message);
    bool askToCloseApplications(const QStringList &names);
    // The running application names among the stored application codes; false when the process
    // list cannot be had.
    bool runningApplications(QSettings &store, QStringList *names);

    int status = Completed;
    bool ending = false;
    QMessageBox *question = nullptr;   // the running-applications question while it is shown
    std::unique_ptr<MediumLock> taskLock; // a traces run's, held until the agent ends
};

// The application name of a stored application code (200 to 411); empty when it has none.
QString ApplicationNameOf(int code);

} // namespace agent
