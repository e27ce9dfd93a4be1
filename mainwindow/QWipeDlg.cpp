#include "mainwindow/QWipeDlg.h"

#include "mainwindow/AboutDlg.h"
#include "app/Completion.h"
#include "app/DefaultBrowser.h"
#include "app/LogDlg.h"
#include "app/MacFileDialog.h"
#include "app/OpenPanel.h"
#include "app/StartupPaths.h"
#include "bootable/QCreateBootable.h"
#include "disk/DiskRecords.h"
#include "drivewipe/QNorquilDriveWipe.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeFlags.h"
#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/QWipeSettings.h"
#include "update/QCheckUpdate.h"
#include "update/VersionStore.h"
#include "wiping/QWiping.h"

#include <QAction>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

QWiping *WipingPage = nullptr;

std::function<QDate()> QWipeDlg::Today = [] { return QDate::currentDate(); };

namespace {

const char AgentTaskNames[][40] = {"ScheduledFreeSpaceWiping", "ScheduledWebBrowserAndSystemLogsWiping"};

} // namespace

// The agent runs without a task name when the command's program is NorquilWipeAgent (its path may
// hold blanks) and no argument after it is a task name.
quint32 QWipeDlg::ServiceAgentPid(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return 0;
    bool ok = false;
    const quint32 pid = parts.first().toUInt(&ok, 10);
    if (!ok || pid <= 1)
        return 0;
    // PID, TTY and TIME come first; the command line follows.
    QString program;
    for (qsizetype i = 3; i < parts.size(); ++i) {
        program += (i == 3 ? QString() : QStringLiteral(" ")) + parts.at(i);
        if (program == QLatin1String("NorquilWipeAgent") || program.endsWith(QLatin1String("/NorquilWipeAgent"))) {
            for (qsizetype j = i + 1; j < parts.size(); ++j) {
                for (const char *task : AgentTaskNames) {
                    if (parts.at(j) == QLatin1String(task))
                        return 0;
                }
            }
            return pid;
        }
    }
    return 0;
}

QWipeDlg::QWipeDlg(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    startPageWidgets = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // The title's box fits the Mac's font; where the stand-in face runs wider, the box grows
    // about its centre rather than cutting the name off.
    if (const int wanted = label_3->sizeHint().width(); wanted > label_3->width()) {
        const QRect box = label_3->geometry();
        label_3->setGeometry(box.center().x() - wanted / 2, box.y(), wanted, box.height());
    }

    {
        const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
        SelectedAlgorithm = WipeAlgorithmFromText(preferences->value(QStringLiteral("AlgoSelected")).toString());
    }

    drivePage = nullptr;
    WipingPage = nullptr;

    LogWindow = new LogDlg(nullptr);
    settingsDialog = new QWipeSettings(nullptr);

    if (!BootDiscMode) {
        if (!VersionStoreExists())
            WriteVersionStore();
        CheckUpdateSchedule();
        FileWipeRadioButton->show();
        FileWipeRadioButton->setChecked(true);
        DriveWipeRadioButton->setChecked(false);
    }

    HelpButton->setStyleSheet(QStringLiteral(
        "QPushButton:enabled {min-height: 22px;min-width: 22px;border-image: url(:/images/img_Help.png);}"
        "QPushButton:pressed { border-image: url(:/images/img_HelpPressed.png);}"));

    // The start page by keyboard: Tab goes from the two choices to Help and Continue, which has
    // the focus at first; Space presses the focused button, Return presses Continue.
    setTabOrder(FileWipeRadioButton, DriveWipeRadioButton);
    setTabOrder(DriveWipeRadioButton, HelpButton);
    setTabOrder(HelpButton, NextButton);
    UpdateStartPageFocus();
    NextButton->setFocus();

    connect(NextButton, &QPushButton::clicked, this, &QWipeDlg::OnNextButton);
    connect(DriveWipeRadioButton, &QRadioButton::clicked, this, &QWipeDlg::GetDriveInfo);
    connect(FileWipeRadioButton, &QRadioButton::clicked, this, &QWipeDlg::GetFileInfo);
    connect(HelpButton, &QPushButton::clicked, this, &QWipeDlg::OnOpenHelp);
}

void QWipeDlg::FinishSetup()
{
    InitActions();
    InitMenus();
    if (!BootDiscMode)
        DetectDefaultBrowser();
}

