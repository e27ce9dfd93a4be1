/*
 * Fetches a small version file from the update server and decides whether a newer version is to be
 * offered. Construction starts the request; the reply's signals then drive the rest: the header
 * and body handlers enforce the size limit, and the finish handler judges the result and opens an
 * update dialog or reports. The flag "aborted" and the text "failure" link these steps: whoever
 * refuses a transfer sets them before ending it, and the finish handler turns them into
 * CheckFailed.
 */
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
#include <QTimer>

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
    // The version line is a few bytes: however slowly a server sends them, the check ends.
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    // The flags are set before abort(), which may emit finished before it returns, and the finish
    // handler reads them. If another step has already refused the transfer, its reason is kept.
    connect(deadline, &QTimer::timeout, this, [this] {
        if (!pendingReply || aborted)
            return;
        failure = tr("The update server took too long to answer.");
        started = false;
        aborted = true;
        pendingReply->abort();
    });
    StartCheck();
}

void QCheckUpdate::CheckNow(QWidget *parent)
{
    const auto tell = [parent](const QString &text, const QString &details) {
        QMessageBox box(QMessageBox::Information, tr("Norquil Wipe"), text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(details);
        box.exec();
    };
    // Asked here first, because StartCheck returns without any signal when no server is set, and
    // the user would get no answer.
    if (UpdateServerAddress().isEmpty()) {
        tell(tr("There is no update server to ask."),
             tr("Set UpdateServer in Preferences.plist to the http address of the update server."));
        return;
    }
    // Set before construction, since the constructor already starts the check. Connecting
    // afterwards is early enough: the reply's signals and the queued failure arrive through the
    // event loop.
    ManualUpdateCheck = true;
    auto *check = new QCheckUpdate(parent);
    connect(check, &QCheckUpdate::NoUpdates, parent, [parent] {
        ManualUpdateCheck = false;
        QMessageBox::information(parent, tr("Norquil Wipe"), tr("There are no updates available.\n"), QMessageBox::Ok);
    });
    connect(check, &QCheckUpdate::CheckFailed, parent, [tell](const QString &reason) {
        ManualUpdateCheck = false;
        tell(tr("The check for updates failed."), reason);
    });
    check->hide();
}

bool QCheckUpdate::IsInstalledVersion(const QString &line)
{
    const auto store = OpenVersionStore();
    const QString installed = store ? store->value(QStringLiteral("VNo")).toString() : QString();
    // A store that names no version (none, or text that is not one) cannot tell that anything is
    // newer than what is installed: nothing is offered, as with no store at all.
    if (!IsVersion(installed))
        return true;
    return SameVersion(line, installed);
}

void QCheckUpdate::StartCheck()
{
    hide();
    started = true;
    fileName = platform::hostPath(QString::fromLatin1(VersionFilePath));
    if (UpdateServerAddress().isEmpty()) {
        started = false;
        return;
    }
    // The folder is made afresh, which also removes an earlier version file.
    if (MakeUpdateFolder())
        file = CreateUpdateFile(QString::fromLatin1(VersionFilePath), this);
    // file stays null when either the folder or the file in it could not be made, so this one test
    // covers both.
    if (!file) {
        started = false;
        // Told from the event loop, once the caller has connected to the check.
        QMetaObject::invokeMethod(
            this, [this] { emit CheckFailed(tr("The update folder cannot be made.")); }, Qt::QueuedConnection);
        return;
    }
    aborted = false;
    failure.clear();
    // Started before the request, so the time spent connecting counts towards the deadline as
    // well.
    deadline->start(UpdateCheckDeadlineMs);
    pendingReply = http->get(UpdateRequest(QStringLiteral("NW.txt")));
    connect(pendingReply, &QNetworkReply::metaDataChanged, this, &QCheckUpdate::readResponseHeader);
    connect(pendingReply, &QNetworkReply::readyRead, this, &QCheckUpdate::readResponseBody);
    connect(pendingReply, &QNetworkReply::finished, this, &QCheckUpdate::httpRequestFinished);
}

// Refuses a reply before its body is stored. A status other than 200 leaves failure empty, so that
// FailureReason can take the text from the reply itself. A missing length is let through here, and
// the body handler then keeps the limit by counting.
void QCheckUpdate::readResponseHeader()
{
    if (aborted || !pendingReply)
        return;
    const int status = pendingReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = pendingReply->header(QNetworkRequest::ContentLengthHeader);
    if (status != 200 || (length.isValid() && length.toLongLong() > VersionFileLimit)) {
        if (status == 200)
            failure = tr("The version file is larger than this program accepts.");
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
    // The sum is tested before the write, so an oversized piece never reaches the file. A short
    // write, as on a full disk, ends the transfer too, with the file's own error text.
    if (file->size() + data.size() > VersionFileLimit || file->write(data) != data.size()) {
        failure = file->size() + data.size() > VersionFileLimit ? tr("The version file is larger than this program accepts.")
                                                                 : file->errorString();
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
    // Deletion is deferred because the reply is still emitting the signal that is being handled.
    reply->deleteLater();
    if (aborted && file)
        QFile::remove(fileName);
    if (reply != pendingReply)
        return;
    pendingReply = nullptr;
    deadline->stop();
    if (!aborted && reply->bytesAvailable() > 0)
        readResponseBody();
    const qint64 received = file ? file->size() : 0;
    // Refused transfers arrive here too, since ending a reply makes it finish. The reason noted at
    // the refusal goes before the one worked out from the reply, which after an abort would only
    // show a cancelled operation.
    if (aborted || !TransferComplete(reply, received)) {
        if (file)
            file->close();
        QFile::remove(fileName);
        close();
        UpdateAvailable = false;
        emit CheckFailed(failure.isEmpty() ? FailureReason(reply) : failure);
        return;
    }

    if (started) {
        // Read back through the descriptor that received the file, never by its name again.
        if (file && file->flush() && file->seek(0)) {
            QTextStream stream(file);
            const QString line = stream.readLine(VersionFileLimit).trimmed();
            // A version is offered only if it passes both tests: it must differ from the one in
            // the version store, and CompareVersions must rank it as an update to the running
            // program's own version.
            if (!IsInstalledVersion(line)) {
                if (line.compare(QLatin1String(ApplicationVersion), Qt::CaseInsensitive) == 0) {
                    close();
                } else {
                    const OfferedUpdate offered = CompareVersions(line, QLatin1String(ApplicationVersion));
                    if (offered != OfferedUpdate::None) {
                        UpdateAvailable = true;
                        SetUpdateInfo(offered, line);
                        // The casts give both branches the common type that the conditional needs.
                        // The new dialog is a child of this one, so this one is only closed, not
                        // deleted, while the other is shown.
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
    // The failure branch has already returned, so one request never reports both CheckFailed and
    // NoUpdates.
    if (ManualUpdateCheck && !UpdateAvailable)
        emit NoUpdates();
}

QString QCheckUpdate::FailureReason(QNetworkReply *reply) const
{
    // The HTTP status comes first as the most telling cause: a 404 gives the server's own phrase,
    // such as "Not Found". Status 0 means that no HTTP answer came, and the network error below
    // explains it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return phrase.isEmpty() ? tr("The update server answered with status %1.").arg(status) : phrase;
    }
    // A stall ends the transfer as if it had been cancelled.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return tr("The update server took too long to answer.");
    if (reply->error() != QNetworkReply::NoError)
        return reply->errorString();
    // What remains is a 200 without a network error that TransferComplete still turned down.
    return tr("The version file is incomplete.");
}
