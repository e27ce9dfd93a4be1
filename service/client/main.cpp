// norquil-service PATH...: sends the chosen files to the agent's Finder service, as a file
// manager's service menu does. The agent is started when none is offering the service.

#include "platform/SystemRoot.h"
#include "service/ServiceRequest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <sys/stat.h>
#include <cstdlib>
#include <unistd.h>

namespace {

enum class Connection { Made, NoService, Refused };

// Connects to the agent's socket, but only to one that the user's own agent offers: the folder
// that holds it must be the user's own (mode 0700, not a link) and the listener must run as the
// user. Another user's planted socket is never sent the user's file names.
Connection connectToService(QLocalSocket &socket, QString *refusal)
{
    struct stat st;
    if (::lstat(QFile::encodeName(service::ServiceFolder()).constData(), &st) != 0)
        return Connection::NoService;
    if (!service::CheckServiceFolder(refusal))
        return Connection::Refused;
    socket.connectToServer(service::ServiceSocketPath());
    if (!socket.waitForConnected(1000))
        return Connection::NoService;
    uid_t peer = 0;
    if (!service::PeerUid(int(socket.socketDescriptor()), &peer) || peer != ::geteuid()) {
        socket.abort();
        *refusal = QStringLiteral("the listener at %1 runs as another user (uid %2)").arg(service::ServiceSocketPath()).arg(peer);
        return Connection::Refused;
    }
    return Connection::Made;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "norquil-service: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int refuse(const QString &reason)
{
    return fail(QStringLiteral("not sending the request: %1").arg(reason));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    service::ServiceRequest request;
    request.type = service::FilenamesType;
    // The names as the file manager gave them, raw bytes never re-encoded, made absolute and
    // named as on the simulated Mac; links are not resolved: the service decides what a link is.
    QByteArray cwd;
    if (char *here = ::getcwd(nullptr, 0)) {
        cwd = here;
        std::free(here);
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray given(argv[i]);
        request.items << platform::macPathBytes(given.startsWith('/') ? given : cwd + '/' + given);
    }

    // The agent reads a request with the same reader and would refuse it unread: the user is told
    // why here, and nothing is sent.
    const QByteArray frame = service::EncodeRequest(request);
    {
        service::FrameReader reader;
        if (reader.feed(frame) == service::FrameReader::State::Refused)
            return refuse(QStringLiteral("the request has %1").arg(reader.refusal()));
    }

    QLocalSocket socket;
    QString refusal;
    Connection connection = connectToService(socket, &refusal);
    if (connection == Connection::Refused)
        return refuse(refusal);
    if (connection == Connection::NoService) {
        const QString agent = QCoreApplication::applicationDirPath() + QStringLiteral("/NorquilWipeAgent");
        if (!QProcess::startDetached(agent, {}))
            return fail(QStringLiteral("cannot start %1").arg(agent));
        const QDeadlineTimer deadline(30000);
        while (connection == Connection::NoService && !deadline.hasExpired()) {
            QThread::msleep(100);
            connection = connectToService(socket, &refusal);
        }
        if (connection == Connection::Refused)
            return refuse(refusal);
        if (connection != Connection::Made)
            return fail(QStringLiteral("the Finder service does not answer at %1").arg(service::ServiceSocketPath()));
    }
    socket.write(frame);
    // The agent may answer (a refusal) and close before the whole request is written: its
    // answer still counts.
    const bool sent = socket.waitForBytesWritten(30000);
    QByteArray answer = socket.readAll();
    while (!answer.contains('\n') && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    answer += socket.readAll();
    answer = answer.trimmed();
    if (answer == "accepted" || answer == "ignored")
        return 0;
    if (answer == "refused")
        return fail(QStringLiteral("the Finder service refused the request"));
    if (answer == "busy")
        return fail(QStringLiteral("the Finder service is handling another request; this one was not taken"));
    if (!sent)
        return fail(QStringLiteral("the request could not be sent: %1").arg(socket.errorString()));
    return fail(QStringLiteral("no answer from the Finder service"));
}
