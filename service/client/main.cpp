// norquil-service PATH...: sends the chosen files to the agent's Finder service, as a file
// manager's service menu does. The agent is started when none is offering the service. The
// command ends when the agent has handled the request, and its status says how: 0 only when
// everything chosen was wiped, 1 otherwise, so that a script that calls it can tell.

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

// After "accepted" the agent tells how the request ended, once the user has answered its
// question and the wipe is over (however long that takes): the status is 0 only when everything
// chosen was wiped. An agent that ends without saying so did not finish.
int outcome(QLocalSocket &socket, QByteArray rest)
{
    while (!rest.contains('\n') && socket.waitForReadyRead(-1))
        rest += socket.readAll();
    rest += socket.readAll();
    const QByteArray line = rest.left(rest.indexOf('\n')).trimmed();
    if (line == "wiped")
        return 0;
    if (line == "not wiped")
        return fail(QStringLiteral("not everything chosen was wiped (refused, not wiped, or cancelled); the agent's log says why"));
    return fail(QStringLiteral("the Finder service ended without saying whether everything chosen was wiped"));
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
    const qsizetype lineEnd = answer.indexOf('\n');
    const QByteArray first = (lineEnd < 0 ? answer : answer.left(lineEnd)).trimmed();
    if (first == "accepted")
        return outcome(socket, lineEnd < 0 ? QByteArray() : answer.mid(lineEnd + 1));
    if (first == "ignored")
        return 0;
    if (first == "refused")
        return fail(QStringLiteral("the Finder service refused the request"));
    if (first == "busy")
        return fail(QStringLiteral("the Finder service is handling another request; this one was not taken"));
    if (!sent)
        return fail(QStringLiteral("the request could not be sent: %1").arg(socket.errorString()));
    return fail(QStringLiteral("no answer from the Finder service"));
}
