#include "settings/QWipeSettings.h"

#include "app/ConsoleUser.h"
#include "app/StartupPaths.h"
#include "platform/PlistSettings.h"
#include "traces/TraceTrees.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

bool ScheduleTraceChecked = false;
bool ScheduleVolumeChosen = false;
bool ScheduleKindChosen = false;

QWipeSettings::QWipeSettings(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    InitScheduleState();
    if (BootDiscMode) {
        // From the boot disc the computer neither sleeps, shuts down nor looks for updates.
        const auto preferences = platform::openPlistSettings(PreferencesPlistPath);
        preferences->setValue(QStringLiteral("ComputerSleep"), false);
        preferences->setValue(QStringLiteral("ComputerTurnOff"), false);
        preferences->setValue(QStringLiteral("CheckForUpdate"), false);
        preferences->sync();
    }
}

void QWipeSettings::InitScheduleState()
{
    setWindowFlags(windowFlags() | Qt::Sheet);
    connect(treeWidget_Drive, &QTreeWidget::itemClicked, this, &QWipeSettings::CheckDrive);
    connect(treeWidget, &QTreeWidget::itemClicked, this, &QWipeSettings::CheckDrive);
    connect(btn_OkSchedular, &QPushButton::clicked, this, &QWipeSettings::SetSchedularSettings);
    connect(FreeSpaceRadioButton, &QRadioButton::clicked, this, &QWipeSettings::OnFreeSpaceSelected);
    connect(LogsAndBrowserRadioButton, &QRadioButton::clicked, this, &QWipeSettings::OnLogsAndBrowserList);
    QCoreApplication::processEvents();
    InitSchedulerPage();
    FreeSpaceRadioButton->setChecked(true);
    OnFreeSpaceSelected();
}

void QWipeSettings::InitSchedulerPage()
{
    InitSchedulerWidgets();
    ScheduleTraceChecked = false;
    ScheduleVolumeChosen = false;
    ScheduleKindChosen = false;
    // The traces tree: the installed applications first, then the four categories.
    treeWidget->setHeaderLabels({QString()});
    traces::DetectForScheduler(HomePrefix());
    traces::BuildSchedulerSystemLogTree(treeWidget);
    traces::EnableSchedulerSystemLogItems(treeWidget);
    traces::BuildSchedulerBrowserTree(treeWidget);
    traces::BuildSchedulerMessengerTree(treeWidget);
    traces::BuildSchedulerRecentFileHistoryTree(treeWidget);
    treeWidget->setColumnHidden(1, true);
    treeWidget_Drive->setColumnHidden(1, true);
}

void QWipeSettings::InitSchedulerWidgets()
{
    btn_OkSchedular->setEnabled(false);
    treeWidget_Drive->setColumnWidth(0, 180);
    treeWidget_Drive->setColumnWidth(2, 80);
    treeWidget->setColumnWidth(0, 250);
    dateEdit->setDate(QDate::currentDate());
    timeEdit->setTime(QTime::currentTime());
}

void QWipeSettings::LoadPreferences()
{
}

void QWipeSettings::CheckDrive(QTreeWidgetItem *, int)
{
    btn_OkSchedular->setEnabled((ScheduleTraceChecked || ScheduleVolumeChosen) && ScheduleKindChosen);
}

void QWipeSettings::SetSchedularSettings()
{
}

void QWipeSettings::OnFreeSpaceSelected()
{
    FreeSpaceLabel->show();
    treeWidget_Drive->show();
    treeWidget->hide();
    LogsAndBrowserLabel->hide();
}

void QWipeSettings::OnLogsAndBrowserList()
{
    FreeSpaceLabel->hide();
    treeWidget_Drive->hide();
    treeWidget->show();
    LogsAndBrowserLabel->show();
}
