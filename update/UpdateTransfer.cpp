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

// Ends the reply without reporting a second error: one that has reported its own (an HTTP error
// status) is closed, any other aborted.
static void endReply(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    if (reply->error() == QNetworkReply::NoError)
        reply->abort();
    else
        reply->close();
}

void EndRefusedTransfer(QNetworkReply *reply)
{
    auto dropped = std::make_shared<qint64>(0);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, dropped] {
        *dropped += reply->readAll().size();
        if (*dropped > 65536)
            endReply(reply);
    });
    // An HTTP error status is reported by the reply itself, in an event of its own that may come
    // after this one: it is left to do so, and what it sends is dropped. Any other refused answer
    // is ended at once.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400)
        return;
    QMetaObject::invokeMethod(reply, [reply] { endReply(reply); }, Qt::QueuedConnection);
}

bool TransferComplete(QNetworkReply *reply, qint64 received)
{
    if (reply->error() != QNetworkReply::NoError
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return false;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return !length.isValid() || length.toLongLong() == received;
}
