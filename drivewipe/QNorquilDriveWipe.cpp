/*
 * Leads the user from a list of drives through the choice of an overwrite method to one progress
 * row per drive being wiped. A scan thread fills DriveItemList, and its end signal builds the
 * drive rows, which carry item numbers; Continue turns the selected numbers back into records. The
 * first Continue shows the methods, the second asks for confirmation and starts one
 * QThreadDriveWipe per drive. During a run selectedDrives, threads and rows share one index, by
 * which progress and completion find their row and button presses find their thread. Init() must
 * follow the constructor before any of this works.
 */
#include "QNorquilDriveWipe.h"

#include "app/Resources.h"
#include "MyFrame.h"
#include "QCreateBootableAccept.h"
#include "QMessageDialog.h"
#include "QSSDMessage.h"

#include "app/Completion.h"
#include "app/DefaultBrowser.h"
#include "app/ListIcon.h"
#include "app/LogDlg.h"
#include "app/MacStyle.h"
#include "app/OsVersion.h"
#include "app/ShownName.h"
#include "app/StartupPaths.h"
#include "bootable/QCreateBootable.h"
#include "disk/DiskRecords.h"
#include "disk/DiskScanLock.h"
#include "disk/EjectableProbe.h"
#include "disk/SolidState.h"
#include "engine/OverwriteMethods.h"
#include "engine/QThreadDriveWipe.h"
#include "engine/WipeFlags.h"
#include "platform/DiskArbitration.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QFile>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPointer>
#include <QReadLocker>
#include <QMediaPlayer>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidgetItem>

// These three are shared by every instance of the page. AlgorithmPageShown tells
// OnContinueButton() whether a press is the first or the second; WipePageShown lets OnBackButton()
// return to the list from the progress rows.
uint32_t SelectedDriveCount = 0;
bool AlgorithmPageShown = false;
bool WipePageShown = false;

namespace {

// Every drive thread any page has made, so that a disk scan can wait for all of them.
QList<QPointer<QThreadDriveWipe>> &allDriveThreads()
{
    // Freeing a thread turns its QPointer null by itself, so no destructor has to unregister here;
    // StartWipe() drops the null entries.
    static QList<QPointer<QThreadDriveWipe>> threads;
    return threads;
}

const QString TitleFont = QStringLiteral("Lucida Grande");
const QString EjectableProbeFile = QStringLiteral("/Applications/ZovirOvad");

// The media names of mounted disk images: they are not drives and get no row.
bool IsDiskImageMedia(const QString &name)
{
    return name == QLatin1String("Apple UDIF read-only Media")
        || name == QLatin1String("Apple UDIF read-only compressed (zlib) Media")
        || name == QLatin1String("Apple disk image Media")
        || name == QLatin1String("Apple sparse disk image Media");
}

// Returns the live record, not a copy: the pointer holds only until the next scan frees the list,
// so look it up under DiskListLock(). Whole disks are numbered from 1, so a row without a number,
// which reads as 0, finds null.
DriveItem *FindWholeDisk(uint32_t itemNumber)
{
    for (DriveItem *d = DriveItemList.head; d; d = d->next) {
        if (d->itemNumber == itemNumber && d->parentNumber == 0 && d->mediaKind == 1)
            return d;
    }
    return nullptr;
}

// Whether the whole disk holds the startup volume: one of its partition records says so, or
// the volume mounted at "/" lies on it.
bool HoldsStartupVolume(const DriveItem *disk)
{
    if (!disk)
        return false;
    for (const DriveItem *d = DriveItemList.head; d; d = d->next) {
        if (d->parentNumber != 0 && qstrcmp(d->devicePath, disk->devicePath) == 0 && d->isStartupVolume)
            return true;
    }
    // Whatever the tools answered, the disk under the volume mounted at "/" is the startup disk.
    const QString root = platform::MountedDeviceBsdName(QStringLiteral("/"));
    // "/dev/r" is six characters long, so "/dev/rdisk1" leaves "disk1", the form in which the root
    // device's name is compared.
    const QString bsd = QString::fromLatin1(disk->devicePath).mid(6);
    if (root.isEmpty() || bsd.isEmpty() || !QString::fromLatin1(disk->devicePath).startsWith(QLatin1String("/dev/r")))
        return false;
    if (root == bsd)
        return true;
    // A slice of the disk: its name is the disk's, "s" and the slice number.
    if (!root.startsWith(bsd + QLatin1Char('s')))
        return false;
    // For "disk1", the root "disk1s2" leaves "2" and matches, while "disk10s2" has already failed
    // the test for "disk1s".
    bool number = false;
    root.mid(bsd.size() + 1).toUInt(&number);
    return number;
}

} // namespace

