#include "service/ServiceRequest.h"

#include "platform/SystemRoot.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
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

bool PrepareServiceFolder(QString *reason)
{
    const QByteArray folder = ServiceFolder().toLocal8Bit();
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("cannot make %1: %2").arg(QString::fromLocal8Bit(folder), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st;
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *reason = QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *reason = QStringLiteral("%1 belongs to another user").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(folder.constData(), 0700) != 0) {
        *reason = QStringLiteral("cannot close %1 to other users").arg(QString::fromLocal8Bit(folder));
        return false;
    }
    return true;
}

} // namespace service
