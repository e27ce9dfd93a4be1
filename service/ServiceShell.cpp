#include "service/ServiceShell.h"

#include "agent/AgentGlobals.h"
#include "agent/ServicesMode.h"
#include "service/QWipeServiceClass.h"
#include "service/ServiceRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace service {

namespace {

const bool registered = [] {
    agent::SetServicesEntry(&StartServicesMode);
    return true;
}();

// The connection of the accepted request, kept open until its outcome is told.
QPointer<QLocalSocket> acceptedSender;

// How long the outcome may take to leave: a line to a peer on the same machine.
constexpr int OutcomeWriteMs = 5000;

} // namespace

bool ServiceShell::Register()
{
    QString reason;
    if (!PrepareServiceFolder(&reason)) {
        agent::AgentLog(QStringLiteral("Finder service not offered: %1").arg(reason));
        return false;
    }
    const QString socketPath = ServiceSocketPath();
    // A socket left by an agent that ended without withdrawing it: nobody answers there.
    if (QFileInfo::exists(socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(1000)) {
            agent::AgentLog(QStringLiteral("Finder service not offered: another agent serves it"));
            return false;
        }
        QLocalServer::removeServer(socketPath);
    }
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath)) {
        agent::AgentLog(QStringLiteral("Finder service not offered: %1").arg(server->errorString()));
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &ServiceShell::OnConnection);
    // The socket stays offered while a request is handled (a second one is told that the
    // service is busy) and goes with the process.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ServiceShell::Withdraw);
    idle = new QTimer(this);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this] {
        agent::AgentLog(QStringLiteral("No Finder service request came; ending"));
        Withdraw();
        TerminateCocoaApplication();
    });
    idle->start(IdleTimeoutMs);
    agent::AgentLog(QStringLiteral("Finder service registered: handleServices at %1").arg(socketPath));
    return true;
}

void ServiceShell::OnConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        uid_t uid = 0;
        if (!PeerUid(int(socket->socketDescriptor()), &uid) || uid != ::geteuid()) {
            // The service works on the files of the user who runs this agent, and only for them.
            agent::AgentLog(QStringLiteral("Finder service request of another user (uid %1) refused").arg(uid));
            TurnAway(socket, "refused");
            continue;
        }
        if (taken) {
            // One request per process, and the dialog of the first one may be up: a second one
            // is told so, and nothing of it reaches the screen.
            agent::AgentLog(QStringLiteral("Finder service request refused: another request is being handled"));
            TurnAway(socket, "busy");
            continue;
        }
        pending.insert(socket, FrameReader());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            // Only while no request is taken does a connection that breaks off end the agent.
            if (pending.remove(socket) && !taken) {
                agent::AgentLog(QStringLiteral("Finder service request broken off; ending"));
                Withdraw();
                TerminateCocoaApplication();
            }
            socket->deleteLater();
        });
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, this, [this, socket] {
            if (!pending.remove(socket))
                return;
            socket->abort();
            if (taken)
                return;
            agent::AgentLog(QStringLiteral("Finder service request not sent in time; ending"));
            Withdraw();
            TerminateCocoaApplication();
        });
        timeout->start(RequestTimeoutMs);
        if (socket->bytesAvailable())
            OnData(socket);
    }
}

// Answers a connection that is not served: the answer stays readable until the sender closes (or
// the time runs out); what it sends is read and dropped, so that its own write does not fail first.
void ServiceShell::TurnAway(QLocalSocket *socket, const char *word)
{
    socket->write(QByteArray(word) + '\n');
    socket->flush();
    connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
}

void ServiceShell::OnData(QLocalSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end())
        return;
    // Read as it comes: a frame that breaks a bound is refused at once, before the rest of it is
    // taken in.
    const FrameReader::State state = it->feed(socket->readAll());
    if (state == FrameReader::State::Reading)
        return;
    if (taken) {
        pending.erase(it);
        agent::AgentLog(QStringLiteral("Finder service request refused: another request is being handled"));
        Answer(socket, "busy");
        return;
    }
    // One request per process: whatever it is, it is the one; later ones are told that the
    // service is busy until the process ends.
    taken = true;
    if (idle)
        idle->stop();
    if (state == FrameReader::State::Refused) {
        const QString reason = it->refusal();
        pending.erase(it);
        Answer(socket, "refused");
        agent::AgentLog(QStringLiteral("Finder service request refused: %1; ending").arg(reason));
        TerminateCocoaApplication();
        return;
    }
    ServiceRequest request;
    const bool wellFormed = it->take(&request);
    pending.erase(it);
    if (!wellFormed || request.type != FilenamesType) {
        // Only file names are served; other data (text) is passed over without a word.
        Answer(socket, "ignored");
        TerminateCocoaApplication();
        return;
    }
    // The connection stays open: the sender is told how the request ended (ReportOutcome).
    socket->write("accepted\n");
    socket->flush();
    acceptedSender = socket;
    handleServices(request.items);
}

void ServiceShell::Answer(QLocalSocket *socket, const char *word)
{
    socket->write(QByteArray(word) + '\n');
    socket->flush();
    socket->disconnectFromServer();
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
    else
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
}

void ServiceShell::Withdraw()
{
    if (idle)
        idle->stop();
    if (server && server->isListening())
        server->close();
}

void ServiceShell::handleServices(const QList<QByteArray> &fileArray)
{
    // The log that launchd keeps is read by others: it gets the count, never the names.
    agent::AgentLog(QStringLiteral("Finder service request of %1 items").arg(fileArray.size()));
    SayHello::message1(fileArray);
}

void SayHello::message1(const QList<QByteArray> &fileArray)
{
    agent::ServicePaths.clear();
    for (const QByteArray &name : fileArray)
        agent::ServicePaths << QString::fromUtf8(name);
    // Made for the request and never deleted: the process ends under it.
    auto *dialog = new QWipeServiceClass(nullptr);
    // The names as the file system holds them: text would turn bytes that are not UTF-8 into
    // another name.
    dialog->ShowServices(fileArray);
}

int StartServicesMode()
{
    // Lives as long as the process, which ends under it.
    auto *shell = new ServiceShell;
    return shell->Register() ? 0 : -1;
}

void ReportOutcome(bool everythingWiped)
{
    QLocalSocket *socket = acceptedSender;
    acceptedSender.clear();
    if (!socket || socket->state() != QLocalSocket::ConnectedState)
        return;
    socket->write(everythingWiped ? "wiped\n" : "not wiped\n");
    // The agent ends right after this: the line must have left before.
    socket->waitForBytesWritten(OutcomeWriteMs);
    socket->disconnectFromServer();
}

void TerminateCocoaApplication(int status)
{
    QCoreApplication::exit(status);
}

} // namespace service