// Looks at the threads of all pages and at whether they really run, so a stopped thread that is
// still ending counts. UpdateBusy() goes by the stop flags of this page's drives and can turn
// false earlier.
bool DriveWipeThreadRunning()
{
    for (const QPointer<QThreadDriveWipe> &t : std::as_const(allDriveThreads())) {
        if (t && t->isRunning())
            return true;
    }
    return false;
}

QNorquilDriveWipe::QNorquilDriveWipe(QWidget *parent)
    : QWidget(parent)
{
    InitResources();
    setupUi(this);
}

QNorquilDriveWipe::~QNorquilDriveWipe()
{
    // A thread's destructor waits for its wipe to end.
    qDeleteAll(threads);
    qDeleteAll(retiredThreads);
}

QString QNorquilDriveWipe::AlgorithmDescription(uint32_t code)
{
    const QStringList lines = DriveDescriptionLines(code);
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; "
        "-qt-block-indent:0; text-indent:0px; font-size:12pt;\">%1</p>");
    QString html = QStringLiteral(
        "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\n"
        "p, li { white-space: pre-wrap; }\n"
        "</style></head><body style=\" font-family:'Lucida Grande'; font-size:12pt; font-weight:400; "
        "font-style:normal;\">\n");
    for (const QString &line : std::as_const(lines))
        html += paragraph.arg(line.toHtmlEscaped()) + QLatin1Char('\n');
    html += QStringLiteral(
        "<p style=\"-qt-paragraph-type:empty; margin-top:0px; margin-bottom:0px; margin-left:0px; "
        "margin-right:0px; -qt-block-indent:0; text-indent:0px; font-size:12pt;\"><br /></p></body></html>");
    return html;
}

// Call it once per page: a second call would connect the signals again, and one finished scan
// would then build the list twice.
void QNorquilDriveWipe::Init()
{
    ProcessAborted = false;
    StopRequested = false;

    soundTimer = new QTimer(this);
    completionSound = nullptr;

    MessageLabel->show();

    NextItemNumber = 1;
    // Connected before the scan starts, so its end cannot be missed. The signal is emitted in the
    // scan thread while the page lives in another, so Qt queues it and ShowDisk() runs from the
    // page's event loop.
    connect(&diskScan, &QThreadLoad::OnDiskInitialized, this, &QNorquilDriveWipe::ShowDisk);
    StartDiskScan();

    NextButton->show();
    label_6->show();
    treeWidgetDrive->hide();
    treeWidgetDrive->setAutoFillBackground(true);
    treeWidgetDrive->setColumnCount(2);
    treeWidgetDrive->setColumnHidden(1, true);
    treeWidgetDrive->setColumnWidth(0, 300);
    treeWidgetDrive->header()->hide();

    NextButton->setEnabled(false);

    groupBox_Algo->hide();
    label_SelectAlgo->hide();
    label_description->hide();
    labelAlgoDescription->hide();
    listWidget->hide();
    listWidget->setSelectionMode(QAbstractItemView::NoSelection);

    ConnectWidgets();
    ApplyPalette();
    // Continue and Back show a focus ring when Tab reaches them; each has a style of its own.
    for (QPushButton *button : {NextButton, BackButton}) {
        auto *style = new MacStyle;
        style->setParent(this);
        button->setStyle(style);
    }

    HelpButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {min-height: 22px;min-width: 22px;border-image: url(:/images/img_Help.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_HelpPressed.png);}"));
}

