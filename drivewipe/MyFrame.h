#pragma once

#include "ui_ProgressInfoDlg.h"

#include <QWidget>

// One progress row of the drive-wipe page: the drive, a progress bar, the percentage, a status
// line and the stop, start and pause buttons. The row keeps no state of its own besides its
// number; the page sets everything it shows and decides what a button press means.
class MyFrame : public QWidget, public Ui_ProgressInfoDlg
{
    Q_OBJECT

public:
    explicit MyFrame(QWidget *parent = nullptr);

    // The index of the row's drive in the page's table of selected drives.
    int id = 0;

signals:
    void StopThread(int id);
    // Both the start and the pause button send this: the page knows whether the drive is paused.
    void PlayPauseThread(int id);

public slots:
    void OnStop();
    void OnPlayPause();
};
