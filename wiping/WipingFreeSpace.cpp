// The free-space mode of the wiping page: the volume list, the choice of a volume, the run on
// the free-space thread and the completion actions after it.

#include "wiping/QWiping.h"

#include "app/Completion.h"
#include "app/ListIcon.h"
#include "app/PlainToolTip.h"
#include "app/StartupPaths.h"
#include "disk/DiskRecords.h"
#include "disk/DiskScanLock.h"
#include "disk/EjectableProbe.h"
#include "engine/ThreadFreeSpace.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QFile>
#include <QMessageBox>
#include <QReadLocker>
#include <QMediaPlayer>
#include <QTextStream>
#include <QTimer>

namespace {

// Lists the volumes of the shared drive list, keeps the chosen one and hands it to a
// ThreadFreeSpace for the run. ShowDisk turns records into rows that carry the record's number in
// column 1 and its icon kind in column 4; OnDriveSelection finds the record again by that number
// and copies it. The thread reports its end through ProcessCompleted or ProcessStopped, which both
// drop the busy state first. Reads of the drive list hold DiskListLock, because a scan rebuilds
// it.
const QString EjectableProbeFile = QStringLiteral("/var/tmp/ZovirOvad");

// The kind is the text a row keeps in column 4: "2" gives the removable icon, anything else, "3"
// or an empty text, the volume icon.
QIcon volumeIcon(const QString &kind, bool selected)
{
    if (kind == QLatin1String("2"))
        return ListIcon(selected ? QStringLiteral(":/images/img_RemovableSelect.png") : QStringLiteral(":/images/img_Removable.png"));
    return ListIcon(selected ? QStringLiteral(":/images/img_HardDriveSelect.png") : QStringLiteral(":/images/img_Volume.png"));
}

} // namespace

void QWiping::PrepareFreeSpaceMode()
{
    for (int i = 0; i < FreeSpaceTreeWidget->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = FreeSpaceTreeWidget->topLevelItem(i);
        if (row->icon(0).isNull())
            continue;
        row->setIcon(0, volumeIcon(row->text(4), false));
        row->setSizeHint(0, QSize(95, 95));
    }
    for (QTreeWidget *tree : {FreeSpaceTreeWidget, InternetActTreeWidget, SystemTracesTreeWidget}) {
        const QList<QTreeWidgetItem *> selected = tree->selectedItems();
        // first() may not be called on an empty list, so a tree without a selection is passed
        // over.
        if (!selected.isEmpty())
            selected.first()->setSelected(false);
    }
    FreeSpaceRadioButton->setChecked(true);
    if (FreeSpaceRadioButton->isChecked())
        DescriptionLabel->setText(DescriptionFreeSpace);
    // ShowDisk tests the same flag, so a finished scan does not turn these modes on again.
    if (BootDiscMode) {
        InternetActRadioButton->setEnabled(false);
        InstantMessagingRadioButton->setEnabled(false);
        SystemTracesRadioButton->setEnabled(false);
        RecentFileHistoryRadioButton->setEnabled(false);
    }
}

// Shows the page and starts the scan; the other modes stay off until its signal brings ShowDisk.
// Each call adds another connection, so a page should call this once: after a second call one
// signal would run ShowDisk twice.
void QWiping::LoadDisks()
{
    show();
    InternetActRadioButton->setEnabled(false);
    InstantMessagingRadioButton->setEnabled(false);
    SystemTracesRadioButton->setEnabled(false);
    RecentFileHistoryRadioButton->setEnabled(false);
    FileRadioButton->setEnabled(false);
    // Set before start(), so the new thread cannot see the old number.
    NextItemNumber = 1;
    connect(&DiskScanThread, &QThreadLoad::OnDiskInitialized, this, &QWiping::ShowDisk);
    DiskScanThread.start(QThread::InheritPriority);
}

