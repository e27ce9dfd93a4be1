/*
 * Runs the page on which one of six kinds of wipe is chosen, started, watched and stopped. The
 * checked radio button is the mode: it decides which list is shown and which wipe OnStartWiping
 * begins. The file engine's reports are summed in the progress members and reach the bar through
 * FlushProgress, which also lets events in. WipeProcessCompleted leads to HideProgress, which
 * tells the outcome and then rebuilds or empties the list of a trace or file run. StopRequested
 * and ProcessAborted carry a stop from the button to the run and to that message, so both are
 * lowered before a run starts.
 */
#include "wiping/QWiping.h"

#include "app/Completion.h"
#include "app/DefaultBrowser.h"
#include "app/MacStyle.h"
#include "app/OpenPanel.h"
#include "app/ProgressInterval.h"
#include "app/StartupPaths.h"
#include "disk/DiskRecords.h"
#include "engine/FreeSpaceDone.h"
#include "engine/ThreadFreeSpace.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "wiping/MyTreeWidgetItem.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QMediaPlayer>
#include <QTextStream>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <climits>

// Empty until SetDescriptions has run in the page's constructor; ShowMode puts one of them in the
// description label.
QString DescriptionFreeSpace, DescriptionFile, DescriptionInternet, DescriptionMessaging, DescriptionSystem,
    DescriptionRecent, DescriptionCookies, DescriptionCache, DescriptionDownloadList, DescriptionFormValues,
    DescriptionPageHistory, DescriptionCurrentSession, DescriptionCurrentTabs, DescriptionPageIcons,
    DescriptionLastSession, DescriptionBookmarks, DescriptionTemporaryFiles, DescriptionSelectFeature;
QString TotalSizeText;
QString ItemCountText;
bool ItemIsFile = false;
// Belongs to the rows of the file list: it goes back to 0 when the file mode is entered and when a
// file run ends.
qint64 SelectedTotalSize = 0;
int SelectedItemCount = 0;

namespace {

const QString VersionProbeFile = QStringLiteral("/var/tmp/TempFile");

// A description: "Description" in bold, then each line its own paragraph, then an empty one.
QString descriptionText(const QStringList &lines)
{
    // The heading's %1 is filled in before the lines are appended, so a percent sign in a line is
    // not taken for a place marker.
    QString html = QStringLiteral("<html><body style=\" font-family:'Lucida Grande'; font-size:12pt;\">"
                                  "<p style=\" margin:0px;\"><span style=\" font-weight:600;\">%1</span></p>")
                       .arg(QWiping::tr("Description"));
    // The escaping keeps a line's own characters from being read as markup: the "&" in "web pages
    // & files" goes in as "&amp;" and is shown as "&".
    for (const QString &line : lines)
        html += QStringLiteral("<p style=\" margin:0px;\"><span style=\" font-size:11pt;\">%1</span></p>").arg(line.toHtmlEscaped());
    html += QStringLiteral("<p style=\" margin:0px;\"><br /></p></body></html>");
    return html;
}

} // namespace

// The order of the steps matters. setupUi makes the widgets the rest works on, InitControls makes
// the timer that ConnectWidgets connects, and the trace trees are filled before ConnectWidgets, so
// that filling them does not call UpdateStartButton for each changed row.
QWiping::QWiping(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    hide();
    QCoreApplication::processEvents();
    HelpButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {min-height: 22px;min-width: 22px;border-image: url(:/images/img_Help.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_HelpPressed.png);}"));
    SetDescriptions();
    DetectOsVersion();
    InitControls();
    BuildTraceTrees();
    ConnectWidgets();
    InitTrees();
    ApplyPalette();
    StyleTrees();
}

QWiping::~QWiping()
{
    // A free-space run still going ends before its page: the thread reads the page's volume.
    if (FreeSpaceThread) {
        // Raised before the wait, because wait() blocks until the thread's run returns; without
        // the request the page would sit through the rest of the wipe. The thread object is
        // deleted after that, as a QThread must not be destroyed while it runs.
        StopRequested = true;
        FreeSpaceThread->wait();
        delete FreeSpaceThread;
    }
    // Null when no sound was made or OnTimeOut has already deleted it; deleting null does nothing.
    delete CompletionSound;
}

void QWiping::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
}

