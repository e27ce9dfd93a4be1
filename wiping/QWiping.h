#pragma once

#include "ui_WipingDlg.h"

#include "disk/DiskRecords.h"
#include "disk/ThreadLoad.h"
#include "wiping/ChosenPathIndex.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class BusyWorker;
class MyTreeWidgetItem;
class QCloseEvent;
class QMediaPlayer;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class ThreadFreeSpace;

// The wiping page: files and folders, the free space of a volume and the traces of browsers,
// messengers, the system and recently used files. The main window creates a new page each time
// the user continues with "File Wipe"; the page covers the start page and is built hidden. Every
// run but the free-space wipe runs on the GUI thread and lets events in through its progress.
class QWiping : public QWidget, public Ui_WipingDlg
{
    Q_OBJECT

public:
    explicit QWiping(QWidget *parent = nullptr);
    ~QWiping() override;

    // Free-space mode and the disk scan (the main window calls them in this order).
    void PrepareFreeSpaceMode();
    void LoadDisks();

    // File and folder mode.
    void AddChosenItems(QStringList paths);
    QStringList ListVolumeNames(const QString &folder) const;
    bool ContainsAnyOf(const QString &path) const;
    qint64 FolderSize(const QString &folder);
    static QString SizeText(qint64 bytes);
    void StartFileFolderWipe();
    void WipeChosenItems(QStringList paths);
    // The wipe primitives of every file, folder and trace run. Each returns whether everything
    // at the path was overwritten and removed (a missing path counts as done); the reason of a
    // failure is in LastWipeError.
    bool WipeFolder(const QString &path);
    bool WipeFile(const QString &path);
    bool WipeTree(const QString &path, bool removeFolder);
    QString LastWipeError;

    // Trace runs.
    void StartBrowserWipe();
    void StartSystemTraceWipe();
    void StartMessengerWipe();
    void StartRecentFileHistoryWipe();
    // Wipes the paths of a trace run and reports it; keysLeft: preference keys of the run were
    // left already, so the run ends as incomplete whatever the paths give.
    void WipePathList(const QStringList &paths, int kind, bool keysLeft = false);
    void UpdateStartButton();

    // Free-space mode.
    void StartFreeSpaceWipe();
    void StartFreeSpaceThread();
    bool IsEjectableVolume(const DriveItem *item);
    void UpdateVolumeIcons();
    void PlayCompletionSound(const QString &status);
    void RunCompletionAction();

    // Report lines.
    QString AlgorithmName(unsigned int code);
    static QString TraceMethodName(unsigned int code);
    void LogItemStarted(const QString &path);
    void LogItemCompleted(const QString &path);
    void LogItemAborted(const QString &path);
    void LogItemFailed(const QString &path, const QString &reason);
    void LogSystemTraceItem(const QString &item, const QString &parent);
    void LogBrowserTraceItem(const QString &item, const QString &parent);
    void LogMessengerTraceItem(const QString &item, const QString &parent);
    void LogRecentFileTraceItem(const QString &item, const QString &parent);

    bool DetectOsVersion();

    // Members of the page, as the runs share them.
    DriveItem *SelectedVolume = nullptr;
    QThreadLoad DiskScanThread;
    ThreadFreeSpace *FreeSpaceThread = nullptr;
    MyTreeWidgetItem *CurrentFileItem = nullptr;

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

    QString ProfileFolder;
    QStringList RunPaths;
    QString AlgorithmText;
    qint64 CurrentItemSize = 0;
    QStringList ChosenPaths;
    QTimer *SoundTimer = nullptr;
    QMediaPlayer *CompletionSound = nullptr;