void QNorquilDriveWipe::StartDiskScan()
{
    // The scan rebuilds the shared disk list; a drive thread of any page may still be ending
    // and must not meet a scan. Look again until every one has finished.
    if (DriveWipeThreadRunning()) {
        QTimer::singleShot(200, this, &QNorquilDriveWipe::StartDiskScan);
        return;
    }
    diskScan.start(QThread::InheritPriority);
}

void QNorquilDriveWipe::ConnectWidgets()
{
    connect(treeWidgetDrive, &QTreeWidget::itemSelectionChanged, this, &QNorquilDriveWipe::OnDriveSelectionChanged);
    connect(NextButton, &QPushButton::clicked, this, &QNorquilDriveWipe::OnContinueButton);
    connect(BackButton, &QPushButton::clicked, this, &QNorquilDriveWipe::OnBackButton);
    // clicked is sent for a press but not for setChecked(), which is why OnContinueButton() sets
    // method 0 and its description itself.
    for (QRadioButton *b : MethodButtons())
        connect(b, &QRadioButton::clicked, this, &QNorquilDriveWipe::OnSelectAlgo);
    connect(HelpButton, &QPushButton::clicked, this, &QNorquilDriveWipe::OnOpenHelp);
    connect(soundTimer, &QTimer::timeout, this, &QNorquilDriveWipe::OnTimeOut);
}

void QNorquilDriveWipe::ApplyPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Base, QColor(236, 236, 236));
    palette.setColor(QPalette::Inactive, QPalette::Base, QColor(236, 236, 236));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(234, 234, 234));
    // Highlight has the grey that Base has in an enabled list, and highlighted text is black, so a
    // selected row gets no coloured bar; its picture has to show the selection.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(g, QPalette::Window, QColor(234, 234, 234));
        palette.setColor(g, QPalette::Highlight, QColor(236, 236, 236));
        palette.setColor(g, QPalette::HighlightedText, QColor(0, 0, 0));
    }
    treeWidgetDrive->setPalette(palette);
    listWidget->setPalette(palette);
    groupBox_Algo->setPalette(palette);
    groupBox_Algo->setAutoFillBackground(true);
    MessageLabel->setPalette(palette);
    MessageLabel->setAutoFillBackground(true);
}

void QNorquilDriveWipe::ShowDisk()
{
    treeWidgetDrive->clear();
    treeWidgetDrive->show();
    MessageLabel->hide();
    treeWidgetDrive->setIconSize(QSize(75, 75));
    treeWidgetDrive->clearSelection();

    auto *spacer = new QTreeWidgetItem(treeWidgetDrive);
    spacer->setSizeHint(0, QSize(10, 10));

    auto *title = new QTreeWidgetItem(treeWidgetDrive);
    title->setText(0, tr("  Hard Drive(s)"));
    QFont titleFont(TitleFont, 15);
    titleFont.setWeight(QFont::Bold);
    title->setFont(0, titleFont);
    title->setSizeHint(0, QSize(20, 20));
    title->setDisabled(true);

    for (DriveItem *d = DriveItemList.head; d; d = d->next) {
        if (d->mediaKind != 1)
            continue;
        const QString name = DriveItemName(d);
        if (IsDiskImageMedia(name))
            continue;

        auto *row = new QTreeWidgetItem(treeWidgetDrive);
        const QString size = QString::fromLatin1(d->sizeText);
        QString text;
        // A name over 16 characters is broken at every blank: "External USB Disk Media" has 23, so
        // it takes four lines with the size on a fifth, while "USB Disk Media" stays on one.
        if (name.size() <= 16) {
            text = name + QLatin1Char('\n') + size;
        } else {
            for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                text += word + QLatin1Char('\n');
            text += size;
        }
        row->setText(0, text);
        row->setText(1, QString::number(d->itemNumber));
        // Column 4 lies beyond the two columns set in Init(), so its text is not shown. It records
        // which pictures the row uses, "2" for the removable ones and "3" for the others, so that
        // UpdateDriveIcons() can swap them without looking at the disk record again.
        if (IsEjectableDisk(d)) {
            row->setIcon(0, ListIcon(QStringLiteral(":/images/img_Removable.png")));
            row->setText(4, QStringLiteral("2"));
        } else {
            row->setIcon(0, ListIcon(QStringLiteral(":/images/img_Volume.png")));
            row->setText(4, QStringLiteral("3"));
        }
        row->setSizeHint(0, QSize(105, 105));
        row->setFont(0, QFont(TitleFont, 11));
    }
}

