#pragma once

#include "ui_DriveWipeDlg.h"

#include "disk/ThreadLoad.h"

#include <QList>
#include <QRadioButton>
#include <QWidget>

#include <array>


struct DriveItem;
class MyFrame;
class QCloseEvent;
class QKeyEvent;
class QCreateBootable;
class QMessageDialog;
class QMediaPlayer;
class QThreadDriveWipe;
class QTimer;
class QTreeWidgetItem;

// The drive-wipe page: lists the whole disks, lets the user pick any number of them and a
// method, and wipes the picked drives in parallel, one thread and one progress row per drive.
// The startup disk is never wiped from here: picking it offers the bootable disc instead.
class QNorquilDriveWipe : public QWidget, public Ui_DriveWipeDlg
{
    Q_OBJECT

public:
    explicit QNorquilDriveWipe(QWidget *parent = nullptr);
    ~QNorquilDriveWipe() override;

    void Init();
    // True while a drive of the run is busy. ProcessBusy itself is kept by the running wipe
    // workers, so that no page clears a flag another worker still needs.
    bool UpdateBusy();

    void ApplyPalette();
    void RunCompletionAction();
    void PlayCompletionSound(const QString &status);

    // The rich text that describes a method code in labelAlgoDescription.
    static QString AlgorithmDescription(uint32_t code);
    // The method radio buttons, in the catalogue's order of methods (0 to 10, then 12).
    std::array<QRadioButton *, 12> MethodButtons() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    // Return and Enter go on, as Continue does, on the drive list and on the method choice.
    void keyPressEvent(QKeyEvent *event) override;

public slots:
    void ShowDisk();
    // Every change of the drive list's selection, by mouse, keyboard or the page itself.
    void OnDriveSelectionChanged();
    // The questions a drive answers as it becomes selected.
    void OnDriveSelection(QTreeWidgetItem *item, int column);
    void OnContinueButton();
    void OnBackButton();
    void OnSelectAlgo();
    void OnOpenHelp();
    void OnTimeOut();
    void OnStopSelectedThread(int index);
    void OnPlayPauseSelectedThread(int index);
    void SetProgress(int percent, const QString &text, int index);
    void processCompleted(int index);
    void ShowWipeLog(const QString &a, const QString &b, const QString &c);

private:
    void ConnectWidgets();
    void UpdateDriveIcons();
    bool IsEjectableDisk(const DriveItem *disk);
    bool CheckSsd(uint32_t itemNumber);
    void StartWipe();
    void StartDiskScan();
    void ShowDiskList();
    // Whether a signal comes from a thread of an earlier run (or of no run): such signals are
    // dropped, since their drive index may name a drive of the current run.
    bool FromEarlierRun(int index) const;
    // Hands the previous run's threads over to be freed once they have ended.
    void RetireThreads();
    void OnThreadFinished();

public:
    QMessageDialog *confirmDialog = nullptr;
    // The run's drives by drive index: the thread, the record picked in the tree, the row.
    QList<QThreadDriveWipe *> threads;
    QList<DriveItem *> selectedDrives;
    QThreadLoad diskScan;
    QMediaPlayer *completionSound = nullptr;
    QTimer *soundTimer = nullptr;
    QCreateBootable *bootablePage = nullptr;
    QList<MyFrame *> rows;

private:
    // Threads of earlier runs that were still ending when a new run started.
    QList<QThreadDriveWipe *> retiredThreads;
    // While the selection is being gone through (a question may be open); a change meanwhile
    // makes the walk start over.
    bool walkingSelection = false;
    bool selectionChangedAgain = false;
};

// The page module's process-wide state, shared by every page object.
extern uint32_t SelectedDriveCount;
extern bool AlgorithmPageShown;
extern bool WipePageShown;

// True while a drive-wipe thread of any page is still running; no disk scan may start then.
bool DriveWipeThreadRunning();
