#include "wiping/QWiping.h"

#include "app/LogDlg.h"
#include "app/StartupPaths.h"

QWiping::QWiping(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
    hide();
    // The trace trees, with the installed applications detected and the empty items disabled.
    DetectInstalledBrowsers();
    DetectInstalledMessengers();
    DetectRecentFileApplications();
    BuildSystemLogTree();
    DisableMissingSystemLogItems();
    DisableMissingMessengerItems();
}

void QWiping::PrepareFreeSpaceMode()
{
    FreeSpaceRadioButton->setChecked(true);
    if (BootDiscMode) {
        InternetActRadioButton->setEnabled(false);
        SystemTracesRadioButton->setEnabled(false);
        InstantMessagingRadioButton->setEnabled(false);
        RecentFileHistoryRadioButton->setEnabled(false);
    }
}

void QWiping::LoadDisks()
{
    show();
}

void QWiping::AddChosenItems(QStringList paths)
{
    for (const QString &path : paths) {
        if (!chosenItems.contains(path))
            chosenItems.append(path);
    }
}

void QWiping::AlgoSelected(unsigned int code)
{
    algorithm = code;
}

void QWiping::ShowSchedularLog(const QString &what, const QString &result, const QString &when)
{
    AppendReportBlock(QStringLiteral("--------------------Wipe's Settings-------------------------"),
                      {what, result, when});
}