bool QNorquilDriveWipe::IsEjectableDisk(const DriveItem *disk)
{
    return IsEjectableItem(*disk, EjectableProbeFile);
}

// Brings the pictures and Continue in line with the selection. The order of the two loops matters:
// the first turns Continue off, since at least the disabled heading is unselected, and the second
// turns it on again if a row is selected. The other way round, Continue would stay off.
void QNorquilDriveWipe::UpdateDriveIcons()
{
    const int count = treeWidgetDrive->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = treeWidgetDrive->topLevelItem(i);
        if (item->isSelected())
            continue;
        NextButton->setEnabled(false);
        if (!item->icon(0).isNull()) {
            if (item->text(4) == QLatin1String("2"))
                item->setIcon(0, ListIcon(QStringLiteral(":/images/img_Removable.png")));
            else if (item->text(4) == QLatin1String("3"))
                item->setIcon(0, ListIcon(QStringLiteral(":/images/img_Volume.png")));
            item->setSizeHint(0, QSize(105, 105));
        }
    }
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = treeWidgetDrive->topLevelItem(i);
        if (!item->isSelected())
            continue;
        NextButton->setEnabled(true);
        if (!item->icon(0).isNull()) {
            if (item->text(4) == QLatin1String("2"))
                item->setIcon(0, ListIcon(QStringLiteral(":/images/img_RemovableSelect.png")));
            else if (item->text(4) == QLatin1String("3"))
                item->setIcon(0, ListIcon(QStringLiteral(":/images/img_HardDriveSelect.png")));
            item->setSizeHint(0, QSize(105, 105));
        }
    }
}

// The device name is copied out under the lock, which is released before the registry is asked, so
// a waiting scan is not held up and no record is touched afterwards. A number that finds no disk
// counts as not solid-state.
bool QNorquilDriveWipe::CheckSsd(uint32_t itemNumber)
{
    const QString version = OsProductVersion();
    QString bsdName;
    {
        QReadLocker lists(&DiskListLock());
        const DriveItem *disk = FindWholeDisk(itemNumber);
        if (!disk)
            return false;
        bsdName = QString::fromLatin1(disk->devicePath).remove(QStringLiteral("/dev/r"));
    }
    return IsSolidStateDisk(bsdName, version);
}

// A click, Space on the focused list, a drag over its rows, select-all, and the page's own
// changes all come here, so that a drive is shown selected (its picture, Continue) exactly when
// it is selected, and none is selected without its questions. Each row remembers that its
// questions were asked for the selection it holds; a row that loses its selection forgets it.
void QNorquilDriveWipe::OnDriveSelectionChanged()
{
    // Deselecting a row in OnDriveSelection() sends this same signal before it returns. The nested
    // call only leaves a note, so that no second walk, with questions of its own, starts inside
    // the first.
    if (walkingSelection) {
        selectionChangedAgain = true;
        return;
    }
    walkingSelection = true;
    do {
        selectionChangedAgain = false;
        for (int i = 0; i < treeWidgetDrive->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = treeWidgetDrive->topLevelItem(i);
            const bool asked = row->data(0, Qt::UserRole).toBool();
            if (!row->isSelected()) {
                if (asked)
                    row->setData(0, Qt::UserRole, false);
                continue;
            }
            if (asked)
                continue;
            // The mark is set before asking. For a startup disk: marked, offered the disc,
            // deselected, which requests another pass; that pass finds the row unselected, removes
            // the mark and changes no selection, so the loop ends.
            row->setData(0, Qt::UserRole, true);
            OnDriveSelection(row, 0);
        }
    } while (selectionChangedAgain);
    walkingSelection = false;
    UpdateDriveIcons();
}

