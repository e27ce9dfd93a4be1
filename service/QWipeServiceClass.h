#pragma once

#include "service/ServiceDialogs.h"
#include "ui_ServicesDialog.h"

#include <QDialog>
#include <QStringList>

class MacStyle;
class QTreeWidgetItem;

namespace service {
// The service's process-wide state: the accepted paths of the request in the order received,
// whether the first request of the process was taken, the confirmation setting as read at the
// start of the request, and whether the several-items dialog is the one in use.
extern QStringList WipeableItems;
extern bool ServicesStarted;
extern bool ServiceDialogShown;
extern bool TreeDialogMode;
}

// The Finder service wipe: validates the paths of a request, confirms them in a dialog (itself
// the several-items dialog) or wipes at once, then ends the agent.
class QWipeServiceClass : public QDialog, public Ui_ServicesDialog
{
    Q_OBJECT
public:
    explicit QWipeServiceClass(QWidget *parent = nullptr);

    void ShowServices(QStringList paths);
    QStringList KeepWipeableItems(const QStringList &items);

    QFileFolderServicesDialog singleDialog;
    QNotValidItemsDialog notValidDialog;
    QWipeProgressDialog progressDialog;

signals:
    void hideProgress();

public slots:
    void OnCancelButton();
    void OnWipeButton();
    void OnCheckBoxClick(int);
    void QuitApplication();
    void OnItemSelected(QTreeWidgetItem *, int);
    void SetMaximumProgressValue(long long maximum);
    void HideProgress();
    void SetProgressBarValue(const QString &text, unsigned long amount);

private:
    void FillSingleDialog(const QString &item);
    void FillTreeDialog();
    void WipeItem(const QString &path);
    MacStyle *newStyle();

    service::MyTreeWidgetItem *currentRow = nullptr;
    qint64 size = 0;
    QString methodName;
    QStringList acceptedItems;
};
