#pragma once

#include "ui_DownloadUpdate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <memory>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;
struct UnpackControl;

// The new bundle as unpacked from the archive (Mac path).
extern const char ExtractedAppPath[];

// Downloads the archive of the offered update with progress, unpacks it in the private update
// folder, checks its signed manifest and version, and puts the new bundle in place of the
// installed one. OK then records the new version in the version store and quits. Cancel ends
// the download and closes the window; the download ends by itself after UpdateDeadlineMs. The
// unpacking and the checks run on a thread of their own, so that the window stays live and shows
// their progress: Cancel (or closing the window) stops them before the new bundle is put in
// place, and the window closes once what they wrote has been removed. After a failure the same
// button, then "Close", closes the window.
class QDownloadApp : public QDialog, public Ui_DownloadUpdate
{
    Q_OBJECT

public:
    explicit QDownloadApp(QWidget *parent = nullptr);
    ~QDownloadApp() override;

    void StartDownload();
    // Writes the version store from UpdateInfo; false when the store could not be written.
    bool SaveVersionStore();

private slots:
    void httpDownloadRequestFinished();
    void readResponseHeader();
    void updateDataReadProgress(qint64 done, qint64 total);
    void readResponseBody();
    void OnOk();
    void OnCancel();

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    // Ends a failed download or installation: labels blanked, the progress bar hidden, the reason
    // in DownLoadProgressLabel; with a message, it is shown once the transfer has been ended.
    void Fail(const QString &labelText, const QString &message = QString(), const QString &details = QString());
    // Unpacks and installs the downloaded archive on the installer thread.
    void Install();
    void InstallFinished(bool installed, const QString &error);
    void ShowInstallProgress();
    void AbortTransfer();

    QNetworkReply *pendingReply = nullptr;
    bool aborted = false;
    QElapsedTimer clock;
    QTimer *deadline = nullptr;
    QNetworkAccessManager *http = nullptr;
    QFile *file = nullptr;
    QString installedBundle;
    QString installedBundleFolder;
    QThread *installer = nullptr;
    std::shared_ptr<UnpackControl> unpacking;
    QTimer *progress = nullptr;
};
