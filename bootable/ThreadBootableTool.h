#pragma once

#include "bootable/BuildStep.h"
#include "bootable/ChildTools.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

// The image builder: on its own thread it creates and attaches the bootable image, runs the step
// list of the system version it was started for, detaches the image and reports the end. A build
// holds Mutex from its first to its last action, so a start asked for during a build waits.
class ThreadBootableTool : public QThread
{
    Q_OBJECT

public:
    explicit ThreadBootableTool(QObject *parent = nullptr);
    ~ThreadBootableTool() override;

    void StartFor104(const QString &imagePath, const QString &volumeName);
    void StartFor105(const QString &imagePath, const QString &volumeName);
    void StartFor106(const QString &imagePath, const QString &volumeName);
    void StartFor107(const QString &imagePath, const QString &volumeName);

    // The volume name in the attach output kept in /var/tmp/DeviceName; the file is deleted.
    QString ReadMountedVolumeName();

    // The build's own running tools, which a stop may end.
    ChildTools &Tools() { return tools; }
    // Why the last build ended by itself (the image could not be attached, a boot file is
    // missing, the destination is full); empty after a finished build or a stop of the user's.
    QString AbortReason() const;
    // The mount point of an image this builder attached and has not detached; empty otherwise.
    QString AttachedMountPoint() const;

    // Holds the build before its next tool run (a step or the detach) until Release(): the page
    // asks whether to stop meanwhile, and the build must not run on to its end behind the
    // question. A tool that already runs is not held; a stop decided meanwhile ends the list at
    // its next stop test, as any stop does.
    void Hold();
    void Release();

signals:
    void CopyInfo(QString text);
    void DataCopyStart();
    void DataCopyFinish();
    void DataCopyAbort();

protected:
    void run() override;

private:
    void Start(bool for104, bool for105, bool for106, bool for107, const QString &imagePath,
               const QString &volumeName);
    void BuildImage104();
    void BuildImage105();
    void BuildImage106();
    void BuildImage107();
    void RunSteps(const StepList &steps, const QString &version);
    void Detach();

    QMutex Mutex;
    QWaitCondition WaitCondition;
    QString ImagePath;
    bool For104 = false;
    bool For105 = false;
    bool For106 = false;
    bool For107 = false;

    // Waits while the build is held.
    void WaitWhileHeld();

    ChildTools tools;
    QMutex gateLock;
    QWaitCondition gateOpened;
    bool held = false;
    mutable QMutex stateLock; // guards the two below, read from the GUI thread
    QString abortReason;
    QString attachedMountPoint;
    QString attachedDevice;
};
