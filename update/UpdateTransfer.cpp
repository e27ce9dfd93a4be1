#include "update/UpdateTransfer.h"

#include "platform/SystemRoot.h"
#include "update/UpdateSettings.h"

#include <QFile>
#include <QNetworkReply>
#include <QUrl>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

QNetworkRequest UpdateRequest(const QString &fileName)
{
    QNetworkRequest request(QUrl(UpdateServerAddress() + QStringLiteral("/upgrade/nw/") + fileName));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(UpdateTimeoutMs);
    return request;
}

QFile *CreateUpdateFile(const QString &macPath, QObject *parent)
{
    const QByteArray host = platform::hostPath(macPath).toLocal8Bit();
    const int fd = ::open(host.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    auto *file = new QFile(parent);
    file->setFileName(QString::fromLocal8Bit(host));
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        delete file;
        return nullptr;
    }
    return file;
}

void EndRefusedTransfer(QNetworkReply *reply)
{
    auto dropped = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, dropped] {
        *dropped += reply->readAll().size();
        if (*dropped > 65536 && !reply->isFinished())
            reply->abort();
    });
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished() && reply->error() == QNetworkReply::NoError)
                reply->abort();
        },
        Qt::QueuedConnection);
}

bool TransferComplete(QNetworkReply *reply, qint64 received)
{
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return false;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return !length.isValid() || length.toLongLong() == received;
}
