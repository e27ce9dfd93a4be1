/*
 * Shows a busy bar while the burn thread works and turns a confirmed Abort into SIGKILL for the
 * burn's drutil. The thread reports its end after a kill as well, so OnFinishBurn follows both a
 * finished and an aborted burn.
 */
#include "bootable/DVDBurnDialog.h"
#include "bootable/BootableState.h"
#include "engine/WipeFlags.h"

#include <QMessageBox>

#include <csignal>

DVDBurnDialog::DVDBurnDialog(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    progressBar->reset();
    // Equal limits make the bar a busy indicator without a percentage.
    progressBar->setRange(0, 0);
    connect(AbortButton, &QPushButton::clicked, this, &DVDBurnDialog::OnAbort);
    connect(&burnThread, &QBurnThread::BurnFinished, this, &DVDBurnDialog::OnBurnFinished);
}

void DVDBurnDialog::StartBurn(const QString &imagePath)
{
    burnThread.StartBurn(imagePath);
}

void DVDBurnDialog::OnAbort()
{
    QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("Process cannot be resumed from the current stage."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(QStringLiteral("Do you want to abort current process?"));
    box.setDefaultButton(QMessageBox::No);
    const int answer = box.exec();
    BurnProcessIds.clear();
    // A burn that ended while the question was open has been handled already.
    if (answer != QMessageBox::Yes || ended)
        return;
    CollectBurnProcessIds();
    for (quint32 id : std::as_const(BurnProcessIds))
        burnThread.Tools().signal(id, SIGKILL);
    close();
    BootPageBusy = false;
    // BurnFinished comes from the burn thread and is queued, so this flag is set before the page's
    // handler reads it to tell an abort from a failure.
    ProcessAborted = true;
}

// The burn's own running drutil; no other process of that name is ever ended.
void DVDBurnDialog::CollectBurnProcessIds()
{
    BurnProcessIds = burnThread.Tools().runningIds(QStringLiteral("drutil"));
}

void DVDBurnDialog::OnBurnFinished()
{
    ended = true;
    accept();
    emit OnFinishBurn();
}