void QWiping::ShowDisk()
{
    FreeSpaceTreeWidget->clear();
    MessageLabel->hide();
    FreeSpaceTreeWidget->show();
    FreeSpaceTreeWidget->setIconSize(QSize(45, 45));
    FreeSpaceTreeWidget->clearSelection();
    // A scan of the list may not be read while another scan rebuilds it.
    {
        QReadLocker lists(&DiskListLock());
        for (DriveItem *d = DriveItemList.head; d; d = d->next) {
            if (!ThreadFreeSpace::IsOffered(*d))
                continue;
            const QString name = DriveItemName(d);
            const QString size = QString::fromLatin1(d->sizeText);
            QString text;
            QString sizePart;
            // Either way the size ends up on a line of its own. "Macintosh HD" has 12 characters
            // and stays whole, followed by a line break and the size; "Time Machine Backups" has
            // 20 and becomes three lines, one per word, whose last break already precedes the
            // size. Skipping empty parts keeps double spaces from making blank lines.
            if (name.size() <= 16) {
                text = name;
                sizePart = QLatin1Char('\n') + size;
            } else {
                for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    text += word + QLatin1Char('\n');
                sizePart = size;
            }
            auto *row = new QTreeWidgetItem(FreeSpaceTreeWidget);
            row->setText(0, text + sizePart);
            row->setToolTip(0, PlainToolTip(text + sizePart));
            // The row holds the record's number, not its address, since a later scan may free the
            // record.
            row->setText(1, QString::number(d->itemNumber));
            row->setText(2, sizePart);
            const bool ejectable = IsEjectableVolume(d);
            row->setIcon(0, volumeIcon(ejectable ? QStringLiteral("2") : QStringLiteral("3"), false));
            // Kept so that the icon can be changed on selection without probing the volume again.
            row->setText(4, ejectable ? QStringLiteral("2") : QStringLiteral("3"));
            row->setSizeHint(0, QSize(65, 65));
            row->setFont(0, QFont(QStringLiteral("Lucida Grande"), 11));
            row->setFont(2, QFont(QStringLiteral("Lucida Grande"), 11));
            row->setTextAlignment(2, Qt::AlignJustify);
        }
    }
    if (!BootDiscMode) {
        InternetActRadioButton->setEnabled(true);
        InstantMessagingRadioButton->setEnabled(true);
        SystemTracesRadioButton->setEnabled(true);
        RecentFileHistoryRadioButton->setEnabled(true);
    }
    FileRadioButton->setEnabled(true);
}

bool QWiping::IsEjectableVolume(const DriveItem *item)
{
    return IsEjectableItem(*item, EjectableProbeFile);
}

void QWiping::GetFreeSpaceInfo()
{
    // Rebuilds the rows from the drive list as it stands, without starting a scan.
    ShowDisk();
    InternetActTreeWidget->hide();
    SystemTracesTreeWidget->hide();
    RecentFileHistoryTreeWidget->hide();
    InstantMessagingTreeWidget->hide();
    TreeWidgetSelectedFiles->clear();
    TreeWidgetSelectedFiles->hide();
    ItemCountLabel->hide();
    TotalSizeLabel->hide();
    AddFileButton->hide();
    RemoveButton->hide();
    DescriptionLabel->setText(DescriptionFreeSpace);
    StartWipingButton->setEnabled(false);
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        UncheckTree(tree);
}

// A click, the arrow keys on the focused list and the page's own clears all come here, so that
// the volume a run takes is the one the list shows selected, and Start is enabled exactly then.
void QWiping::OnVolumeSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = FreeSpaceTreeWidget->selectedItems();
    OnDriveSelection(selected.isEmpty() ? nullptr : selected.first(), 0);
}

// The selected row names the volume of the run; a row that is not selected, or whose record is
// gone with an older scan, names none.
void QWiping::OnDriveSelection(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    // Cleared first, so that every way out below without an accepted record leaves no volume
    // chosen.
    SelectedVolume = nullptr;
    UpdateVolumeIcons();
    if (item && item->isSelected()) {
        const uint32_t number = item->text(1).toUInt();
        QReadLocker lists(&DiskListLock());
        for (DriveItem *d = DriveItemList.head; d; d = d->next) {
            if (d->itemNumber != number)
                continue;
            // A record with no parent whose mediaKind is not 1 is found but not accepted: the
            // search still ends at the break, SelectedVolume stays null and Start stays off.
            if (d->parentNumber != 0 || d->mediaKind == 1) {
                selectedCopy = *d;
                // The copied link would otherwise still point into the shared list, which may
                // change once the lock is released.
                selectedCopy.next = nullptr;
                SelectedVolume = &selectedCopy;
            }
            break;
        }
    }
    // Start belongs to the mode shown, and to Stop's place while a run goes.
    if (FreeSpaceRadioButton->isChecked() && !StartWipingButton->isHidden())
        StartWipingButton->setEnabled(SelectedVolume != nullptr);
}

void QWiping::UpdateVolumeIcons()
{
    const int count = FreeSpaceTreeWidget->topLevelItemCount();
    // Pass 0 gives the unselected rows the plain icon, pass 1 the selected ones the highlighted
    // icon. With three rows and the middle one selected, pass 0 changes the first and third, pass
    // 1 the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem *row = FreeSpaceTreeWidget->topLevelItem(i);
            if (row->icon(0).isNull() || row->isSelected() != (pass == 1))
                continue;
            row->setIcon(0, volumeIcon(row->text(4), pass == 1));
            row->setSizeHint(0, QSize(65, 65));
        }
    }
}