    // The end message of the last file, folder or trace run, for those who watch the page.
    QString LastEndMessage;

protected:
    void closeEvent(QCloseEvent *event) override;

signals:
    void CreateWipeFileFolderLog(const QString &, const QString &, const QString &);
    void CreateWipeSystemLog(const QString &, const QString &, const QString &, const QString &);
    void CreateWipeBrowserLog(const QString &, const QString &, const QString &, const QString &);
    void CreateInstantMessagingLog(const QString &, const QString &, const QString &, const QString &);
    void CreateRecentFileHistoryLog(const QString &, const QString &, const QString &, const QString &);
    void LogForSystemStart();
    void LogForWipeBrowserStart();
    void LogForInstantMessagingStart();
    void LogForRecentFileHistoryStart();
    void WipeProcessCompleted();
    void ProgressValue(const QString &text, unsigned long amount);
    void maxProgressValue(long long maximum);

public slots:
    void GetFreeSpaceInfo();
    void GetFileInfo();
    void GetInternetActInfo();
    void GetSystemTracesInfo();
    void GetInstantMessagingInfo();
    void GetRecentFileHistoryInfo();
    void OnOpenHelp();
    void OnBackButton();
    void OnStartWiping();
    void StopProcess();
    void HideProgress();
    void OnTimeOut();
    void SetMaxProgress(unsigned long maximum);
    void SetProgressValue(const QString &text, const QString &unused, unsigned long value);
    void SetMaxProgressFileFolder(long long maximum);
    void SetProgressBarValueFileFolder(const QString &text, unsigned long amount);
    void ShowDisk();
    // Every change of the volume list's selection: the selected row is the volume a run takes.
    void OnVolumeSelectionChanged();
    void OnDriveSelection(QTreeWidgetItem *item, int column);
    void ProcessCompleted();
    void ProcessStopped();
    void OnSelectingBrowsersItems(QTreeWidgetItem *item, int column);
    void OnSelectingSystemTracesItems(QTreeWidgetItem *item, int column);
    void OnSelectingInstantMessaging(QTreeWidgetItem *item, int column);
    void OnSelectingRecentFileHistory(QTreeWidgetItem *item, int column);
    void ShowWipeLog(const QString &a, const QString &b, const QString &c);
    void ShowWipeLogs(const QString &a, const QString &b, const QString &c, const QString &d);
    void ShowFileFolderLog(const QString &a, const QString &b, const QString &c);
    void ShowSchedularLog(const QString &a, const QString &b, const QString &c);
    void ShowWipeSystemLog();
    void ShowWipeBrowserLog();
    void ShowInstantMessagingLog();
    void ShowRecentFileHistoryLog();
    void OnOpenFileDialog();
    void OnRemoveItemFromTree();
    void AlgoSelected(unsigned int code);

private:
    void SetDescriptions();
    void InitControls();
    void BuildTraceTrees();
    // One trace tree made again from what is on the machine now, as at the page's start.
    void BuildTraceTree(QTreeWidget *tree);
    void ConnectWidgets();
    void InitTrees();
    void ApplyPalette();
    void StyleTrees();

    // The widths of the file list's name, path and size columns.
    void SetFileColumnWidths(int name, int path, int size);
    // The duplicate test's sorted copy of ChosenPaths, for lists of many thousands of items.
    mutable ChosenPathIndex chosenIndex;

    // Mode switching shared by the trace modes and the file mode.
    void ShowMode(QTreeWidget *tree, const QString &description);
    void UncheckTree(QTreeWidget *tree);
    bool AnyChecked(QTreeWidget *tree) const;
    void EnableModeButtons(bool enable);
    void ShowRunning();
    bool ConfirmTraceRun(const QString &sentence);
    bool RunningApplicationCheck(QTreeWidget *tree, int kind);
    void DeclineRun();
    void WalkCheckedRows(QTreeWidget *tree, void (QWiping::*builder)(const QString &, const QString &));
    QList<QTreeWidgetItem *> CheckedRows(QTreeWidget *tree) const;

    // The progress of the runs on the GUI thread, applied to the bar at most every 30 ms.
    void FlushProgress(bool force);
    void AddProgress(const QString &text, unsigned long amount);
    // The file engine's progress signals, of a run of this page.
    void EngineMaximum(qint64 maximum);
    void EngineProgress(const QString &text, unsigned long amount);
    int engineBurst = 0; // amounts of the engine's burst still to come
    qint64 progressMaximum = 100;
    qint64 progressValue = 0;
    QString progressText;
    bool progressDirty = false;
    QElapsedTimer progressClock;

    // Keeps ProcessBusy while a run of this page lasts.
    std::unique_ptr<BusyWorker> busy;
    // The page's own copy of the chosen volume's record, which a later scan cannot free.
    DriveItem selectedCopy{};
    // Set by a wipe that left something unwiped during the run; the end message then says so.
    bool itemFailed = false;
    // The reason why a trace row's paths were not all wiped, by row, for its report block.
    QHash<QTreeWidgetItem *, QString> rowFailures;
    QTreeWidgetItem *currentRow = nullptr;
    // The checked row each entry of RunPaths came from.
    QList<QTreeWidgetItem *> runPathRows;
    QString RowFailure(const QString &) const { return rowFailures.value(currentRow); }
};

// The page's process-wide texts and values, shared with the traces catalogue.
extern QString DescriptionFreeSpace, DescriptionFile, DescriptionInternet, DescriptionMessaging,
    DescriptionSystem, DescriptionRecent, DescriptionCookies, DescriptionCache, DescriptionDownloadList,
    DescriptionFormValues, DescriptionPageHistory, DescriptionCurrentSession, DescriptionCurrentTabs,
    DescriptionPageIcons, DescriptionLastSession, DescriptionBookmarks, DescriptionTemporaryFiles,
    DescriptionSelectFeature;
extern QString TotalSizeText;
extern QString ItemCountText;
extern bool OsIs106;
extern bool ItemIsFile;
extern qint64 SelectedTotalSize;
extern int SelectedItemCount;
