#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QStringList>

#include "service/ServiceRequest.h"

class QLocalServer;
class QLocalSocket;
class QTimer;

// The agent's service shell: in services mode it offers the Finder service on a local socket in
// the user's own runtime folder and hands the first request of the user's own to the service
// wipe. One request per agent process: once it is taken, every further request is answered
// "busy" (so that no second agent, and no second dialog, is started over it) until the process
// ends; the socket goes with the process. The process ends on every path, by the service wipe
// when it is done, or by the timeouts below when no usable request arrives.
namespace service {

class ServiceShell : public QObject
{
    Q_OBJECT
public:
    // A connection that has not sent its whole request in this time is dropped.
    static constexpr int RequestTimeoutMs = 10000;
    // An agent that has been given no request in this time ends.
    static constexpr int IdleTimeoutMs = 20000;

    // Registers the service: listens on the socket. False (and said in the log) when it cannot.
    bool Register();

private slots:
    void OnConnection();

private:
    void OnData(QLocalSocket *socket);
    void Answer(QLocalSocket *socket, const char *word);
    void TurnAway(QLocalSocket *socket, const char *word);
    void Withdraw();
    void handleServices(const QList<QByteArray> &fileArray);

    QLocalServer *server = nullptr;
    QTimer *idle = nullptr;
    QHash<QLocalSocket *, FrameReader> pending;
    bool taken = false;
};

// Runs the shell: registers it and returns 0 so that the agent enters its event loop, or -1 when
// the service cannot be offered (the agent then ends at once).
int StartServicesMode();

// Asks the agent to end: its event loop quits and the process ends, with the status given (1 when
// something chosen could not be wiped).
void TerminateCocoaApplication(int status = 0);

// Tells the sender of the request that was accepted how it ended, once, right before the agent
// ends: "wiped" when everything chosen was wiped, else "not wiped" (an item refused or not wiped,
// or the wipe cancelled). Nothing when no request was accepted or its sender has gone.
void ReportOutcome(bool everythingWiped);

// The bridge between the shell and the service wipe: takes the received names (raw bytes), puts
// them into ServicePaths in their order (as text, for display), and starts a new service wipe
// object on the names as received.
struct SayHello
{
    static void message1(const QList<QByteArray> &fileArray);
};

} // namespace service
