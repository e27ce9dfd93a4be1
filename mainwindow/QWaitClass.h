#pragma once

#include "ui_WaitDlg.h"

#include "disk/ThreadLoad.h"

#include <QDialog>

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

    QThreadLoad scanThread;
    QWipeDlg *wipeDlg = nullptr;
    QMovie *movie = nullptr;
};
