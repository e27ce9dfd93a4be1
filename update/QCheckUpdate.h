#pragma once

#include "ui_CheckUpdate.h"

#include <QDialog>
#include <QString>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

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
// construction and never delete it; a failed request ends the check without a message.
class QCheckUpdate : public QDialog, public Ui_CheckUpdate
{
    Q_OBJECT

public:
    explicit QCheckUpdate(QWidget *parent = nullptr);

    // The check the user asks for (the main window's "Check for Updates..." and the preferences'
    // "Check for updates now"): asks the server, offers a newer version in its own dialog, and
    // says "There are no updates available." only when the server's answer offers nothing newer.
    static void CheckNow(QWidget *parent);

    // True when the line contains the version store's VNo (an empty or missing VNo is in every line).
    static bool IsInstalledVersion(const QString &line);

signals:
    void NoUpdates();

private slots:
    void httpRequestFinished();
    void readResponseHeader();
    void readResponseBody();

private:
    void StartCheck();

    QNetworkAccessManager *http = nullptr;
    QNetworkReply *pendingReply = nullptr;
    bool aborted = false;
    QString fileName;
    bool started = false;
    QFile *file = nullptr;
};
