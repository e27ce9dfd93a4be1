#include "update/QDownloadApp.h"

#include "app/Completion.h"
#include "app/StartupPaths.h"
#include "platform/SystemRoot.h"
#include "update/BundleInstaller.h"
#include "update/QCheckUpdate.h"
#include "update/UpdateArchive.h"
#include "update/UpdateDetails.h"
#include "app/Resources.h"
#include "update/UpdateSettings.h"
#include "update/UpdateTransfer.h"
#include "update/UpdateVersion.h"
#include "update/VersionStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <climits>
#include <sys/stat.h>

const char ExtractedAppPath[] = "/var/tmp/Norquil/NorquilWipe.app";

namespace {

const char ArchivePath[] = "/var/tmp/Norquil/NorquilWipe.zip";

QString host(const char *macPath)
{
    return platform::hostPath(QString::fromLatin1(macPath));
}

} // namespace

QDownloadApp::QDownloadApp(QWidget *parent)
    : QDialog(parent)
{
    InitResources();
    setupUi(this);
    OkButton->hide();
    RestartLabel->hide();
    connect(OkButton, &QPushButton::clicked, this, &QDownloadApp::OnOk);
    connect(CancelButton, &QPushButton::clicked, this, &QDownloadApp::OnCancel);
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] {
        if (!pendingReply || aborted)
            return;
        AbortTransfer();
        const QString text = tr("Failed: ") + tr("The download took too long.");
        Fail(text, text);
    });
    http = new QNetworkAccessManager(this);
    StartDownload();
    setModal(true);
}

void QDownloadApp::StartDownload()
{
    RemoveVersionFile();
    InfoLabel->setText(tr("Please wait process will take few ") + tr("seconds or minutes "));
    // The update folder is made afresh and private: the archive and the unpacked bundle are
    // looked at by nobody else before they are checked.
    if (MakeUpdateFolder())
        file = CreateUpdateFile(QString::fromLatin1(ArchivePath), this);
    if (!file) {
        Fail(tr("Failed: ") + tr("The update folder cannot be made."));
        return;
    }
    aborted = false;
    CancelButton->setText(tr("Cancel"));
    CancelButton->show();
    deadline->start(UpdateDeadlineMs);
    pendingReply = http->get(UpdateRequest(QStringLiteral("NorquilWipe.zip")));
    connect(pendingReply, &QNetworkReply::metaDataChanged, this, &QDownloadApp::readResponseHeader);
    connect(pendingReply, &QNetworkReply::readyRead, this, &QDownloadApp::readResponseBody);
    connect(pendingReply, &QNetworkReply::downloadProgress, this, &QDownloadApp::updateDataReadProgress);
    connect(pendingReply, &QNetworkReply::finished, this, &QDownloadApp::httpDownloadRequestFinished);
}

void QDownloadApp::AbortTransfer()
{
    aborted = true;
    if (pendingReply)
        pendingReply->abort();
}

void QDownloadApp::OnCancel()
{
    // Ends the download when one runs (what was received is removed as it ends), then the window.
    if (pendingReply && !aborted) {
        AbortTransfer();
        Fail(tr("Failed: ") + tr("The download was cancelled."));
    }
    close();
}