// The startup disk is never kept selected: it offers the bootable disc instead. A solid-state
// disk stays selected only when the user goes on past the warning.
void QNorquilDriveWipe::OnDriveSelection(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column);
    if (!item || item->isDisabled() || !item->isSelected())
        return;

    const uint32_t n = item->text(1).toUInt();
    bool startup = false;
    {
        // The lock covers the lookup only; held through the question, it would keep a scan waiting
        // until the user answers.
        QReadLocker lists(&DiskListLock());
        startup = HoldsStartupVolume(FindWholeDisk(n));
    }

    if (startup) {
        // Each question is gone once answered: a hidden window of the page would stay in its
        // focus chain, and Tab would lead into it.
        QCreateBootableAccept offer(this);
        const bool yes = offer.exec() == QDialog::Accepted && offer.ContinueBtn->isChecked();
        if (yes) {
            bootablePage = new QCreateBootable(this);
            bootablePage->setWindowFlags(Qt::Sheet);
            bootablePage->setWindowModality(Qt::WindowModal);
            bootablePage->show();
            item->setSelected(false);
            // When a running wipe makes closeEvent() refuse, it reads this flag and shows the
            // bootable page again.
            BootPageBusy = 1;
        } else {
            BootPageBusy = 0;
            item->setSelected(false);
        }
        return;
    }
    if (CheckSsd(n)) {
        QSSDMessage warning(this);
        const bool yes = warning.exec() == QDialog::Accepted && warning.ContinueButton->isChecked();
        if (!yes)
            item->setSelected(false);
    }
}

// Serves two steps. Both collect the selected drives afresh; then the first press shows the method
// page and returns, and the second opens the progress list and calls StartWipe().
void QNorquilDriveWipe::OnContinueButton()
{
    selectedDrives.clear();
    SelectedDriveCount = 0;
    QReadLocker lists(&DiskListLock());
    const int count = treeWidgetDrive->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem *item = treeWidgetDrive->topLevelItem(i);
        if (!item->isSelected())
            continue;
        if (DriveItem *d = FindWholeDisk(item->text(1).toUInt())) {
            selectedDrives.append(d);
            ++SelectedDriveCount;
        }
    }

    // Released before StartWipe(), which waits for the user's answer and then takes the lock
    // itself.
    lists.unlock();

    if (!AlgorithmPageShown) {
        label_description->show();
        labelAlgoDescription->show();
        groupBox_Algo->show();
        label_SelectAlgo->show();
        treeWidgetDrive->hide();
        radioButton_1->setChecked(true);
        SelectedAlgorithm = 0;
        labelAlgoDescription->setText(AlgorithmDescription(0));
        AlgorithmPageShown = true;
        return;
    }

    groupBox_Algo->hide();
    treeWidgetDrive->hide();
    listWidget->show();
    listWidget->clear();
    NextButton->hide();
    label_6->hide();
    WipePageShown = true;
    StartWipe();
}

// The order is a contract: button i stands for entry i of OverwriteMethods(). Moving a button here
// without moving its entry would make it select a different method.
std::array<QRadioButton *, 12> QNorquilDriveWipe::MethodButtons() const
{
    return {radioButton_1, radioButton_2, radioButton_3, radioButton_4,  radioButton_5,  radioButton_6,
            radioButton_7, radioButton_8, radioButton_9, radioButton_10, radioButton_11, radioButton_12};
}

void QNorquilDriveWipe::OnSelectAlgo()
{
    const std::array<QRadioButton *, 12> buttons = MethodButtons();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isChecked()) {
            // With radioButton_3 checked, i is 2 and the third table entry is used; its code, not
            // its position, goes to SelectedAlgorithm and the description.
            const uint32_t code = OverwriteMethods().at(i).code;
            SelectedAlgorithm = code;
            labelAlgoDescription->setText(AlgorithmDescription(code));
            return;
        }
    }
}

// Clears both page flags, so the next Continue starts again with the methods. The row selection is
// left alone: after a cancelled confirmation the same drives are still selected, while
// OnBackButton() deselects them itself.
void QNorquilDriveWipe::ShowDiskList()
{
    AlgorithmPageShown = false;
    WipePageShown = false;
    label_description->hide();
    labelAlgoDescription->hide();
    groupBox_Algo->hide();
    listWidget->hide();
    label_SelectAlgo->hide();
    NextButton->show();
    treeWidgetDrive->show();
    label_6->show();
}