void QWiping::StartFreeSpaceWipe()
{
    QMessageBox box(QMessageBox::Warning, QString(), tr("Unused space from selected volume will be wiped out permanently."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to continue?"));
    box.setDefaultButton(QMessageBox::No);
    // exec() runs its own event loop, so signals are still delivered while the question is open;
    // the volume is therefore tested after the answer. Closing the box any other way than with Yes
    // counts as No.
    if (box.exec() != QMessageBox::Yes) {
        BackButton->setEnabled(true);
        return;
    }
    // Start is enabled only for a row that matched a record; a row left from an older scan
    // has none, and then there is nothing to start.
    if (!SelectedVolume) {
        BackButton->setEnabled(true);
        return;
    }
    // Held past the end of this method, because the run goes on in its thread, until
    // ProcessCompleted or ProcessStopped resets it.
    busy = std::make_unique<BusyWorker>();
    ShowRunning();
    StartFreeSpaceThread();
}

// Needs a non-null SelectedVolume, which StartFreeSpaceWipe has tested. The signals are connected
// before StartWipe, so that none sent early in the run is lost.
void QWiping::StartFreeSpaceThread()
{
    if (FreeSpaceThread) {
        // The thread of the previous run has ended (its end re-enabled Start); it goes now.
        FreeSpaceThread->wait();
        delete FreeSpaceThread;
    }
    FreeSpaceThread = new ThreadFreeSpace(nullptr);
    connect(FreeSpaceThread, &ThreadFreeSpace::DeletedScanSectorRead, this, &QWiping::SetProgressValue);
    connect(FreeSpaceThread, &ThreadFreeSpace::processCompleted, this, &QWiping::ProcessCompleted);
    connect(FreeSpaceThread, &ThreadFreeSpace::processStopped, this, &QWiping::ProcessStopped);
    connect(FreeSpaceThread, &ThreadFreeSpace::DeletedScanMaxProgress, this, &QWiping::SetMaxProgress);
    connect(FreeSpaceThread, &ThreadFreeSpace::CreateWipeFreeSpaceLog, this, &QWiping::ShowWipeLog);
    FreeSpaceThread->StartWipe(uint32_t(SelectedVolume->sectorCount), SelectedVolume);
    EnableModeButtons(false);
    // Keeps clicks and keys from reaching OnDriveSelection, which would overwrite selectedCopy,
    // the record whose address was just handed to the thread.
    FreeSpaceTreeWidget->setEnabled(false);
}

void QWiping::ProcessCompleted()
{
    // Goes first, so that neither the completion action nor the events let in by the message box
    // find the page still busy.
    busy.reset();
    RunCompletionAction();
    // Tested after the completion action; when it is set, the sound, the message and the reset of
    // the controls are all left out.
    if (CloseWithoutAsking)
        return;
    PlayCompletionSound(QStringLiteral("Process Completed"));
    label_ProgressInfo->hide();
    progressBar->hide();
    progressBar->setValue(0);
    StartWipingButton->setEnabled(false);
    StartWipingButton->show();
    StopWipingButton->hide();
    StopWipingButton->setEnabled(false);
    QMessageBox box(QMessageBox::Information, tr("NorquilTalvexWipe"), tr("Free Space Wiped Successfully"), QMessageBox::Ok, this);
    box.exec();
    EnableModeButtons(true);
    FreeSpaceTreeWidget->setEnabled(true);
    // The change of selection leads to OnDriveSelection with no row, which drops SelectedVolume,
    // so Start stays off until a volume is picked again.
    FreeSpaceTreeWidget->clearSelection();
    UpdateVolumeIcons();
    BackButton->setEnabled(true);
}

// Unlike ProcessCompleted, this plays no sound and runs no completion action, and the message
// comes before the controls are put back, so the progress bar and Stop are not hidden until it is
// dismissed.
void QWiping::ProcessStopped()
{
    busy.reset();
    QMessageBox box(QMessageBox::Information, tr("NorquilTalvexWipe"), tr("Process Aborted!"), QMessageBox::Ok, this);
    box.exec();
    FreeSpaceTreeWidget->clearSelection();
    UpdateVolumeIcons();
    BackButton->setEnabled(true);
    label_ProgressInfo->hide();
    progressBar->hide();
    progressBar->setValue(0);
    StopWipingButton->hide();
    StopWipingButton->setEnabled(false);
    // Set here explicitly, because OnDriveSelection leaves Start alone while it is hidden, as it
    // is when the selection is cleared above.
    StartWipingButton->setEnabled(false);
    StartWipingButton->show();
    EnableModeButtons(true);
    FreeSpaceTreeWidget->setEnabled(true);
}

// The leading :: is needed, as the bare name would find this one-argument member. The player and
// timer are members of the page and so outlast the call.
void QWiping::PlayCompletionSound(const QString &status)
{
    ::PlayCompletionSound(status, CompletionSound, SoundTimer, PreferencesPlistPath);
}

// ProcessCompleted calls this before it shows anything, since it decides on CloseWithoutAsking
// right afterwards.
void QWiping::RunCompletionAction()
{
    ::RunCompletionAction(this, PreferencesPlistPath);
}
