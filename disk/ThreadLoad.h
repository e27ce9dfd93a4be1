#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

// The thread that runs one disk scan per start and announces its end with OnDiskInitialized().
// Scans of different owners never overlap: each run holds DiskListLock() for writing.
class QThreadLoad : public QThread
{
    Q_OBJECT

public:
    explicit QThreadLoad(QObject *parent = nullptr);
    ~QThreadLoad() override;

signals:
    void OnDiskInitialized();

protected:
    void run() override;

private:
    QMutex mutex;
    QWaitCondition condition;
};