// tr() is evaluated here, so the texts keep the language in force at this call; a translator
// installed later does not change them.
void QWiping::SetDescriptions()
{
    DescriptionFreeSpace = descriptionText({tr("Select volume to wipe free space. This option completely erases all traces of"),
                                            tr("deleted data in free space of selected volume. This leads to a cleaner, safer"),
                                            tr("more efficient volume.")});
    DescriptionFile = descriptionText({tr("Select file/folder to wipe. This method will securely erase selected file from source"),
                                       tr("path. By default it will erase file using Zeroes algorithm. Wiping algorithm"),
                                       tr("can be changed from Settings.")});
    DescriptionInternet = descriptionText({tr("Select internet activity. This option protects privacy by wiping all the traces of"),
                                           tr("your internet activities. It should be used particularly if you share your computer"),
                                           tr("with others. It helps in maintaining confidentiality of your internet usage.")});
    DescriptionMessaging = descriptionText({tr("Select Instant Messaging. This option protects privacy by wiping all the traces"),
                                            tr("of realtime direct text based communication between two or more people.")});
    DescriptionSystem = descriptionText({tr("Select System related logs. This option protects privacy by wiping system related"),
                                         tr("logs and completely erasing all evidences of your system activities tings.")});
    DescriptionRecent = descriptionText({tr("Select Recent File History. This option protects privacy by wiping a list of files"),
                                         tr("and documents that are more recently used.")});
    DescriptionCookies = descriptionText({tr("Internet cookies are small pieces of information in text format that are down"),
                                          tr("loaded to your computer when you visit many websites. The cookie may come"),
                                          tr("from the website itself or from the other graphics that make up a web page.")});
    DescriptionCache = descriptionText({tr("A cache  is a place to store something temporarily. The files you automatically"),
                                        tr("request by looking at a web page are stored on your hard disk in a cache"),
                                        tr("subdirectory under the directory for your browser.")});
    DescriptionDownloadList = descriptionText({tr("A Download list is a list of the recently downloaded files.")});
    DescriptionFormValues = descriptionText({tr("A form value is the information saved and used by web browsers to automatically"),
                                             tr("complete web forms.")});
    DescriptionPageHistory = descriptionText({tr("The page history is a detailed list of websites the computer has visited"),
                                              tr("which remains in a computer's memory or a pre-determined number of days."),
                                              tr("History can be used to backtrack where you have gone on the web.")});
    DescriptionCurrentSession = descriptionText({tr("A Current Session is the current browsing session windows that were open.")});
    DescriptionCurrentTabs = descriptionText({tr("A Current tabs is the current browsing tabs windows that were open.")});
    DescriptionPageIcons = descriptionText({tr("Page Icons are the icons specified by the websites and displyed in the and"),
                                            tr("next to bookmarks and addresses in the History menu.")});
    DescriptionLastSession = descriptionText({tr("Last Session is the last browsing session windows and tabs that were open.")});
    DescriptionBookmarks = descriptionText({tr("A collection of direct links to predefined web pages which is stored in your"),
                                            tr("web browser. Bookmarks/Favourites can be created and managed by the user themselves.")});
    DescriptionTemporaryFiles = descriptionText({tr("A cache of the most recent web pages & files downloaded from the web. The"),
                                                 tr("cache of web pages are stored on the harddrive for quicker viewing.")});
    DescriptionSelectFeature = descriptionText({tr("Select a feature for additional information.")});
}

// Asks sw_vers for the system version and raises OsIs106 on a match. The flag is not lowered here:
// a probe that yields no lines leaves it as it was, and the result is the flag itself, not just
// what this call found.
bool QWiping::DetectOsVersion()
{
    platform::ToolCall call;
    call.program = QStringLiteral("/usr/bin/sw_vers");
    call.captureFile = VersionProbeFile;
    call.mergeStandardError = HostIsPowerPC != 0;
    for (const QString &line : platform::probeLines(call)) {
        // Both parts have to be on the same line. "ProductVersion: 10.6.8" matches;
        // "ProductVersion: 10.5.8" does not, and neither does a build number that happens to
        // contain 10.6, since its line lacks the first part.
        if (line.contains(QLatin1String("ProductVersion:")) && line.contains(QLatin1String("10.6"))) {
            OsIs106 = true;
            break;
        }
    }
    return OsIs106;
}

// The trace trees, with the installed applications detected and the empty items disabled; each
// item is resolved once here.
void QWiping::BuildTraceTrees()
{
    for (QTreeWidget *tree : {InternetActTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget,
                              SystemTracesTreeWidget})
        BuildTraceTree(tree);
}