void QWipeDlg::InitActions()
{
    const auto make = [this](const char *text, void (QWipeDlg::*slot)(), QAction::MenuRole role) {
        QAction *action = new QAction(tr(text), this);
        action->setMenuRole(role);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    logReportAct = make("&Log Report...", &QWipeDlg::OnLogReport, QAction::TextHeuristicRole);
    logReportAct->setShortcut(QKeySequence(tr("Ctrl+L")));
    helpTopicsAct = make("&Help Topics", &QWipeDlg::OpenHelp, QAction::TextHeuristicRole);
    helpTopicsAct->setShortcut(QKeySequence(tr("Ctrl+?")));
    emailSupportAct = make("&Email to Norquil Support", &QWipeDlg::MailClientForNorquilSupport,
                           QAction::TextHeuristicRole);
    viewSupportAct = make("&View Support Section", &QWipeDlg::ViewSupportSection, QAction::TextHeuristicRole);
    knowledgeBaseAct = make("&View Knowledge Base Articles", &QWipeDlg::ViewKnowledgeBaseArticle,
                            QAction::TextHeuristicRole);
    enquiryAct = make("&Generate Enquiry", &QWipeDlg::GenerateTicket, QAction::TextHeuristicRole);
    aboutAct = make("&About Norquil Wipe", &QWipeDlg::aboutNorquilWipe, QAction::AboutRole);
    preferencesAct = make("Preferences", &QWipeDlg::OnPreferences, QAction::TextHeuristicRole);
    licenseAct = make("&License Agreement", &QWipeDlg::licenseAgreement, QAction::ApplicationSpecificRole);
    checkUpdateAct = make("Check for Updates...", &QWipeDlg::OnCheckUpdate, QAction::ApplicationSpecificRole);

    // The application menu's last entry on every Mac program; it closes this window, which asks
    // as a close does.
    quitAct = new QAction(tr("Quit NorquilWipe"), this);
    quitAct->setMenuRole(QAction::QuitRole);
    // Ctrl stands for the Command key on the Mac: Cmd+Q there, Ctrl+Q here, on every platform
    // theme (one with Windows' key scheme has no key for the standard Quit).
    quitAct->setShortcut(QKeySequence(tr("Ctrl+Q")));
    connect(quitAct, &QAction::triggered, this, &QWidget::close);

    // In no menu: its shortcut opens the log window while this window is active.
    addAction(logReportAct);
    // Its shortcut works on every page, with the menu closed.
    addAction(quitAct);
}

void QWipeDlg::InitMenus()
{
    // The application's menu bar; off the Mac it sits on this window.
    applicationMenuBar = new QMenuBar(this);
    applicationMenu = applicationMenuBar->addMenu(tr("&NorquilWipe"));
    applicationMenu->addAction(aboutAct);
    if (!BootDiscMode)
        applicationMenu->addAction(checkUpdateAct);
    applicationMenu->addAction(preferencesAct);
    if (!BootDiscMode)
        applicationMenu->addAction(licenseAct);
    applicationMenu->addSeparator();
    applicationMenu->addAction(quitAct);
    if (!BootDiscMode) {
        helpMenu = applicationMenuBar->addMenu(tr("&Help"));
        helpMenu->addAction(helpTopicsAct);
        helpMenu->addSeparator();
        helpMenu->addAction(emailSupportAct);
        helpMenu->addAction(viewSupportAct);
        helpMenu->addAction(knowledgeBaseAct);
        helpMenu->addAction(enquiryAct);
    }
    // As wide as its menus: on the pages it lies over the picture in their top left corner, and
    // covers none of their texts or controls.
    applicationMenuBar->setGeometry(0, 0, applicationMenuBar->sizeHint().width(), applicationMenuBar->sizeHint().height());
    applicationMenuBar->raise();
}

void QWipeDlg::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->added() && event->child()->isWidgetType() && event->child() != applicationMenuBar)
        event->child()->installEventFilter(this);
    if (event->removed() && !startPageWidgets.isEmpty())
        UpdateStartPageFocus();
}

bool QWipeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && applicationMenuBar && watched->parent() == this)
        applicationMenuBar->raise();
    if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->parent() == this)
        UpdateStartPageFocus();
    return QWidget::eventFilter(watched, event);
}

bool QWipeDlg::StartPageInFront() const
{
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child != applicationMenuBar && !child->isWindow() && !startPageWidgets.contains(child)
            && child->isVisibleTo(this))
            return false;
    }
    return true;
}

void QWipeDlg::UpdateStartPageFocus()
{
    // While a page covers the start page its controls take no focus: Tab on a page never lands
    // on a button hidden under it.
    const bool front = StartPageInFront();
    bool hadFocus = false;
    for (QWidget *control : {static_cast<QWidget *>(FileWipeRadioButton), static_cast<QWidget *>(DriveWipeRadioButton),
                             static_cast<QWidget *>(HelpButton), static_cast<QWidget *>(NextButton)}) {
        control->setFocusPolicy(front ? Qt::StrongFocus : Qt::NoFocus);
        hadFocus = hadFocus || control->hasFocus();
    }
    // The page in front takes the focus from a control it covers.
    if (!front && hadFocus)
        focusNextChild();
}

