#pragma once

#include "ui_WipingDlg.h"

#include <QString>
#include <QStringList>
#include <QWidget>

// The wiping page: files and folders, the free space of a volume and the traces of browsers,
// messengers and the system. The main window creates a new page each time the user continues
// with "File Wipe"; the page covers the start page and is built hidden.
class QWiping : public QWidget, public Ui_WipingDlg
{
    Q_OBJECT

public:
    explicit QWiping(QWidget *parent = nullptr);

    // Chooses the free-space mode; in boot-disc mode the four trace modes stay unavailable.
    void PrepareFreeSpaceMode();
    // Shows the page and starts its disk scan.
    void LoadDisks();
    // Adds the paths chosen in the open panel to the page's list.
    void AddChosenItems(QStringList paths);

    // Trace trees, detection and resolution, over the catalogue of traces/ (QWipingTraces.cpp).
    void DetectInstalledBrowsers();
    void BuildBrowserTree();
    void DisableMissingBrowserItems();
    void DetectInstalledMessengers();
    void BuildMessengerTree();
    void DetectRecentFileApplications();
    void BuildRecentFileHistoryTree();
    void BuildSystemLogTree();
    void DisableMissingSystemLogItems();
    void DisableMissingMessengerItems();
    QStringList GetBrowserTraceFiles(int code);
    QStringList GetSystemTraceFiles(int code);
    QStringList GetMessengerTraceFiles(int code);
    QString FindProfileFolder(const QString &folder);
    QString FindICabVersion();
    QStringList FindHistoryFiles(const QString &selector);
    QStringList FindYahooProfiles(const QString &selector);
    QStringList FindSkypeChatFiles(const QString &selector);
    QStringList FindAmsnFolders(const QString &selector);
    bool IsAimScreennameStored();
    void DeleteAimScreennames(int code);
    void DeleteDefaultsKey(const QString &domain, const QString &key);
    void DeleteDefaultsKeyEverywhere(const QString &key);
    QStringList ParseDefaultsDomains(const QString &path);

    // The profile folder found last by the traces catalogue; empty until then.
    QString ProfileFolder;
    // The items chosen in the file-and-folder mode, in the order they were added.
    QStringList chosenItems;
    // The overwrite method confirmed last in the preferences dialog.
    unsigned int algorithm = 0;

public slots:
    void AlgoSelected(unsigned int code);
    void ShowSchedularLog(const QString &what, const QString &result, const QString &when);
};
