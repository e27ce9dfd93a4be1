#include "mainwindow/QWaitClass.h"

#include "mainwindow/QWipeDlg.h"

#include <QMovie>

QWaitClass::QWaitClass(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    movie = new QMovie(QStringLiteral(":/images/img_InitProgress.gif"), QByteArray(), this);
    ProgressLabel->setMovie(movie);
    movie->start();
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    StartDiskScan();
}

QWaitClass::~QWaitClass() = default;

// The scan thread reports OnDiskInitialized() from its own thread; the connection queues it to
// the GUI thread.
void QWaitClass::StartDiskScan()
{
    connect(&scanThread, &QThreadLoad::OnDiskInitialized, this, &QWaitClass::OnInitializeWipe);
    scanThread.start(QThread::InheritPriority);
}

void QWaitClass::OnInitializeWipe()
{
    movie->stop();
    wipeDlg = new QWipeDlg(nullptr);
    wipeDlg->FinishSetup();
    wipeDlg->raise();
    wipeDlg->show();
    hide();
}
