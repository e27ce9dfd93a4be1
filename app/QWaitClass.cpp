#include "app/QWaitClass.h"

#include "app/QWipeDlg.h"

#include <QMovie>
#include <QTimer>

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
#ifdef NORQUIL_WAIT_RUNS_DISK_SCAN
    connect(&scanThread, &QThreadLoad::OnDiskInitialized, this, &QWaitClass::OnInitializeWipe);
    scanThread.start(QThread::InheritPriority);
#else
    // No disk scan in this build: go on once the event loop runs, as a finished scan would.
    QTimer::singleShot(0, this, &QWaitClass::OnInitializeWipe);
#endif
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
