#pragma once

#include "bootable/BootableState.h"
#include "bootable/DVDBurnDialog.h"
#include "bootable/ThreadBootableTool.h"
#include "ui_CreateBootableWidget.h"

#include <QPointer>
#include <QWidget>

class QMovie;


// The bootable-disc page: builds a bootable image of the running system that carries the program
// and burns it to DVD. The drive-wipe page makes it and shows it; closing only hides it. A page
// builds at most once.
class QCreateBootable : public QWidget, public Ui_CreateBootableWidget
{
    Q_OBJECT

public:
    explicit QCreateBootable(QWidget *parent = nullptr);
    ~QCreateBootable() override;

    ThreadBootableTool &Builder() { return builder; }
    DVDBurnDialog *LastBurnDialog() const { return burnDialog; }

public slots:
    void OnFinishBurnProcess();
    void OnCreateBootableDVD();
    void OnFinishInstall();
    void OnCopyInfo(QString text);
    void OnDataCopyFinish();
    void OnDataCopyStart();
    void OnStop();
    void OnDataCopyAbort();

private:
    void CreateBootableImage();
    void CreateImage104();
    void CreateImage105();
    void CreateImage106();
    void CreateImage107();
    void CreateImage(const QString &fileName, void (ThreadBootableTool::*start)(const QString &, const QString &));
    void CollectBuildProcessIds();
    bool CheckMediaInserted();
    bool IsMediaInserted();
    bool MediaTest(bool tellUser);
    void EnterEnded(bool built);

    ThreadBootableTool builder;
    QString volumeName;
    QString imagePath;
    QMovie *scanning = nullptr;
    QPointer<DVDBurnDialog> burnDialog;
    bool building = false;
};
