#pragma once

#include "bootable/QBurnThread.h"
#include "ui_BurningDialog.h"

#include <QDialog>
#include <QList>

// The dialog shown while a disc is burnt: a busy bar and Abort. It owns the burn thread.
class DVDBurnDialog : public QDialog, public Ui_BurningDialog
{
    Q_OBJECT

public:
    explicit DVDBurnDialog(QWidget *parent = nullptr);

    void StartBurn(const QString &imagePath);
    bool Succeeded() const { return burnThread.Succeeded(); }
    QBurnThread &BurnThread() { return burnThread; }

    QList<quint32> BurnProcessIds;

signals:
    void OnFinishBurn();

public slots:
    void OnAbort();
    void OnBurnFinished();

private:
    void CollectBurnProcessIds();

    QBurnThread burnThread;
    bool ended = false;
};
