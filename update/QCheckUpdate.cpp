#include "update/QCheckUpdate.h"

#include "platform/SystemRoot.h"
#include "update/QMajorUpdate.h"
#include "update/QShowUpdate.h"
#include "app/Resources.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTransfer.h"
#include "update/UpdateVersion.h"
#include "update/VersionStore.h"

#include <QFile>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>

bool UpdateAvailable = false;
bool ManualUpdateCheck = false;
const char VersionFilePath[] = "/var/tmp/Norquil/NW.txt";

QString ReadVersionFileLine()
{
    QFile file(platform::hostPath(QString::fromLatin1(VersionFilePath)));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    // The file is bounded when it is downloaded; the line is bounded here as well.
    return stream.readLine(VersionFileLimit);
}

QCheckUpdate::QCheckUpdate(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    setModal(true);
    http = new QNetworkAccessManager(this);
    StartCheck();
}

void QCheckUpdate::CheckNow(QWidget *parent)
{
    ManualUpdateCheck = true;
    auto *check = new QCheckUpdate(parent);
    connect(check, &QCheckUpdate::NoUpdates, parent, [parent] {
        ManualUpdateCheck = false;
        QMessageBox::information(parent, tr("Norquil Wipe"), tr("There are no updates available.\n"), QMessageBox::Ok);
    });
    check->hide();
}

bool QCheckUpdate::IsInstalledVersion(const QString &line)
{
    const auto store = OpenVersionStore();
    const QString installed = store ? store->value(QStringLiteral("VNo")).toString() : QString();
    return line.contains(installed);
}

void QCheckUpdate::StartCheck()
{
    hide();
    started = true;
    fileName = platform::hostPath(QString::fromLatin1(VersionFilePath));
    // The folder is made afresh, which also removes an earlier version file.
    if (MakeUpdateFolder())
        file = CreateUpdateFile(QString::fromLatin1(VersionFilePath), this);
    if (!file) {
        started = false;
        return;
    }
    aborted = false;
    pendingReply = http->get(UpdateRequest(QStringLiteral("NW.txt")));
    connect(pendingReply, &QNetworkReply::metaDataChanged, this, &QCheckUpdate::readResponseHeader);
    connect(pendingReply, &QNetworkReply::readyRead, this, &QCheckUpdate::readResponseBody);
    connect(pendingReply, &QNetworkReply::finished, this, &QCheckUpdate::httpRequestFinished);
}

void QCheckUpdate::readResponseHeader()
{
    if (aborted || !pendingReply)
        return;
    const int status = pendingReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = pendingReply->header(QNetworkRequest::ContentLengthHeader);
    if (status != 200 || (length.isValid() && length.toLongLong() > VersionFileLimit)) {
        started = false;
        aborted = true;
        EndRefusedTransfer(pendingReply);
        close();
    }
}

void QCheckUpdate::readResponseBody()
{
    if (aborted || !pendingReply || !file)
        return;
    const QByteArray data = pendingReply->readAll();
    if (file->size() + data.size() > VersionFileLimit || file->write(data) != data.size()) {
        started = false;
        aborted = true;
        pendingReply->abort();
    }
}

void QCheckUpdate::httpRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (aborted && file)
        QFile::remove(fileName);
    if (reply != pendingReply)
        return;
    pendingReply = nullptr;
    if (!aborted && reply->bytesAvailable() > 0)
        readResponseBody();
    const qint64 received = file ? file->size() : 0;
    if (aborted || !TransferComplete(reply, received)) {
        if (file)
            file->close();
        QFile::remove(fileName);
        close();
        UpdateAvailable = false;
        return;
    }

    if (started) {
        // Read back through the descriptor that received the file, never by its name again.
        if (file && file->flush() && file->seek(0)) {
            QTextStream stream(file);
            const QString line = stream.readLine(VersionFileLimit).trimmed();
            if (!IsInstalledVersion(line)) {
                if (line.compare(QLatin1String(ApplicationVersion), Qt::CaseInsensitive) == 0) {
                    close();
                } else {
                    const OfferedUpdate offered = CompareVersions(line, QLatin1String(ApplicationVersion));
                    if (offered != OfferedUpdate::None) {
                        UpdateAvailable = true;
                        SetUpdateInfo(offered, line);
                        QDialog *dialog = offered == OfferedUpdate::Major
                            ? static_cast<QDialog *>(new QMajorUpdate(this))
                            : static_cast<QDialog *>(new QShowUpdate(this));
                        close();
                        dialog->show();
                    } else {
                        close();
                    }
                }
            }
        }
    }
    if (file)
        file->close();
    if (ManualUpdateCheck && !UpdateAvailable)
        emit NoUpdates();
}