// Serves both the first filling and the rebuilding in HideProgress after a run. A tree other than
// the four trace trees would merely be emptied.
void QWiping::BuildTraceTree(QTreeWidget *tree)
{
    // Deletes the rows, so item pointers taken earlier, such as a list from CheckedRows, must not
    // be used after this call.
    tree->clear();
    if (tree == InternetActTreeWidget) {
        DetectInstalledBrowsers();
    } else if (tree == InstantMessagingTreeWidget) {
        DetectInstalledMessengers();
        DisableMissingMessengerItems();
    } else if (tree == RecentFileHistoryTreeWidget) {
        DetectRecentFileApplications();
    } else if (tree == SystemTracesTreeWidget) {
        BuildSystemLogTree();
        DisableMissingSystemLogItems();
    }
}

void QWiping::InitControls()
{
    // A child of the page, so it is deleted with it and needs no line in the destructor.
    SoundTimer = new QTimer(this);
    StartWipingButton->show();
    // Stays off until a list holds something chosen; StopWipingButton takes its place while a run
    // lasts.
    StartWipingButton->setEnabled(false);
    progressBar->setStyle(new MacStyle);
    progressBar->hide();
    StopWipingButton->hide();
    StopWipingButton->setEnabled(false);
    MessageLabel->show();
    // Names and paths are shown as they are, never read as markup.
    label_ProgressInfo->setTextFormat(Qt::PlainText);
}

// To be called once for a page: connect() does not look for an existing connection, so a second
// call would make the handlers run twice for one signal.
void QWiping::ConnectWidgets()
{
    connect(BackButton, &QPushButton::clicked, this, &QWiping::OnBackButton);
    connect(FreeSpaceRadioButton, &QRadioButton::clicked, this, &QWiping::GetFreeSpaceInfo);
    connect(FileRadioButton, &QRadioButton::clicked, this, &QWiping::GetFileInfo);
    connect(InternetActRadioButton, &QRadioButton::clicked, this, &QWiping::GetInternetActInfo);
    connect(InstantMessagingRadioButton, &QRadioButton::clicked, this, &QWiping::GetInstantMessagingInfo);
    connect(SystemTracesRadioButton, &QRadioButton::clicked, this, &QWiping::GetSystemTracesInfo);
    connect(RecentFileHistoryRadioButton, &QRadioButton::clicked, this, &QWiping::GetRecentFileHistoryInfo);
    // What a list holds as chosen, however it was chosen (a click, the keyboard, the page
    // itself), goes through one handler per list: the volume list's selection, the trace trees'
    // check boxes.
    connect(FreeSpaceTreeWidget, &QTreeWidget::itemSelectionChanged, this, &QWiping::OnVolumeSelectionChanged);
    connect(InternetActTreeWidget, &QTreeWidget::itemClicked, this, &QWiping::OnSelectingBrowsersItems);
    connect(SystemTracesTreeWidget, &QTreeWidget::itemClicked, this, &QWiping::OnSelectingSystemTracesItems);
    connect(InstantMessagingTreeWidget, &QTreeWidget::itemClicked, this, &QWiping::OnSelectingInstantMessaging);
    connect(RecentFileHistoryTreeWidget, &QTreeWidget::itemClicked, this, &QWiping::OnSelectingRecentFileHistory);
    // itemChanged also comes for check marks set by code, so UncheckTree and a parent's change
    // passed on to its children keep the Start button right as well as a click does.
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        connect(tree, &QTreeWidget::itemChanged, this, &QWiping::UpdateStartButton);
    connect(StartWipingButton, &QPushButton::clicked, this, &QWiping::OnStartWiping);
    connect(StopWipingButton, &QPushButton::clicked, this, &QWiping::StopProcess);
    connect(HelpButton, &QPushButton::clicked, this, &QWiping::OnOpenHelp);
    // From here to SetMaxProgressFileFolder the page listens to its own signals. One emitted in
    // the page's thread calls its slot at once; one emitted in another thread is queued for the
    // page's thread, which keeps the work on widgets there.
    connect(this, &QWiping::CreateWipeFileFolderLog, this, &QWiping::ShowFileFolderLog);
    connect(this, &QWiping::CreateWipeSystemLog, this, &QWiping::ShowWipeLogs);
    connect(this, &QWiping::CreateWipeBrowserLog, this, &QWiping::ShowWipeLogs);
    connect(this, &QWiping::CreateInstantMessagingLog, this, &QWiping::ShowWipeLogs);
    connect(this, &QWiping::CreateRecentFileHistoryLog, this, &QWiping::ShowWipeLogs);
    connect(this, &QWiping::LogForSystemStart, this, &QWiping::ShowWipeSystemLog);
    connect(this, &QWiping::LogForWipeBrowserStart, this, &QWiping::ShowWipeBrowserLog);
    connect(this, &QWiping::LogForInstantMessagingStart, this, &QWiping::ShowInstantMessagingLog);
    connect(this, &QWiping::LogForRecentFileHistoryStart, this, &QWiping::ShowRecentFileHistoryLog);
    connect(this, &QWiping::WipeProcessCompleted, this, &QWiping::HideProgress);
    connect(this, &QWiping::ProgressValue, this, &QWiping::SetProgressBarValueFileFolder);
    connect(this, &QWiping::maxProgressValue, this, &QWiping::SetMaxProgressFileFolder);
    connect(AddFileButton, &QPushButton::clicked, this, &QWiping::OnOpenFileDialog);
    connect(RemoveButton, &QPushButton::clicked, this, &QWiping::OnRemoveItemFromTree);
    connect(SoundTimer, &QTimer::timeout, this, &QWiping::OnTimeOut);
    FreeSpaceTreeWidget->setHeaderLabel(QStringLiteral("\t\t\t                     Select Source"));
    for (int column = 1; column <= 5; ++column)
        FreeSpaceTreeWidget->setColumnHidden(column, true);
}

