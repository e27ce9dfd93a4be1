#pragma once

#include "ui_WaitDlg.h"

#include <QDialog>

#if __has_include("disk/ThreadLoad.h")
#include "disk/ThreadLoad.h"
#define NORQUIL_WAIT_RUNS_DISK_SCAN 1
#endif

class QMovie;
class QWipeDlg;

// The start-up wait dialog: runs the first disk scan on its own thread and, when the scan has
// filled the disk lists, creates and shows the main window and hides itself.
class QWaitClass : public QDialog, public Ui_WaitDlg
{
    Q_OBJECT

public:
    explicit QWaitClass(QWidget *parent = nullptr);
    ~QWaitClass() override;

    // The main window, null until the scan is done; kept until the program ends.
    QWipeDlg *MainWindow() const { return wipeDlg; }

public slots:
    void OnInitializeWipe();

private:
    void StartDiskScan();

#ifdef NORQUIL_WAIT_RUNS_DISK_SCAN
    QThreadLoad scanThread;
#endif
    QWipeDlg *wipeDlg = nullptr;
    QMovie *movie = nullptr;
};