void QNorquilDriveWipe::RetireThreads()
{
    // A stopped thread of the previous run may still finish its chunk and the partition-table
    // destroy; it is freed when it has ended, the others at once.
    for (QThreadDriveWipe *t : std::as_const(threads)) {
        if (t->isFinished() || !t->isRunning())
            delete t;
        else
            retiredThreads.append(t);
    }
    threads.clear();
}

void QNorquilDriveWipe::OnThreadFinished()
{
    auto *t = qobject_cast<QThreadDriveWipe *>(sender());
    if (!t)
        return;
    t->wait(); // finished() is sent just before the thread is really done
    // Only a retired thread is freed here. One of the current run stays, because its stopFlag
    // still answers UpdateBusy() and the threads after it must keep their index.
    if (retiredThreads.removeOne(t))
        delete t;
}

// No lock is held while the question is open. Once the user agrees, Back is disabled until
// UpdateBusy() finds no drive of the run left to wait for, or until the list of drives turns out
// empty.
void QNorquilDriveWipe::StartWipe()
{
    confirmDialog = new QMessageDialog(this);
    const bool confirmed = confirmDialog->exec() == QDialog::Accepted;
    delete confirmDialog;
    confirmDialog = nullptr;
    if (!confirmed) {
        ShowDiskList();
        return;
    }

    BackButton->setEnabled(false);

    // The records are read under the scan lock until every thread has taken its copy.
    QReadLocker lists(&DiskListLock());
    // The startup disk is never wiped from here, even when it was selected without a click.
    QList<DriveItem *> drives;
    for (DriveItem *d : std::as_const(selectedDrives)) {
        if (!HoldsStartupVolume(d))
            drives.append(d);
    }
    selectedDrives = drives;
    SelectedDriveCount = uint32_t(selectedDrives.size());

    RetireThreads();
    rows.clear();

    if (selectedDrives.isEmpty()) {
        // Nothing to wipe: back to the drive list, with Back usable again.
        BackButton->setEnabled(true);
        ShowDiskList();
        return;
    }

    for (qsizetype i = 0; i < selectedDrives.size(); ++i) {
        const DriveItem *d = selectedDrives[i];
        auto *item = new QListWidgetItem(listWidget);
        item->setSizeHint(QSize(105, 105));
        item->setText(QString());

        auto *row = new MyFrame(listWidget);
        // The position i identifies the drive for the whole run: the row sends it with its buttons
        // and the thread with its progress, and it indexes rows, threads and selectedDrives alike.
        row->id = int(i);
        connect(row, &MyFrame::StopThread, this, &QNorquilDriveWipe::OnStopSelectedThread);
        connect(row, &MyFrame::PlayPauseThread, this, &QNorquilDriveWipe::OnPlayPauseSelectedThread);
        row->myLabel->setText(QStringLiteral("  ") + QStringLiteral("\n   Drive Selected : ")
                              + ShownName(QString::fromLatin1(d->mediaName)) + QStringLiteral("   ")
                              + QString::fromLatin1(d->sizeText));
        row->startButton->hide();
        row->pauseButton->show();
        row->stopButton->show();
        row->myLabelInfo->setText(QStringLiteral("    Process started."));
        listWidget->setItemWidget(item, row);
        rows.append(row);

        auto *thread = new QThreadDriveWipe();
        threads.append(thread);
        allDriveThreads().removeAll(nullptr); // forget the freed ones
        allDriveThreads().append(thread);
        // Connected before StartWipe(), so that nothing the wipe reports early is lost.
        connect(thread, &QThreadDriveWipe::setProgressValue, this, &QNorquilDriveWipe::SetProgress);
        connect(thread, &QThreadDriveWipe::ProcessCompleted, this, &QNorquilDriveWipe::processCompleted);
        connect(thread, &QThreadDriveWipe::CreateWipeDriveLog, this, &QNorquilDriveWipe::ShowWipeLog);
        connect(thread, &QThread::finished, this, &QNorquilDriveWipe::OnThreadFinished);
        // The thread keeps a copy of the record: a later scan may free the list.
        thread->StartWipe(d, int(i));
    }
}

