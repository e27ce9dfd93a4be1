#pragma once

#include "ui_CheckUpdate.h"

#include <QDialog>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Set when a check found a newer version on the server; cleared only by a check whose request
// failed.
extern bool UpdateAvailable;
// Set by the preferences dialog before it starts a check that must report "no updates".
extern bool ManualUpdateCheck;

// The local copy of the version file (Mac path).
extern const char VersionFilePath[];

// The first line of the local version file, or an empty text when it cannot be read.
QString ReadVersionFileLine();

// The update check: a modal dialog that fetches the version file "NW.txt" from the update server
// as soon as it is made, compares its first line with the installed version and opens the major
// or minor update dialog itself when a newer version is offered. Callers hide it right after
// construction and never delete it. A failed request ends the check with CheckFailed and its
// reason, which only the check the user asked for shows; a check that has not ended after
// UpdateCheckDeadlineMs has failed. With no update server configured no request is made.
class QCheckUpdate : public QDialog, public Ui_CheckUpdate
{
    Q_OBJECT

public:
    explicit QCheckUpdate(QWidget *parent = nullptr);

    // The check the user asks for (the main window's "Check for Updates..." and the preferences'
    // "Check for updates now"): asks the server, offers a newer version in its own dialog, and
    // says "There are no updates available." only when the server's answer offers nothing newer.
    // A check that fails says so, with the reason; with no server configured it says that there is
    // no server to ask.
    static void CheckNow(QWidget *parent);

    // True when the line is the version store's VNo, the four numbers compared as numbers, or when
    // the store names no version (an empty or missing VNo): nothing is then offered.
    static bool IsInstalledVersion(const QString &line);

signals:
    void NoUpdates();
    void CheckFailed(const QString &reason);

private slots:
    void httpRequestFinished();
    void readResponseHeader();
    void readResponseBody();

private:
    void StartCheck();
    // Why the request failed, from what it answered.
    QString FailureReason(QNetworkReply *reply) const;

    QNetworkAccessManager *http = nullptr;
    QNetworkReply *pendingReply = nullptr;
    bool aborted = false;
    QString fileName;
    bool started = false;
    QFile *file = nullptr;
    QTimer *deadline = nullptr;
    QString failure; // set when the check ended the request itself
};