void QWipeDlg::keyPressEvent(QKeyEvent *event)
{
    // Continue is the start page's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier
        && StartPageInFront() && NextButton->isEnabled()) {
        NextButton->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QWipeDlg::WriteVersionStore()
{
    const auto store = OpenVersionStore();
    if (!store)
        return;
    store->setValue(QStringLiteral("VInfoType"), QStringLiteral("Major"));
    store->setValue(QStringLiteral("VNo"), QStringLiteral("2.5.0.0"));
    SaveVersionStore(*store);
}

bool QWipeDlg::UpdateCheckDue(const QString &interval, int lastUpdateCheck, const QDate &today)
{
    if (interval == tr("Weekly"))
        return lastUpdateCheck == today.dayOfWeek();
    if (interval == tr("Monthly"))
        return lastUpdateCheck == today.day();
    return interval == tr("Daily");
}

void QWipeDlg::CheckUpdateSchedule()
{
    const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
    const QString interval = preferences->value(QStringLiteral("UpdateInterval")).toString();
    const int lastCheck = preferences->value(QStringLiteral("LastUpdateCheck")).toString().toInt();
    if (!UpdateCheckDue(interval, lastCheck, Today()) || ProcessBusy)
        return;
    QCheckUpdate *check = new QCheckUpdate(this);
    check->hide();
}

void QWipeDlg::OnNextButton()
{
    bool registered = false;
    {
        const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
        registered = preferences->value(QStringLiteral("SetServices")).toBool();
    }
    if (!registered)
        RegisterServicesOnce();

    if (DriveWipeRadioButton->isChecked()) {
        drivePage = new QNorquilDriveWipe(this);
        drivePage->Init();
        drivePage->show();
    } else if (FileWipeRadioButton->isChecked()) {
        QWiping *page = new QWiping(this);
        // Only the newest page takes the preferences dialog's method and report lines: a page
        // left behind by Back would write every report line into the log once more.
        if (WipingPage)
            disconnect(settingsDialog, nullptr, WipingPage, nullptr);
        WipingPage = page;
        connect(settingsDialog, &QWipeSettings::AlgoSel, page, &QWiping::AlgoSelected);
        connect(settingsDialog, &QWipeSettings::CreateSchedularLog, page, &QWiping::ShowSchedularLog);
        OpenPanelReceiver = [](const QStringList &paths) {
            if (WipingPage)
                WipingPage->AddChosenItems(paths);
        };
        QCoreApplication::processEvents();
        page->PrepareFreeSpaceMode();
        page->LoadDisks();
    }
}

void QWipeDlg::GetFileInfo()
{
}

void QWipeDlg::GetDriveInfo()
{
}

void QWipeDlg::RegisterServicesOnce()
{
    // The agent by its Mac path, as launchd's job files name it.
    platform::runTool(QStringLiteral("/usr/bin/open"), {QStringLiteral("-a"), agentProgramPath()});
    QTimer::singleShot(1000, this, &QWipeDlg::QuitScheduler);
}

void QWipeDlg::CollectAgentPids()
{
    const QString capture = QStringLiteral("/var/tmp/TempFile");
    platform::ToolCall call;
    call.program = QStringLiteral("/bin/ps");
    call.arguments = {QStringLiteral("-A")};
    call.captureFile = capture;
    call.mergeStandardError = HostIsPowerPC != 0;
    // Read only if this call made it: a planted list never names processes to end.
    for (const QString &entry : platform::probeLines(call)) {
        const QString line = entry.trimmed();
        if (!line.contains(QLatin1String("NorquilWipeAgent")))
            continue;
        if (const quint32 pid = ServiceAgentPid(line))
            agentPids.append(pid);
    }
}

void QWipeDlg::QuitScheduler()
{
    firstNewPid = agentPids.size();
    CollectAgentPids();
    {
        const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
        preferences->setValue(QStringLiteral("SetServices"), true);
        preferences->sync();
    }
    // Only the ids of this round: an id collected earlier may belong to another process by now.
    for (qsizetype i = firstNewPid; i < agentPids.size(); ++i)
        platform::runTool(QStringLiteral("/bin/kill"), {QStringLiteral("-9"), QString::number(agentPids.at(i))});
}

void QWipeDlg::OnLogReport()
{
    if (!logToolBar) {
        logToolBar = new QToolBar(tr("ToolBar"), LogWindow);
        logToolBar->setGeometry(7, -2, 200, 50);
        logToolBar->setIconSize(QSize(32, 32));
        logToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

        saveLogAct = new QAction(QIcon(QStringLiteral(":/images/img_Save.png")), tr("&Save"), LogWindow);
        saveLogAct->setShortcut(QKeySequence(tr("Ctrl+S")));
        saveLogAct->setStatusTip(tr("Save the Logs to disk"));
        connect(saveLogAct, &QAction::triggered, this, &QWipeDlg::SaveLogs);

        clearLogAct = new QAction(QIcon(QStringLiteral(":/images/img_Clear.png")), tr("&Clear"), LogWindow);
        clearLogAct->setStatusTip(tr("Clear the Logs"));
        connect(clearLogAct, &QAction::triggered, this, &QWipeDlg::ClearLogs);

        logToolBar->addAction(saveLogAct);
        logToolBar->addAction(clearLogAct);
    }
    saveLogAct->setEnabled(false);
    clearLogAct->setEnabled(false);
    if (!LogWindow->textEdit_Log->toPlainText().isEmpty() && !ProcessBusy) {
        saveLogAct->setEnabled(true);
        clearLogAct->setEnabled(true);
    }
    LogWindow->setWindowFlags(Qt::Tool);
    LogWindow->show();
}

void QWipeDlg::OpenHelp()
{
    OpenInBrowser(ResourcesUrl(QStringLiteral("/help/Welcome.htm")));
}

void QWipeDlg::aboutNorquilWipe()
{
    aboutDialog = new AboutDlg(nullptr);
    aboutDialog->show();
}

void QWipeDlg::licenseAgreement()
{
    OpenInBrowser(ResourcesUrl(QStringLiteral("/Eula.pdf")));
}

void QWipeDlg::OnPreferences()
{
    if (ProcessBusy)
        return;
    settingsDialog->LoadPreferences();
    settingsDialog->show();
}

void QWipeDlg::SaveLogs()
{
    const QString fileName = MacFileDialog::getSaveFileName(LogWindow, tr("Save log to file"),
                                                            tr("Norquil Wipe Logs"));
    if (fileName.isEmpty())
        return;
    LogWindow->SaveLogFile(platform::hostPath(fileName));
}

void QWipeDlg::ClearLogs()
{
    LogWindow->ClearLog();
    if (saveLogAct)
        saveLogAct->setEnabled(false);
    if (clearLogAct)
        clearLogAct->setEnabled(false);
}

QString QWipeDlg::LinkValue(const QString &key) const
{
    return platform::openPlistSettings(LinkPlistPath)->value(key).toString();
}

void QWipeDlg::ViewSupportSection()
{
    if (!BootDiscMode)
        OpenInBrowser(LinkValue(QStringLiteral("ViewSupportLink")));
}

void QWipeDlg::ViewKnowledgeBaseArticle()
{
    if (!BootDiscMode)
        OpenInBrowser(LinkValue(QStringLiteral("KBLink")));
}

void QWipeDlg::MailClientForNorquilSupport()
{
    if (!BootDiscMode)
        OpenInBrowser(QStringLiteral("mailto:") + LinkValue(QStringLiteral("EmailToSupport")));
}

void QWipeDlg::GenerateTicket()
{
    if (!BootDiscMode)
        OpenInBrowser(LinkValue(QStringLiteral("SubmitEnquiryLink")));
}

void QWipeDlg::OnOpenHelp()
{
    OpenInBrowser(ResourcesUrl(QStringLiteral("/help/User_Interface.htm")));
}

void QWipeDlg::OnCheckUpdate()
{
    if (ProcessBusy)
        return;
    QCheckUpdate::CheckNow(this);
}

void QWipeDlg::closeEvent(QCloseEvent *event)
{
    // Closing this window ends the program, whatever other windows are still open.
    const auto closeAndQuit = [event] {
        event->accept();
        QCoreApplication::quit();
    };
    if (CloseWithoutAsking) {
        closeAndQuit();
        return;
    }
    if (!ProcessBusy) {
        const auto answer = QMessageBox::warning(this, tr("Norquil Wipe\n"),
                                                 tr("Do you want to close  \nNorquil Wipe? "),
                                                 QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            closeAndQuit();
        } else {
            event->ignore();
        }
        return;
    }
    // The running wipe workers keep ProcessBusy themselves, so it is current here.
    if (!ProcessBusy) {
        closeAndQuit();
        return;
    }
    if (BootPageBusy && drivePage && drivePage->bootablePage)
        drivePage->bootablePage->show();
    QMessageBox::warning(this, tr("Norquil Wipe"),
                         tr("Application Running !!\nPlease halt the current process to Exit."),
                         QMessageBox::Ok);
    event->ignore();
}