void QWiping::InitTrees()
{
    // setChecked() emits toggled but not clicked, so GetFreeSpaceInfo does not run here: the page
    // opens with the free-space mode marked, all six lists hidden and the message label in view.
    FreeSpaceRadioButton->setChecked(true);
    AddFileButton->hide();
    RemoveButton->hide();
    MessageLabel->show();
    for (QTreeWidget *tree : {FreeSpaceTreeWidget, TreeWidgetSelectedFiles, InternetActTreeWidget, SystemTracesTreeWidget,
                              InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        tree->hide();
    TreeWidgetSelectedFiles->clear();
    ItemCountLabel->hide();
    TotalSizeLabel->hide();
    InternetActTreeWidget->setColumnCount(2);
    InternetActTreeWidget->setColumnWidth(0, 200);
    InternetActTreeWidget->setColumnHidden(1, true);
    // The lists are already connected at this point, so a row that loses its check here also
    // reaches UpdateStartButton.
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        UncheckTree(tree);
}

// Sets up headers and columns as well as colours. setHeaderLabels() raises a tree's column count
// to the number of labels but does not lower it, so a tree given one label may still lack column
// 1; StyleTrees sees to that.
void QWiping::ApplyPalette()
{
    FreeSpaceTreeWidget->setHeaderLabels({QString()});
    InternetActTreeWidget->setHeaderLabels({QString(), QString()});
    SystemTracesTreeWidget->setHeaderLabels({QString()});
    InstantMessagingTreeWidget->setHeaderLabels({QString()});
    RecentFileHistoryTreeWidget->setHeaderLabels({QString(), QString()});
    for (QTreeWidget *tree : {FreeSpaceTreeWidget, InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget,
                              RecentFileHistoryTreeWidget})
        tree->header()->hide();
    TreeWidgetSelectedFiles->setColumnCount(4);
    TreeWidgetSelectedFiles->setHeaderLabels({QStringLiteral("         Selected Item"), QStringLiteral(" "),
                                              QStringLiteral(" Size"), QStringLiteral(" ")});
    // The hidden columns are what MyTreeWidgetItem sorts by: a sort on column 0 compares the paths
    // in column 1, a sort on column 2 the byte counts in column 3. As numbers 900 comes before
    // 1024; as text it would come after.
    TreeWidgetSelectedFiles->setColumnHidden(1, true);
    TreeWidgetSelectedFiles->setColumnHidden(3, true);
    TreeWidgetSelectedFiles->setColumnWidth(0, 350);
    TreeWidgetSelectedFiles->setColumnWidth(1, 5);
    TreeWidgetSelectedFiles->setColumnWidth(2, 60);
    // From now on a row can move as soon as it is added or its sort text changes, so a row's index
    // is no lasting handle. PendingRows turns sorting off while it puts in many rows.
    TreeWidgetSelectedFiles->setSortingEnabled(true);
    for (QTreeWidget *tree : {FreeSpaceTreeWidget, TreeWidgetSelectedFiles, InternetActTreeWidget, SystemTracesTreeWidget,
                              InstantMessagingTreeWidget, RecentFileHistoryTreeWidget}) {
        tree->verticalScrollBar()->setStyle(new MacStyle);
        tree->horizontalScrollBar()->setStyle(new MacStyle);
        tree->header()->setStyle(new MacStyle);
        QPalette p = tree->palette();
        p.setColor(QPalette::Base, Qt::white);
        tree->setPalette(p);
    }
    QPalette message = MessageLabel->palette();
    message.setColor(QPalette::Base, Qt::white);
    MessageLabel->setPalette(message);
    QPalette box = groupBox_3->palette();
    // With a group given, setColor() changes that group alone: Base is grey 236 while active or
    // inactive and 234 when disabled. Without one, as for Window and Highlight below, it sets all
    // three groups.
    box.setColor(QPalette::Active, QPalette::Base, QColor(236, 236, 236));
    box.setColor(QPalette::Inactive, QPalette::Base, QColor(236, 236, 236));
    box.setColor(QPalette::Disabled, QPalette::Base, QColor(234, 234, 234));
    box.setColor(QPalette::Window, QColor(234, 234, 234));
    box.setColor(QPalette::Highlight, QColor(236, 236, 236));
    groupBox_3->setPalette(box);
    groupBox_3->setFlat(true);
    // A child widget does not fill its own background by default; this makes the Window grey set
    // above visible.
    groupBox_3->setAutoFillBackground(true);
    SystemTracesTreeWidget->setColumnHidden(1, true);
    InstantMessagingTreeWidget->setColumnHidden(1, true);
    RecentFileHistoryTreeWidget->setColumnHidden(1, true);
}

void QWiping::StyleTrees()
{
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget}) {
        // Column 1 has to exist before it can be hidden, and ApplyPalette gave the system and
        // messaging trees a single header label. A tree with two or more columns is left as it is,
        // since lowering the count would cut off data.
        if (tree->columnCount() < 2)
            tree->setColumnCount(2);
        tree->header()->hide();
    }
    // Hiding a column that does not exist has no effect, so the hiding is done again here, where
    // two columns are certain.
    InternetActTreeWidget->setColumnHidden(1, true);
    SystemTracesTreeWidget->setColumnHidden(1, true);
    InstantMessagingTreeWidget->setColumnHidden(1, true);
    RecentFileHistoryTreeWidget->setColumnHidden(1, true);
}