// Signals of a retired thread may arrive after a new run has begun. Its index 0 would then hit the
// new row 0, so the sender is compared with the thread now at that place.
bool QNorquilDriveWipe::FromEarlierRun(int index) const
{
    const QObject *from = sender();
    if (!from || !qobject_cast<const QThreadDriveWipe *>(from))
        return false; // called directly, not by a thread
    return index < 0 || index >= threads.size() || threads[index] != from;
}

void QNorquilDriveWipe::SetProgress(int percent, const QString &text, int index)
{
    if (FromEarlierRun(index))
        return;
    // Back empties rows while threads stays filled, so a stopped thread that still reports can
    // have a valid index but no row.
    if (index >= 0 && index < rows.size()) {
        MyFrame *row = rows[index];
        row->myProgressBar->setValue(percent);
        row->progressLabel->setText(QString::number(percent) + QLatin1Char('%'));
        row->myLabelInfo->setText(QStringLiteral("    ") + text);
    }
    // Pending events run here, so a button press may call other slots before this one returns; row
    // is not used after it.
    QCoreApplication::processEvents();
}

void QNorquilDriveWipe::OnStopSelectedThread(int index)
{
    if (index < 0 || index >= threads.size())
        return;
    // Set in this order, a paused drive is at no moment marked as neither paused nor stopped.
    threads[index]->stopFlag = true;
    threads[index]->pauseFlag = false;
    if (index < rows.size()) {
        MyFrame *row = rows[index];
        row->myLabelInfo->setText(QStringLiteral("    Process Aborted."));
        row->stopButton->setEnabled(false);
        row->pauseButton->hide();
        row->startButton->hide();
        ProcessAborted = true;
    }
    // The drive counts as done as soon as its stopFlag is set, so Back may open while the thread
    // is still ending; RetireThreads() keeps such a thread until it has.
    if (!UpdateBusy())
        BackButton->setEnabled(true);
}

void QNorquilDriveWipe::OnPlayPauseSelectedThread(int index)
{
    if (index < 0 || index >= threads.size())
        return;
    QThreadDriveWipe *t = threads[index];
    if (t->pauseFlag) {
        t->pauseFlag = false;
        if (index < rows.size()) {
            rows[index]->myLabelInfo->setText(QStringLiteral("    Process started."));
            rows[index]->pauseButton->show();
            rows[index]->startButton->hide();
        }
    } else {
        t->pauseFlag = true;
        if (index < rows.size()) {
            rows[index]->myLabelInfo->clear();
            rows[index]->myLabelInfo->setText(QStringLiteral("    Process Paused."));
            rows[index]->pauseButton->hide();
            rows[index]->startButton->show();
        }
    }
}

void QNorquilDriveWipe::processCompleted(int index)
{
    if (FromEarlierRun(index) || index < 0 || index >= threads.size())
        return;
    QThreadDriveWipe *t = threads[index];
    // Read before the flag is set below: from then on it also marks a drive that finished
    // normally, which is how UpdateBusy() learns of it.
    const bool stopped = t->stopFlag;
    if (index < rows.size()) {
        MyFrame *row = rows[index];
        if (!stopped) {
            row->myLabelInfo->setText(QStringLiteral("    Process Completed."));
            row->progressLabel->setText(QStringLiteral("100%"));
            row->myProgressBar->setValue(100);
            row->stopButton->setEnabled(false);
            row->pauseButton->hide();
            row->startButton->hide();
            t->stopFlag = true;
            // With two drives, the first to finish finds the other's stopFlag still clear and does
            // nothing more; the second finds none left and starts the completion action. A drive
            // that ends stopped starts neither action nor sound.
            if (!UpdateBusy()) {
                RunCompletionAction();
                if (!CloseWithoutAsking)
                    PlayCompletionSound(QStringLiteral("Process Completed"));
            }
        } else {
            row->myLabelInfo->setText(QStringLiteral("    Process Aborted."));
            row->stopButton->setEnabled(false);
            row->pauseButton->hide();
            row->startButton->hide();
        }
    }
    if (!UpdateBusy())
        BackButton->setEnabled(true);
    ProcessAborted = false;
}

