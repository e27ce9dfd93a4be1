#include "service/ServiceShell.h"

#include "agent/AgentGlobals.h"
#include "agent/ServicesMode.h"
#include "service/QWipeServiceClass.h"
#include "service/ServiceRequest.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace service {

namespace {

const bool registered = [] {
    agent::SetServicesEntry(&StartServicesMode);
    return true;
}();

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
            // The answer stays readable until the sender closes (or the time runs out): what it
            // sends is read and dropped, so that its own write does not fail first.
            socket->write("refused\n");
            socket->flush();
            connect(socket, &QLocalSocket::readyRead, socket, [socket] { socket->readAll(); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(RequestTimeoutMs, socket, [socket] { socket->abort(); socket->deleteLater(); });
            continue;
        }
        pending.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnData(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            if (pending.remove(socket)) {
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
            agent::AgentLog(QStringLiteral("Finder service request not sent in time; ending"));
            socket->abort();
            Withdraw();
            TerminateCocoaApplication();
        });
        timeout->start(RequestTimeoutMs);
        if (socket->bytesAvailable())
            OnData(socket);
    }
}

void ServiceShell::OnData(QLocalSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end())
        return;
    it->append(socket->readAll());
    const quint32 length = AnnouncedLength(*it);
    if (it->size() >= 4 && length > MaximumRequestBytes) {
        pending.erase(it);
        Answer(socket, "refused");
        agent::AgentLog(QStringLiteral("Finder service request too long; ending"));
        Withdraw();
        TerminateCocoaApplication();
        return;
    }
    if (it->size() < 4 || quint32(it->size() - 4) < length)
        return;
    ServiceRequest request;
    const bool wellFormed = DecodeRequest(*it, &request);
    pending.erase(it);
    if (taken)
        return;
    // One request per process: whatever it is, the socket goes, so that the next one starts a
    // fresh agent.
    taken = true;
    Withdraw();
    if (!wellFormed || request.type != FilenamesType) {
        // Only file names are served; other data (text) is passed over without a word.
        Answer(socket, "ignored");
        TerminateCocoaApplication();
        return;
    }
    Answer(socket, "accepted");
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

void TerminateCocoaApplication()
{
    QCoreApplication::exit(0);
}

} // namespace service
