#include "service/ServiceRequest.h"

#include "platform/SystemRoot.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

QByteArray EncodeRequest(const ServiceRequest &request)
{
    QByteArray body = request.type + '\n';
    for (qsizetype i = 0; i < request.items.size(); ++i) {
        if (i)
            body += '\0';
        body += request.items.at(i);
    }
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

quint32 AnnouncedLength(const QByteArray &frameStart)
{
    if (frameStart.size() < 4)
        return 0;
    return qFromBigEndian<quint32>(frameStart.constData());
}

bool DecodeRequest(const QByteArray &frame, ServiceRequest *request)
{
    if (frame.size() < 4)
        return false;
    const quint32 length = AnnouncedLength(frame);
    if (length > MaximumRequestBytes || quint32(frame.size() - 4) != length)
        return false;
    const QByteArray body = frame.mid(4);
    const qsizetype lineEnd = body.indexOf('\n');
    if (lineEnd <= 0)
        return false;
    request->type = body.left(lineEnd);
    request->items.clear();
    const QByteArray rest = body.mid(lineEnd + 1);
    if (lineEnd + 1 < body.size())
        request->items = rest.split('\0');
    return true;
}

QString ServiceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith(QLatin1Char('/')))
        return runtime + QStringLiteral("/norquil-service");
    return platform::hostPath(QStringLiteral("/var/tmp/norquil-service-%1").arg(::geteuid()));
}

QString ServiceSocketPath()
{
    return ServiceFolder() + QStringLiteral("/service.sock");
}

bool CheckServiceFolder(QString *reason)
{
    const QByteArray folder = ServiceFolder().toLocal8Bit();
    const QString shown = QString::fromLocal8Bit(folder);
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0) {
        *reason = QStringLiteral("cannot look at %1: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("%1 is not a folder").arg(shown);
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("%1 belongs to another user (uid %2)").arg(shown).arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 07777) != 0700) {
        *reason = QStringLiteral("%1 is open to other users (mode %2)").arg(shown).arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

bool PrepareServiceFolder(QString *reason)
{
    const QByteArray folder = ServiceFolder().toLocal8Bit();
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("cannot make %1: %2").arg(QString::fromLocal8Bit(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A looser mode of our own folder is narrowed; anything else is left to the check.
    struct stat st;
    if (::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 07777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        *reason = QStringLiteral("cannot close %1 to other users").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    return CheckServiceFolder(reason);
}

bool PeerUid(int socket, uid_t *uid)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    *uid = credentials.uid;
    return true;
}

} // namespace service