// ---- mode switching ----

void QWiping::UncheckTree(QTreeWidget *tree)
{
    // The iterator visits children as well as top-level rows.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // The test is needed: setCheckState() on a row that has no check box would give it one. A
        // partly checked row is not written either; a parent whose state follows its children
        // changes when they are unchecked.
        if ((*it)->checkState(0) == Qt::Checked)
            (*it)->setCheckState(0, Qt::Unchecked);
    }
}

// True as soon as one row at any depth is fully checked. A partly checked parent does not count,
// but the checked child beneath it does.
bool QWiping::AnyChecked(QTreeWidget *tree) const
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->checkState(0) == Qt::Checked)
            return true;
    }
    return false;
}

// Gives the rows in tree order, a parent before its children, and a checked parent and its checked
// children are both in the list. The tree owns the rows, so the pointers last until it is cleared
// or rebuilt.
QList<QTreeWidgetItem *> QWiping::CheckedRows(QTreeWidget *tree) const
{
    QList<QTreeWidgetItem *> rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->checkState(0) == Qt::Checked)
            rows.append(*it);
    }
    return rows;
}

void QWiping::ShowMode(QTreeWidget *tree, const QString &description)
{
    // The other trees keep their checks: coming back to a mode finds its selection, and Start
    // enabled for it.
    const QList<QTreeWidget *> traceTrees{InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget,
                                          RecentFileHistoryTreeWidget};
    // The file list, unlike the trace trees, does not survive a change of mode. Clearing it resets
    // its model, which also makes a PendingRows at work on it drop the rows finished so far.
    TreeWidgetSelectedFiles->clear();
    FreeSpaceTreeWidget->hide();
    DescriptionLabel->setText(description);
    StartWipingButton->setEnabled(false);
    for (QTreeWidget *other : traceTrees) {
        if (other != tree)
            other->hide();
    }
    ItemCountLabel->hide();
    TotalSizeLabel->hide();
    if (tree == TreeWidgetSelectedFiles) {
        TreeWidgetSelectedFiles->show();
        AddFileButton->show();
        RemoveButton->show();
        // The list was emptied above, so there is nothing to remove yet, and the return leaves
        // Start disabled for the same reason.
        RemoveButton->setEnabled(false);
        return;
    }
    TreeWidgetSelectedFiles->hide();
    AddFileButton->hide();
    RemoveButton->hide();
    tree->show();
    StartWipingButton->setEnabled(AnyChecked(tree));
}

