#pragma once

#include "bootable/ChildTools.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

// Burns the bootable image to the disc in the drive with drutil, on its own thread. The image is
// deleted only after a burn that the tool finished; a failed or aborted burn keeps it.
class QBurnThread : public QThread
{
    Q_OBJECT

public:
    explicit QBurnThread(QObject *parent = nullptr);
    ~QBurnThread() override;

    void StartBurn(const QString &imagePath);
    // True once a burn has ended with the tool's success (the image is then deleted).
    bool Succeeded() const { return succeeded; }
    ChildTools &Tools() { return tools; }

signals:
    void BurnFinished();

protected:
    void run() override;

private:
    void BurnImage();

    QString imagePath;
    QMutex mutex;
    QWaitCondition waitCondition;
    ChildTools tools;
    std::atomic<bool> succeeded{false};
};
