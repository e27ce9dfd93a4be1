/*
 * Downloads the update archive and hands it to an installer thread, while the window's labels, bar
 * and buttons follow the state. The constructor starts the request at once; the reply's signals
 * then bring header, body and end, and a complete archive leads to Install and, when the thread is
 * done, to InstallFinished. The members pendingReply, aborted and installer tell the slots which
 * stage is running, so Cancel, the deadline and closing the window act differently in each. The
 * thread touches no widget: it shares an UnpackControl and an outcome with the window, and a timer
 * polls the former.
 */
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

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>

#include <climits>
#include <sys/stat.h>

// The last part has to be the top folder name that plainName in update/UpdateArchive.cpp accepts;
// otherwise the installation would look for the bundle where nothing was unpacked.
const char ExtractedAppPath[] = "/var/tmp/Norquil/NorquilWipe.app";

namespace {

// A Mac path: CreateUpdateFile gets it as it stands, while the removals and the unpacking use
// host() of it.
const char ArchivePath[] = "/var/tmp/Norquil/NorquilWipe.zip";

QString host(const char *macPath)
{
    return platform::hostPath(QString::fromLatin1(macPath));
}

// What the installer thread does with a downloaded archive (host paths): unpack it into the update
// folder, check and install the bundle, and remove the archive and what was unpacked, whatever
// the outcome.
bool unpackAndInstall(const QString &archive, const QString &folder, const QString &extracted,
                      const QString &installedBundle, const QString &installedVersion, const QString &offeredVersion,
                      UnpackControl *control, QString *error)
{
    // Files are unpacked with O_EXCL, so a bundle still lying here would make the unpacking fail
    // on its first file.
    RemoveTree(extracted);
    const bool unpacked = UnpackUpdateArchive(archive, folder, error, control);
    RemoveTree(archive);
    // The && keeps a partly unpacked bundle from reaching the installation; `error` then still
    // holds the reason of the unpacking.
    const bool installed = unpacked
        && InstallUpdateBundle(extracted, installedBundle, installedVersion, offeredVersion, error, &control->cancel);
    RemoveTree(extracted);
    return installed;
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
    // With no reply pending the download has already ended, and with aborted set another slot has
    // reported the reason; in both cases a late timeout must not report a second one.
    connect(deadline, &QTimer::timeout, this, [this] {
        if (!pendingReply || aborted)
            return;
        AbortTransfer();
        const QString text = tr("Failed: ") + tr("The download took too long.");
        Fail(text, text);
    });
    progress = new QTimer(this);
    connect(progress, &QTimer::timeout, this, &QDownloadApp::ShowInstallProgress);
    http = new QNetworkAccessManager(this);
    // Comes after the timers and the network manager, because StartDownload uses http and
    // deadline, and Fail stops deadline even when the folder cannot be made.
    StartDownload();
    setModal(true);
}

QDownloadApp::~QDownloadApp()
{
    // The installer thread works in the update folder and beside the installed bundle: it is
    // stopped before the window goes.
    if (installer) {
        unpacking->cancel = true;
        // The thread is a child of this window, and destroying a QThread that still runs ends the
        // program; the wait lasts until the thread has seen cancel and cleaned up.
        installer->wait();
    }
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
    // One limit for the whole transfer, not for a pause in it: arriving data does not restart it.
    // Fail or the successful end of the download stops it.
    deadline->start(UpdateDeadlineMs);
    pendingReply = http->get(UpdateRequest(QStringLiteral("NorquilWipe.zip")));
    connect(pendingReply, &QNetworkReply::metaDataChanged, this, &QDownloadApp::readResponseHeader);
    connect(pendingReply, &QNetworkReply::readyRead, this, &QDownloadApp::readResponseBody);
    connect(pendingReply, &QNetworkReply::downloadProgress, this, &QDownloadApp::updateDataReadProgress);
    connect(pendingReply, &QNetworkReply::finished, this, &QDownloadApp::httpDownloadRequestFinished);
}

void QDownloadApp::AbortTransfer()
{
    // Set before abort(), which makes the reply emit finished: httpDownloadRequestFinished must
    // already see the flag to remove the partial file instead of judging the download.
    aborted = true;
    if (pendingReply)
        pendingReply->abort();
}

void QDownloadApp::OnCancel()
{
    // The unpacking or the checks stop at their next entry; the window closes when they have
    // removed what they wrote.
    if (installer) {
        unpacking->cancel = true;
        CancelButton->setEnabled(false);
        return;
    }
    // Ends the download when one runs (what was received is removed as it ends), then the window.
    if (pendingReply && !aborted) {
        // Fail gets no message here, so no box opens over a window that closes right after.
        AbortTransfer();
        Fail(tr("Failed: ") + tr("The download was cancelled."));
    }
    close();
}

void QDownloadApp::closeEvent(QCloseEvent *event)
{
    if (installer) {
        OnCancel();
        // The window must outlive the thread that reports to it; InstallFinished calls close()
        // again once installer is null, and then the event goes through.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void QDownloadApp::reject()
{
    // Escape reaches a QDialog here without a close event, so the same hold as in closeEvent is
    // needed.
    if (installer) {
        OnCancel();
        return;
    }
    QDialog::reject();
}

void QDownloadApp::Fail(const QString &labelText, const QString &message, const QString &details)
{
    deadline->stop();
    CancelButton->setText(tr("Close"));
    CancelButton->setEnabled(true);
    CancelButton->show();
    const QString blank = QStringLiteral(" ");
    InfoLabel->setText(blank);
    DownLoadLabel->setText(blank);
    TimeElapsedLabel->setText(blank);
    TransferRateLabel->setText(blank);
    ExeDownLoadProgressBar->hide();
    DownLoadProgressLabel->setText(labelText);
    // Without a message the reason stands in DownLoadProgressLabel alone.
    if (message.isEmpty())
        return;
    // Shown from the event loop, after the transfer that failed has been ended.
    QTimer::singleShot(0, this, [message, details] {
        QMessageBox box(QMessageBox::Information, QString(), message, QMessageBox::Ok);
        // The message can hold the reason phrase sent by the server, so markup in it is shown as
        // text and not rendered.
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
    // Only status 200 goes on. A missing length passes, since readResponseBody counts what really
    // arrives; a declared length equal to ArchiveSizeLimit passes too, one byte more does not. The
    // clock starts here, so the time to connect does not lower the shown rate.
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
    // Set before the transfer is ended, so that the slots called meanwhile do no more than clean
    // up.
    aborted = true;
    EndRefusedTransfer(pendingReply);
    Fail(text, text);
}

void QDownloadApp::readResponseBody()
{
    if (aborted || !pendingReply || !file)
        return;
    const QByteArray data = pendingReply->readAll();
    // Tested before the write, so the file never grows past the limit, even when the header gave
    // no length or a smaller one.
    if (file->size() + data.size() > ArchiveSizeLimit) {
        AbortTransfer();
        const QString text = tr("Failed: ") + tr("The update is larger than this program accepts.");
        Fail(text, text);
        return;
    }
    // A short write, as on a full disk, ends the download; the label then shows the file's own
    // error.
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
    // Qt gives a total of -1 when the length is unknown; it becomes 0, and a range of 0 to 0 shows
    // a busy bar. Values past INT_MAX are capped because the bar counts in int.
    ExeDownLoadProgressBar->setMaximum(int(qBound<qint64>(0, total, qint64(INT_MAX))));
    ExeDownLoadProgressBar->setValue(int(qBound<qint64>(0, done, qint64(INT_MAX))));
    const qint64 seconds = clock.isValid() ? clock.elapsed() / 1000 : 0;
    const double mbDone = double(done) / 1048576.0;
    const double mbTotal = double(qMax<qint64>(total, 0)) / 1048576.0;
    TimeElapsedLabel->setText(tr("Time Elapsed: ") + QString::number(seconds) + tr(" sec ") + QStringLiteral("(")
                              + QString::number(mbDone, 'f', 2) + tr(" MB of  ") + QString::number(mbTotal, 'f', 2)
                              + tr(" MB copied) "));
    if (seconds != 0) {
        // Counts whole megabytes: 7.9 MB in 4 seconds gives 7 * 1024 / 4 = 1792 KB/sec. Below 1 MB
        // the result is 0 and the label keeps its text.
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
    // Deleted from the event loop, since the reply is still emitting the signal that called this
    // slot.
    reply->deleteLater();
    // The one place where an aborted download loses its file: the slots that abort only set the
    // flag and leave the closing and removing to this step.
    if (aborted && file) {
        file->close();
        QFile::remove(host(ArchivePath));
        delete file;
        file = nullptr;
    }
    if (reply != pendingReply)
        return;
    // From here on Cancel and the deadline find no transfer to abort.
    pendingReply = nullptr;
    if (aborted)
        return;
    if (reply->bytesAvailable() > 0)
        readResponseBody();
    if (aborted)
        return;
    // The bytes in the file, not those announced, are what TransferComplete compares with the
    // reply; without a file they count as 0.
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

    // The deadline bounds the download alone; the unpacking and the checks may take longer.
    deadline->stop();
    // Deletes the QFile object only; the archive stays on disk for the installer thread, which
    // removes it.
    delete file;
    file = nullptr;
    Install();
}

void QDownloadApp::Install()
{
    const QString extracted = host(ExtractedAppPath);
    installedBundle = InstalledOuterBundle();
    if (installedBundle.isEmpty()) {
        // No thread will run to remove the archive, so it goes here. The label was hidden at the
        // end of the download and has to be shown again before Fail writes the reason into it.
        RemoveTree(host(ArchivePath));
        DownLoadProgressLabel->show();
        Fail(tr("Failed: ") + tr("The update cannot be installed."), tr("The update of Norquil Wipe cannot be installed."),
             tr("Norquil Wipe does not run from its application bundle."));
        return;
    }
    installedBundleFolder = QFileInfo(installedBundle).path();
    QString installedVersion;
    if (const auto store = OpenVersionStore())
        installedVersion = store->value(QStringLiteral("VNo")).toString();
    // Without a store, or with no VNo in it, the version built into the running program is the one
    // the offered version is compared with.
    if (installedVersion.isEmpty())
        installedVersion = QString::fromLatin1(ApplicationVersion);

    // The progress of the unpacking, in entries, and a Cancel that stays.
    unpacking = std::make_shared<UnpackControl>();
    DownLoadProgressLabel->setText(tr("Unpacking the update..."));
    DownLoadProgressLabel->show();
    ExeDownLoadProgressBar->reset();
    // Busy until the archive's directory has been read and the number of entries is known.
    ExeDownLoadProgressBar->setRange(0, 0);
    ExeDownLoadProgressBar->show();
    CancelButton->setText(tr("Cancel"));
    CancelButton->setEnabled(true);
    CancelButton->show();

    // Shared by the thread's function and the finished handler, so the result lives as long as
    // either needs it. The thread writes it, and the window reads it after the function has
    // returned.
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    // Everything is captured by value and the paths are turned into host paths beforehand, so the
    // thread reads no member of the dialog.
    installer = QThread::create([outcome, control = unpacking, archive = host(ArchivePath), folder = host(UpdateFolder),
                                 extracted, bundle = installedBundle, installedVersion,
                                 offered = QString::fromLatin1(UpdateInfo.version)] {
        outcome->first = unpackAndInstall(archive, folder, extracted, bundle, installedVersion, offered, control.get(),
                                          &outcome->second);
    });
    installer->setParent(this);
    // With this window as context the handler runs in the window's thread, where widgets may be
    // touched.
    connect(installer, &QThread::finished, this, [this, outcome] { InstallFinished(outcome->first, outcome->second); });
    progress->start(100);
    installer->start();
}

void QDownloadApp::ShowInstallProgress()
{
    const qint64 total = unpacking->entries;
    const qint64 done = unpacking->done;
    // Zero until UnpackUpdateArchive has accepted the directory; the bar stays busy meanwhile.
    if (total <= 0)
        return;
    if (done < total) {
        ExeDownLoadProgressBar->setRange(0, int(qMin<qint64>(total, INT_MAX)));
        ExeDownLoadProgressBar->setValue(int(qMin<qint64>(done, INT_MAX)));
    } else if (ExeDownLoadProgressBar->maximum() != 0) {
        // Unpacked: the bundle is checked and copied into place, of unknown length.
        ExeDownLoadProgressBar->setRange(0, 0);
        DownLoadProgressLabel->setText(tr("Checking the update..."));
    }
}

void QDownloadApp::InstallFinished(bool installed, const QString &error)
{
    progress->stop();
    // The finished signal is sent shortly before the thread has really ended; the wait closes that
    // gap before the object is deleted.
    installer->wait();
    installer->deleteLater();
    // Must be null before the close() below, or closeEvent would take the thread as running and
    // keep the window open.
    installer = nullptr;
    ExeDownLoadProgressBar->hide();
    DownLoadProgressLabel->hide();
    // A Cancel that came too late, with the new bundle already in place, counts as success and
    // leads to OK.
    if (unpacking->cancel && !installed) {
        Fail(tr("Failed: ") + tr(UpdateCancelled));
        close();
        return;
    }
    if (installed) {
        CancelButton->hide();
        OkButton->show();
        RestartLabel->show();
        return;
    }
    DownLoadProgressLabel->show();
    Fail(tr("Failed: ") + tr("The update cannot be installed."), tr("The update of Norquil Wipe cannot be installed."), error);
}

bool QDownloadApp::SaveVersionStore()
{
    const QString path = VersionStorePath();
    struct stat st;
    // lstat looks at the name itself, so a link is found even when its target is missing, and the
    // removal takes the link and not what it points to.
    if (::lstat(path.toLocal8Bit().constData(), &st) == 0)
        QFile::remove(path);
    const auto store = OpenVersionStore();
    if (!store)
        return false;
    store->setValue(QStringLiteral("VInfoType"), QString::fromLatin1(UpdateInfo.type));
    // Install reads this value back as the installed version at the next update.
    store->setValue(QStringLiteral("VNo"), QString::fromLatin1(UpdateInfo.version));
    store->setValue(QStringLiteral("VUpdate"), QString::fromLatin1(UpdateInfo.label));
    // The :: selects the free function; without it the name would mean this member, which takes no
    // argument.
    return ::SaveVersionStore(*store);
}

void QDownloadApp::OnOk()
{
    // InstallFinished shows OkButton after a success alone, so this click records a version whose
    // bundle is in place.
    SaveVersionStore();
    // The update is done: the program ends without asking whether it may close.
    CloseWithoutAsking = true;
    QCoreApplication::quit();
}