// Runs on every click of the button, even when the mode is already shown, so a second click starts
// the selection afresh. ShowMode empties the rows; the paths, sums and label texts are cleared
// here to agree with them.
void QWiping::GetFileInfo()
{
    ShowMode(TreeWidgetSelectedFiles, DescriptionFile);
    ChosenPaths.clear();
    OpenPanelPaths.clear();
    SelectedTotalSize = 0;
    SelectedItemCount = 0;
    TotalSizeText.clear();
    ItemCountText.clear();
    ItemCountLabel->setText(QString());
    TotalSizeLabel->setText(QString());
}

void QWiping::GetInternetActInfo()
{
    ShowMode(InternetActTreeWidget, DescriptionInternet);
}

void QWiping::GetSystemTracesInfo()
{
    ShowMode(SystemTracesTreeWidget, DescriptionSystem);
}

void QWiping::GetInstantMessagingInfo()
{
    ShowMode(InstantMessagingTreeWidget, DescriptionMessaging);
}

void QWiping::GetRecentFileHistoryInfo()
{
    ShowMode(RecentFileHistoryTreeWidget, DescriptionRecent);
}

void QWiping::EnableModeButtons(bool enable)
{
    FreeSpaceRadioButton->setEnabled(enable);
    FileRadioButton->setEnabled(enable);
    // With BootDiscMode set, the four trace modes stay disabled whatever the caller passes; free
    // space and files follow enable alone.
    const bool traces = enable && !BootDiscMode;
    InternetActRadioButton->setEnabled(traces);
    SystemTracesRadioButton->setEnabled(traces);
    InstantMessagingRadioButton->setEnabled(traces);
    RecentFileHistoryRadioButton->setEnabled(traces);
}

