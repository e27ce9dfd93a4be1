#pragma once

#include "ui_DownloadUpdate.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The new bundle as unpacked from the archive (Mac path).
extern const char ExtractedAppPath[];

// Downloads the archive of the offered update with progress, unpacks it in the private update
// folder, checks its signed manifest and version, and puts the new bundle in place of the
// installed one. OK then records the new version in the version store and quits. Cancel ends
// the download and closes the window; the download ends by itself after UpdateDeadlineMs. After
// a failure the same button, then "Close", closes the window.
class QDownloadApp : public QDialog, public Ui_DownloadUpdate
{
    Q_OBJECT

public:
    explicit QDownloadApp(QWidget *parent = nullptr);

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

private:
    // Ends a failed download or installation: labels blanked, the progress bar hidden, the reason
    // in DownLoadProgressLabel; with a message, it is shown once the transfer has been ended.
    void Fail(const QString &labelText, const QString &message = QString(), const QString &details = QString());
    bool Install(QString *error);
    void AbortTransfer();

    QNetworkReply *pendingReply = nullptr;
    bool aborted = false;
    QElapsedTimer clock;
    QTimer *deadline = nullptr;
    QNetworkAccessManager *http = nullptr;
    QFile *file = nullptr;
    QString installedBundle;
    QString installedBundleFolder;
};