void QDownloadApp::Fail(const QString &labelText, const QString &message, const QString &details)
{
    deadline->stop();
    CancelButton->setText(tr("Close"));
    CancelButton->show();
    const QString blank = QStringLiteral(" ");
    InfoLabel->setText(blank);
    DownLoadLabel->setText(blank);
    TimeElapsedLabel->setText(blank);
    TransferRateLabel->setText(blank);
    ExeDownLoadProgressBar->hide();
    DownLoadProgressLabel->setText(labelText);
    if (message.isEmpty())
        return;
    // Shown from the event loop, after the transfer that failed has been ended.
    QTimer::singleShot(0, this, [message, details] {
        QMessageBox box(QMessageBox::Information, QString(), message, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        if (!details.isEmpty())
            box.setInformativeText(details);
        box.exec();
    });
}

void QDownloadApp::readResponseHeader()
{
    if (aborted || !pendingReply)
        return;
    const int status = pendingReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = pendingReply->header(QNetworkRequest::ContentLengthHeader);
    if (status == 200 && !(length.isValid() && length.toLongLong() > ArchiveSizeLimit)) {
        clock.start();
        return;
    }
    QString text;
    if (status == 200) {
        text = tr("Failed: ") + tr("The update is larger than this program accepts.");
    } else {
        const QString reason = pendingReply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        text = tr("Failed: ") + (reason.isEmpty() ? QString::number(status) : reason);
    }
    aborted = true;
    EndRefusedTransfer(pendingReply);
    Fail(text, text);
}

void QDownloadApp::readResponseBody()
{
    if (aborted || !pendingReply || !file)
        return;
    const QByteArray data = pendingReply->readAll();
    if (file->size() + data.size() > ArchiveSizeLimit) {
        AbortTransfer();
        const QString text = tr("Failed: ") + tr("The update is larger than this program accepts.");
        Fail(text, text);
        return;
    }
    if (file->write(data) != data.size()) {
        AbortTransfer();
        Fail(tr("Failed: ") + file->errorString());
    }
}

void QDownloadApp::updateDataReadProgress(qint64 done, qint64 total)
{
    if (aborted)
        return;
    ExeDownLoadProgressBar->reset();
    ExeDownLoadProgressBar->setMaximum(int(qBound<qint64>(0, total, qint64(INT_MAX))));
    ExeDownLoadProgressBar->setValue(int(qBound<qint64>(0, done, qint64(INT_MAX))));
    const qint64 seconds = clock.isValid() ? clock.elapsed() / 1000 : 0;
    const double mbDone = double(done) / 1048576.0;
    const double mbTotal = double(qMax<qint64>(total, 0)) / 1048576.0;
    TimeElapsedLabel->setText(tr("Time Elapsed: ") + QString::number(seconds) + tr(" sec ") + QStringLiteral("(")
                              + QString::number(mbDone, 'f', 2) + tr(" MB of  ") + QString::number(mbTotal, 'f', 2)
                              + tr(" MB copied) "));
    if (seconds != 0) {
        const qint64 rate = qint64(mbDone) * 1024 / seconds;
        if (rate > 0)
            TransferRateLabel->setText(tr("Transfer Rate: ") + QString::number(rate) + tr(" KB/sec "));
    }
}

void QDownloadApp::httpDownloadRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    if (aborted && file) {
        file->close();
        QFile::remove(host(ArchivePath));
        delete file;
        file = nullptr;
    }
    if (reply != pendingReply)
        return;
    pendingReply = nullptr;
    if (aborted)
        return;
    if (reply->bytesAvailable() > 0)
        readResponseBody();
    if (aborted)
        return;
    const qint64 received = file ? file->size() : 0;
    if (file)
        file->close();

    if (!TransferComplete(reply, received)) {
        QFile::remove(host(ArchivePath));
        const QString reason = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                        : tr("The download is incomplete.");
        Fail(tr("Failed: ") + reason);
        delete file;
        file = nullptr;
        return;
    }

    const QString sixBlanks = QStringLiteral("      ");
    InfoLabel->setText(sixBlanks);
    DownLoadLabel->setText(sixBlanks);
    for (QWidget *w : {static_cast<QWidget *>(InfoLabel), static_cast<QWidget *>(DownLoadLabel),
                       static_cast<QWidget *>(TimeElapsedLabel), static_cast<QWidget *>(TransferRateLabel),
                       static_cast<QWidget *>(ExeDownLoadProgressBar), static_cast<QWidget *>(DownLoadProgressLabel)})
        w->hide();

    deadline->stop();
    CancelButton->hide();
    QString error;
    if (Install(&error)) {
        OkButton->show();
        RestartLabel->show();
    } else {
        DownLoadProgressLabel->show();
        Fail(tr("Failed: ") + tr("The update cannot be installed."), tr("The update of Norquil Wipe cannot be installed."),
             error);
    }
    delete file;
    file = nullptr;
}

bool QDownloadApp::Install(QString *error)
{
    const QString folder = host(UpdateFolder);
    const QString archive = host(ArchivePath);
    const QString extracted = host(ExtractedAppPath);
    RemoveTree(extracted);

    installedBundle = InstalledOuterBundle();
    if (installedBundle.isEmpty()) {
        RemoveTree(archive);
        *error = tr("Norquil Wipe does not run from its application bundle.");
        return false;
    }
    installedBundleFolder = QFileInfo(installedBundle).path();

    const bool unpacked = UnpackUpdateArchive(archive, folder, error);
    RemoveTree(archive);
    if (!unpacked) {
        RemoveTree(extracted);
        return false;
    }

    QString installed;
    if (const auto store = OpenVersionStore())
        installed = store->value(QStringLiteral("VNo")).toString();
    if (installed.isEmpty())
        installed = QString::fromLatin1(ApplicationVersion);
    const bool done = InstallUpdateBundle(extracted, installedBundle, installed, QString::fromLatin1(UpdateInfo.version),
                                          error);
    RemoveTree(extracted);
    return done;
}

bool QDownloadApp::SaveVersionStore()
{
    const QString path = VersionStorePath();
    struct stat st;
    if (::lstat(path.toLocal8Bit().constData(), &st) == 0)
        QFile::remove(path);
    const auto store = OpenVersionStore();
    if (!store)
        return false;
    store->setValue(QStringLiteral("VInfoType"), QString::fromLatin1(UpdateInfo.type));
    store->setValue(QStringLiteral("VNo"), QString::fromLatin1(UpdateInfo.version));
    store->setValue(QStringLiteral("VUpdate"), QString::fromLatin1(UpdateInfo.label));
    return ::SaveVersionStore(*store);
}

void QDownloadApp::OnOk()
{
    SaveVersionStore();
    // The update is done: the program ends without asking whether it may close.
    CloseWithoutAsking = true;
    QCoreApplication::quit();
}