// Opens the help page of the checked mode; with no mode checked it returns without opening the
// browser.
void QWiping::OnOpenHelp()
{
    QString page;
    if (FreeSpaceRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_Free_Space.htm");
    else if (FileRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_File.htm");
    else if (InternetActRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_Internet_Activity.htm");
    else if (SystemTracesRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_System_Traces.htm");
    else if (InstantMessagingRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_Instant_Messaging.htm");
    else if (RecentFileHistoryRadioButton->isChecked())
        page = QStringLiteral("/help/Wipe_Recent_File_Histories.htm");
    else
        return;
    OpenInBrowser(ResourcesUrl(page));
}

void QWiping::OnBackButton()
{
    close();
}

// ---- start, stop and the end of a run ----

void QWiping::OnStartWiping()
{
    // Left over from an aborted run, the first flag would ask the new run to stop at once and the
    // second would make HideProgress report it as aborted.
    StopRequested = false;
    ProcessAborted = false;
    // ProcessBusy is kept by the running workers (this page's runs among them), so a drive wipe
    // that runs meanwhile keeps it set.
    BackButton->setEnabled(false);
    // HideProgress reads the same buttons again at the end to pick the list to rebuild, so the
    // checked mode has to stay the same until the run is over.
    if (FreeSpaceRadioButton->isChecked())
        StartFreeSpaceWipe();
    else if (FileRadioButton->isChecked())
        StartFileFolderWipe();
    else if (InternetActRadioButton->isChecked())
        StartBrowserWipe();
    else if (SystemTracesRadioButton->isChecked())
        StartSystemTraceWipe();
    else if (InstantMessagingRadioButton->isChecked())
        StartMessengerWipe();
    else if (RecentFileHistoryRadioButton->isChecked())
        StartRecentFileHistoryWipe();
}

// exec() runs an event loop of its own. A worker thread goes on working while the question is
// open; work in the page's own thread that let the click in through FlushProgress waits for the
// answer.
void QWiping::StopProcess()
{
    QMessageBox box(QMessageBox::Warning, QString(), tr("Process cannot be resumed from the current stage."),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to abort current process?"));
    box.setDefaultButton(QMessageBox::No);
    // No is also what closing the box or pressing Escape gives, so anything but a clear Yes leaves
    // the run alone.
    if (box.exec() != QMessageBox::Yes)
        return;
    // These flags merely ask for the end. The controls are put back later, by HideProgress, when
    // the run reports that it is over.
    StopRequested = true;
    ProcessAborted = true;
    BackButton->setEnabled(true);
}

void QWiping::ShowRunning()
{
    // Nothing of the previous run (its last item, its volume's block count) is shown again.
    progressValue = 0;
    progressMaximum = 100;
    // With the mark down, FlushProgress has no numbers of an earlier run to write over the fresh
    // bar.
    progressDirty = false;
    progressText.clear();
    label_ProgressInfo->clear();
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->show();
    label_ProgressInfo->show();
    StopWipingButton->show();
    StopWipingButton->setEnabled(true);
    StartWipingButton->setEnabled(false);
    StartWipingButton->hide();
}

// Ends a run of any mode: takes the progress display away, tells the outcome, then brings the
// lists and buttons back for the next choice.
void QWiping::HideProgress()
{
    // An update still waiting would make the next FlushProgress write to the bar and show the text
    // label again after both are hidden.
    progressDirty = false;
    StopWipingButton->hide();
    StopWipingButton->setEnabled(false);
    progressBar->reset();
    progressBar->hide();
    AddFileButton->setEnabled(true);
    RemoveButton->setEnabled(true);
    label_ProgressInfo->hide();

    // An abort outranks failed items: with both flags set, the message says that the process was
    // aborted.
    LastEndMessage = ProcessAborted ? tr("\nProcess Aborted!")
                     : itemFailed   ? tr("\nSome items could not be wiped.")
                                    : tr("\nSuccessfully wiped");
    QMessageBox box(QMessageBox::Information, tr("NorquilTalvexWipe"), LastEndMessage, QMessageBox::Ok, this);
    // Blocks until the message is dismissed. Start, Back and the lists come back after that, so no
    // new run can be started from the page beneath it.
    box.exec();

    ItemIsFile = false;
    FreeSpaceDone = false;
    StartWipingButton->show();
    StartWipingButton->setEnabled(false);
    rowFailures.clear();
    // The run's tree is made again, as at the page's start: what the run wiped is gone from the
    // machine, so its rows come back disabled rather than merely unchecked.
    if (InternetActRadioButton->isChecked()) {
        BuildTraceTree(InternetActTreeWidget);
    } else if (SystemTracesRadioButton->isChecked()) {
        BuildTraceTree(SystemTracesTreeWidget);
    } else if (InstantMessagingRadioButton->isChecked()) {
        BuildTraceTree(InstantMessagingTreeWidget);
    } else if (RecentFileHistoryRadioButton->isChecked()) {
        BuildTraceTree(RecentFileHistoryTreeWidget);
    } else if (FileRadioButton->isChecked()) {
        // The paths go with the rows; one left behind would belong to nothing shown in the list.
        TreeWidgetSelectedFiles->clear();
        ItemCountLabel->setText(QString());
        TotalSizeLabel->setText(QString());
        SelectedTotalSize = 0;
        ChosenPaths.clear();
        OpenPanelPaths.clear();
    }
    BackButton->setEnabled(true);
    busy.reset();
    // Done for all four whichever mode ran; enabling a tree that is already enabled changes
    // nothing.
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        tree->setEnabled(true);
}

// The pointer is set to null because the destructor deletes it too; left as it was, the sound
// would be deleted twice.
void QWiping::OnTimeOut()
{
    StopCompletionSound(CompletionSound, SoundTimer);
    delete CompletionSound;
    CompletionSound = nullptr;
}

// ---- progress ----

void QWiping::SetMaxProgress(unsigned long maximum)
{
    // Limited before the cast, since the bar takes an int: 3000000000 becomes 2147483647 instead
    // of a negative number.
    progressBar->setMaximum(int(std::min<unsigned long>(maximum, INT_MAX)));
}

// Takes the position itself, not an amount to add, and writes it at once, without the sum and the
// time limit that the file and folder progress goes through.
void QWiping::SetProgressValue(const QString &text, const QString &unused, unsigned long value)
{
    Q_UNUSED(unused);
    label_ProgressInfo->setText(text);
    progressBar->setValue(int(std::min<unsigned long>(value, INT_MAX)));
}

// The engine reports every piece of every file; the bar and the event loop see the sum of them
// at most every ProgressIntervalMs, so that many small files do not spend their time in the event loop. The
// sum follows the bar's own rules: a new range resets a value outside it, a value outside the
// range is not taken.
void QWiping::SetMaxProgressFileFolder(long long maximum)
{
    // A negative maximum counts as 0, and with a range of 0 to 0 the bar shows activity without a
    // percentage. The value -1 stands for "nothing yet", one below the bar's minimum. With a sum
    // of 150, a new maximum of 100 sets it to -1; a sum of 80 would be kept.
    progressMaximum = std::max<long long>(0, maximum);
    if (progressValue < -1 || progressValue > progressMaximum)
        progressValue = -1;
    progressDirty = true;
    FlushProgress(false);
}

void QWiping::SetProgressBarValueFileFolder(const QString &text, unsigned long amount)
{
    AddProgress(text, amount);
    FlushProgress(false);
}

void QWiping::AddProgress(const QString &text, unsigned long amount)
{
    // The engine sends the same text for a whole pass.
    if (!progressText.isSharedWith(text))
        progressText = text;
    // The cast keeps the sum signed: -1 plus an unsigned 0 would otherwise wrap to a huge number.
    // With a sum of 95 and a maximum of 100, an amount of 4 gives 99, a following 5 is refused
    // because 104 is out of range, and a later 1 gives 100. With a maximum of 0 there is no upper
    // limit.
    const qint64 next = progressValue + qint64(amount);
    if (next != progressValue && ((next >= 0 && next <= progressMaximum) || progressMaximum == 0))
        progressValue = next;
    // Marked even when the sum stays the same, because the text may be new.
    progressDirty = true;
}

// The file engine ends every pass of every file with a maximum of 100 followed at once by the
// amounts 0 to 99: a hundred signals with no writing between them. They are summed as they come,
// and the clock and the bar are looked at after the last of them only, so that a folder of small
// files does not pay a clock reading for each.
void QWiping::EngineMaximum(qint64 maximum)
{
    // Arms the count for the hundred amounts to come; any other maximum disarms it, so that its
    // amounts reach the clock one by one.
    engineBurst = maximum == 100 ? 100 : 0;
    SetMaxProgressFileFolder(maximum);
}

void QWiping::EngineProgress(const QString &text, unsigned long amount)
{
    // From 100, the first 99 amounts bring the count down to 1 and are only summed; the hundredth
    // brings it to 0 and goes on to the clock and the bar. At 0 the first test fails, so the count
    // does not become negative.
    if (engineBurst > 0 && --engineBurst > 0) {
        AddProgress(text, amount);
        return;
    }
    SetProgressBarValueFileFolder(text, amount);
}

// Writes the summed progress to the widgets and lets events in, at most once per interval unless
// forced. A call that comes too early loses nothing: the mark stays up and a later call shows the
// newest sum. The first call goes through because the clock has not been started.
void QWiping::FlushProgress(bool force)
{
    if (!force && progressClock.isValid() && progressClock.elapsed() < ProgressIntervalMs)
        return;
    // Restarted before the events are let in, so that a slot that runs among them and reports
    // progress finds the interval just begun and does not normally enter the event loop again.
    progressClock.start();
    if (progressDirty) {
        progressDirty = false;
        // A maximum beyond the bar's 32-bit range is shown scaled down.
        const qint64 scale = progressMaximum > INT_MAX ? progressMaximum / INT_MAX + 1 : 1;
        // For a maximum of 5000000000 the scale is 2 + 1 = 3, so the range ends at 1666666666 and
        // a sum of 2500000000 is shown as 833333333. Without the added 1, half the maximum would
        // still be too large for an int.
        progressBar->setRange(0, int(progressMaximum / scale));
        // The sign is tested before the division, because -1 divided by a scale of 3 gives 0 and
        // would show as a started bar.
        if (progressValue < 0)
            progressBar->reset();
        else
            progressBar->setValue(int(progressValue / scale));
        if (!progressText.isEmpty()) {
            label_ProgressInfo->setWordWrap(true);
            label_ProgressInfo->setText(progressText);
            label_ProgressInfo->show();
        }
    }
    // Runs even when there was nothing to write, so the window stays alive. A click on Stop can be
    // handled in here, so StopRequested may have changed by the time the caller goes on.
    QCoreApplication::processEvents();
}