bool QNorquilDriveWipe::UpdateBusy()
{
    // ProcessBusy itself is kept by the wipe threads while they run; the page only asks whether
    // a drive of its own run is still busy.
    if (SelectedDriveCount == 0)
        return ProcessBusy;
    // Continue sets the count before the new threads exist, so it can exceed the list: three
    // drives picked after a run of one give 1 here, and the loop stays inside threads.
    const qsizetype count = qMin<qsizetype>(SelectedDriveCount, threads.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (threads[i] && !threads[i]->stopFlag)
            return true;
    }
    return false;
}

void QNorquilDriveWipe::ShowWipeLog(const QString &a, const QString &b, const QString &c)
{
    // A drive that could not be opened or written reports itself aborted; its row must not end
    // "Completed". Marking it stopped lets processCompleted, which follows this report, say so.
    const qsizetype index = threads.indexOf(qobject_cast<QThreadDriveWipe *>(sender()));
    // The match is on the translated text in the thread's own context, trailing blank included, so
    // this wording and the one the thread sends must change together. A retired thread is not
    // found and gives -1, but its report is still appended below.
    if (index >= 0 && b == QThreadDriveWipe::tr("Process Aborted "))
        threads[index]->stopFlag = true;
    AppendReportBlock(QStringLiteral("---------------Wipe Drive-----------------"), {a, b, c});
}

void QNorquilDriveWipe::OnOpenHelp()
{
    OpenInBrowser(ResourcesUrl(QStringLiteral("/help/Wipe_Hard_Drive.htm")));
}

// Ends the completion sound when its time is up. The timer is stopped so that it does not fire
// again, and the pointer is cleared so that a later call has nothing to delete twice.
void QNorquilDriveWipe::OnTimeOut()
{
    if (soundTimer)
        soundTimer->stop();
    if (completionSound) {
        completionSound->stop();
        delete completionSound;
        completionSound = nullptr;
    }
}

void QNorquilDriveWipe::PlayCompletionSound(const QString &status)
{
    ::PlayCompletionSound(status, completionSound, soundTimer, PreferencesPlistPath);
}

void QNorquilDriveWipe::RunCompletionAction()
{
    ::RunCompletionAction(this, PreferencesPlistPath);
}

void QNorquilDriveWipe::OnBackButton()
{
    if (AlgorithmPageShown || WipePageShown) {
        rows.clear();
        ProcessAborted = false;
        ShowDiskList();
        // Each deselection runs OnDriveSelectionChanged(), which forgets that the row's questions
        // were asked, so picking the drive again asks them again. selectedItems() returns a list
        // of its own, which the changes do not disturb.
        for (QTreeWidgetItem *item : treeWidgetDrive->selectedItems())
            item->setSelected(false);
        UpdateDriveIcons();
        return;
    }
    hide();
}

void QNorquilDriveWipe::keyPressEvent(QKeyEvent *event)
{
    // Continue is the page's default button wherever the focus is on it (the list and the radio
    // buttons leave Return to their page); a disabled Continue takes the key and does nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric pad carries KeypadModifier, so that one is masked out; Return with
    // Shift, Ctrl or another modifier goes on to the base class.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && NextButton->isVisible()) {
        if (NextButton->isEnabled())
            NextButton->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QNorquilDriveWipe::closeEvent(QCloseEvent *event)
{
    if (CloseWithoutAsking) {
        event->accept();
        return;
    }
    // UpdateBusy() turns false once every drive of the run has finished or been stopped; closing
    // is then possible after the question below.
    if (UpdateBusy()) {
        QMessageBox::warning(this, QStringLiteral("Norquil Wipe"),
                             tr("Application Running !!\nPlease halt the current process to Exit."),
                             QMessageBox::Ok);
        event->ignore();
        if (BootPageBusy && bootablePage)
            bootablePage->show();
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::warning(this, QStringLiteral("Norquil Wipe\n"), tr("Do you want to close  \nNorquil Wipe? "),
                             QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}
