#pragma once

#include "engine/FolderWalk.h"
#include "service/ServiceDialogs.h"
#include "ui_ServicesDialog.h"

#include <QDialog>
#include <QElapsedTimer>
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

    // The paths as the Finder sent them: raw bytes, or text taken as UTF-8.
    void ShowServices(const QList<QByteArray> &paths);
    void ShowServices(QStringList paths);
    // The ownership test of items already reached; the accepted ones stay open for the wipe.
    QStringList KeepWipeableItems(const QList<FolderWalk::Target> &items);
    // The items of the request that may not be wiped, with the reason of each, in the order
    // received.
    QList<RefusedItem> RefusedItems() const;
    // Whether the request ended with every item chosen wiped: none refused, the wipe not
    // cancelled, every item it was given wiped. The sender of the request is told so.
    bool EverythingWiped() const;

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
    // Judges one reached item: kept with the accepted ones, or kept with its reason.
    void KeepWipeable(const FolderWalk::Target &item, qsizetype index);
    void FillSingleDialog(const QString &item);
    void FillTreeDialog();
    void WipeItem(const FolderWalk::Target &target);
    MacStyle *newStyle();
    void LetEventsThrough();

    service::MyTreeWidgetItem *currentRow = nullptr;
    qint64 size = 0;
    QString methodName;
    QStringList acceptedItems;
    // The accepted items as reached when the request came, in the order of WipeableItems: the
    // wipe goes through them, whatever is swapped in by name while the dialog is up.
    QList<FolderWalk::Target> acceptedTargets;
    // The request's paths as received, and the refused ones among them: the place of each in
    // the request and the place of its reason in refusalReasons.
    QList<QByteArray> receivedPaths;
    QList<std::pair<qsizetype, qsizetype>> refused;
    QStringList refusalReasons;
    // When pending events last ran during a wipe.
    QElapsedTimer eventsClock;
    // Something chosen was not wiped: the agent then ends with status 1 (incomplete).
    bool incomplete = false;
    // The wipe ran (Wipe, or no question asked).
    bool wipeDone = false;
};
