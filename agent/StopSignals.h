#pragma once

#include <QObject>

class QSocketNotifier;

namespace agent {

// SIGTERM (how launchd stops a job), SIGINT and SIGHUP stop a scheduled run as its Stop does.
// The handler only sets StopRequested, which the wipes poll, and writes the signal into a pipe;
// the event loop reads it from there and emits stopSignalled(), where the run logs it and ends
// what waits on the user. The run still mounts again what it unmounted and then exits with the
// status of a cancelled run. Installed for the object's lifetime.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The first stop signal this process received; 0 while none came.
    static int received();

signals:
    void stopSignalled(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *notifier = nullptr;
};

} // namespace agent
