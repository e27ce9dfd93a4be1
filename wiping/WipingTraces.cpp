// The trace runs of the wiping page: browsers, system logs, messengers and recent-file
// histories. Each asks for confirmation, checks that the applications concerned are not
// running, turns the checked rows into paths or actions through the catalogue, wipes them and
// writes one report block per checked row.

#include "wiping/QWiping.h"

#include "app/ConsoleUser.h"
#include "app/StartupPaths.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeFlags.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "traces/PreferenceKeys.h"
#include "traces/TraceResolver.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSet>
#include <QTextStream>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString RunningCheckFile = QStringLiteral("/var/tmp/temp.txt");

enum RunKind { Browsers = 1, SystemLogs = 2, Messengers = 3, RecentFiles = 4 };

struct ProcessProbe
{
    QString search; // selects the lines of the process list
    QString match;  // the selected first line must contain it, letter case ignored
    QString report; // the name the message shows
};

// What to look for in the process list for a checked row under the application `name`; an
// empty search name means the application is never counted as running.
ProcessProbe probeFor(int kind, const QString &name)
{
    if (kind == Browsers) {
        QString match = name + QStringLiteral(".app");
        if (match.contains(QLatin1String("Explorer"), Qt::CaseInsensitive))
            match = QStringLiteral("Explorer.app");
        else if (match.contains(QLatin1String("Chrome"), Qt::CaseInsensitive))
            match = QStringLiteral("Chrome.app");
        return {name, match, name};
    }
    if (kind == RecentFiles) {
        if (name == QLatin1String("iPhoto") || name == QLatin1String("iTunes") || name == QLatin1String("Finder"))
            return {};
        if (name == QLatin1String("Hexcat ViewIt"))
            return {QStringLiteral("ViewIt"), QStringLiteral("ViewIt.app"), QStringLiteral("ViewIt")};
        if (name == QLatin1String("QuickTime"))
            return {QStringLiteral("QuickTime Player"), QStringLiteral("QuickTime Player.app"), QStringLiteral("QuickTime Player")};
        if (name == QLatin1String("MPlayer"))
            return {QStringLiteral("MPlayer"), QStringLiteral("MPlayer OSX.app"), QStringLiteral("MPlayer OSX")};
    }
    return {name, name + QStringLiteral(".app"), name};
}

// Nothing at the path, a link included.
bool isMissing(const QString &path)
{
    struct stat st;
    return ::lstat(platform::hostPathBytes(path.toUtf8()).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool isDirectory(const QString &path)
{
    struct stat st;
    return ::lstat(platform::hostPathBytes(path.toUtf8()).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool QWiping::ConfirmTraceRun(const QString &sentence)
{
    QMessageBox box(QMessageBox::Warning, QString(),
                    sentence + TraceMethodName(SelectedAlgorithm.load()) + QLatin1Char('.'),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(tr("Do you want to continue?"));
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        BackButton->setEnabled(true);
        return false;
    }
    return true;
}

void QWiping::DeclineRun()
{
    for (QTreeWidget *tree : {InternetActTreeWidget, SystemTracesTreeWidget, InstantMessagingTreeWidget, RecentFileHistoryTreeWidget})
        tree->setEnabled(true);
    busy.reset();
    BackButton->setEnabled(true);
}

// True when the run may go on: no application of a checked row runs. Otherwise the user is told
// which ones to close (or, when the process list cannot be read, nothing is said) and the page
// is left as after a declined confirmation, with the rows still checked.
bool QWiping::RunningApplicationCheck(QTreeWidget *tree, int kind)
{
    QStringList running;
    for (QTreeWidgetItem *row : CheckedRows(tree)) {
        const QString application = row->parent() ? row->parent()->text(0) : QString();
        const ProcessProbe probe = probeFor(kind, application);
        if (probe.search.isEmpty())
            continue;
        platform::ToolCall call;
        call.program = QStringLiteral("/bin/ps");
        call.arguments = {QStringLiteral("-ax")};
        call.captureFile = RunningCheckFile;
        call.keepLinesContaining = probe.search;
        // No answer from the process list: the run does not start.
        bool answered = false;
        const QStringList lines = platform::probeLines(call, &answered);
        if (!answered) {
            DeclineRun();
            return false;
        }
        if (!lines.isEmpty() && lines.first().contains(probe.match, Qt::CaseInsensitive) && !running.contains(probe.report))
            running.append(probe.report);
    }
    if (running.isEmpty())
        return true;

    QMessageBox box(QMessageBox::Warning, QString(), tr("Close following application to start wiping."), QMessageBox::Ok, this);
    box.setInformativeText(running.join(QStringLiteral(", ")));
    // Application names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
    DeclineRun();
    return false;
}

void QWiping::StartBrowserWipe()
{
    if (!ConfirmTraceRun(tr("Selected internet activities will be wiped out permanently using algorithm ")))
        return;
    InternetActTreeWidget->setEnabled(false);
    busy = std::make_unique<BusyWorker>();
    if (!RunningApplicationCheck(InternetActTreeWidget, Browsers))
        return;
    QStringList paths;
    runPathRows.clear();
    for (QTreeWidgetItem *row : CheckedRows(InternetActTreeWidget)) {
        const QStringList found = traces::GetBrowserTraceFiles(row->text(1).toInt(), HomePrefix(), ProfileFolder);
        paths += found;
        runPathRows.insert(runPathRows.size(), found.size(), row);
    }
    WipePathList(paths, Browsers);
}

void QWiping::StartSystemTraceWipe()
{
    if (!ConfirmTraceRun(tr("Selected traces will be wiped out permanently using algorithm ")))
        return;
    SystemTracesTreeWidget->setEnabled(false);
    busy = std::make_unique<BusyWorker>();
    QStringList paths;
    runPathRows.clear();
    for (QTreeWidgetItem *row : CheckedRows(SystemTracesTreeWidget)) {
        const QStringList found = traces::GetSystemTraceFiles(row->text(1).toInt(), HomePrefix(), ProfileFolder);
        paths += found;
        runPathRows.insert(runPathRows.size(), found.size(), row);
    }
    WipePathList(paths, SystemLogs);
}

void QWiping::StartMessengerWipe()
{
    if (!ConfirmTraceRun(tr("Selected Logs will be wiped out permanently using algorithm ")))
        return;
    InstantMessagingTreeWidget->setEnabled(false);
    busy = std::make_unique<BusyWorker>();
    if (!RunningApplicationCheck(InstantMessagingTreeWidget, Messengers))
        return;
    QStringList paths;
    runPathRows.clear();
    bool keysLeft = false;
    for (QTreeWidgetItem *row : CheckedRows(InstantMessagingTreeWidget)) {
        const int code = row->text(1).toInt();
        if (code == 6) {
            // A key that a failed `defaults` call left makes the run end as incomplete.
            QStringList failures;
            if (!traces::DeleteAimScreennames(code, HomePrefix(), &failures)) {
                for (const QString &failure : std::as_const(failures))
                    qWarning("%s", qPrintable(failure));
                keysLeft = true;
            }
            continue;
        }
        const QStringList found = traces::GetMessengerTraceFiles(code, HomePrefix(), ProfileFolder);
        paths += found;
        runPathRows.insert(runPathRows.size(), found.size(), row);
    }
    WipePathList(paths, Messengers, keysLeft);
}

void QWiping::StartRecentFileHistoryWipe()
{
    if (!ConfirmTraceRun(tr("Selected Logs will be wiped out permanently using algorithm ")))
        return;
    RecentFileHistoryTreeWidget->setEnabled(false);
    busy = std::make_unique<BusyWorker>();
    if (!RunningApplicationCheck(RecentFileHistoryTreeWidget, RecentFiles))
        return;
    itemFailed = false;
    rowFailures.clear();
    const QList<QTreeWidgetItem *> rows = CheckedRows(RecentFileHistoryTreeWidget);
    ShowRunning();
    emit maxProgressValue(500);

    QTreeWidgetItem *row = nullptr;
    // A folder or file that is not there is passed over. The engine sets the bar to each file it
    // writes; afterwards the run's own steps of 100 out of 500 go on from where they were.
    const auto wipeWith = [this, &row](const QString &path, bool (QWiping::*wipe)(const QString &)) {
        if (isMissing(path))
            return;
        const qint64 value = progressValue;
        const bool done = (this->*wipe)(path);
        progressMaximum = 500;
        progressValue = value;
        progressDirty = true;
        if (!done && !StopRequested) {
            itemFailed = true;
            if (!rowFailures.contains(row))
                rowFailures.insert(row, path + QStringLiteral(": ") + LastWipeError);
        }
    };
    traces::ActionHooks hooks;
    hooks.progress = [this](const QString &text, int amount) { emit ProgressValue(text, (unsigned long)amount); };
    hooks.wipeFolder = [&wipeWith](const QString &folder) { wipeWith(folder, &QWiping::WipeFolder); };
    hooks.wipeFile = [&wipeWith](const QString &file) { wipeWith(file, &QWiping::WipeFile); };
    // A key that a failed `defaults` call may have left makes the run end as incomplete.
    hooks.keyLeft = [this](const QString &failure) {
        qWarning("%s", qPrintable(failure));
        itemFailed = true;
    };

    // The files and folders of the checked rows are wiped first, so that each row's block can
    // tell whether they were; the blocks are written before any preference key is deleted.
    for (QTreeWidgetItem *checked : rows) {
        row = checked;
        traces::RecentFileHistoryAction(checked->text(1).toUInt(), HomePrefix(), hooks, traces::ActionSteps::Wipes);
    }
    emit LogForRecentFileHistoryStart();
    for (QTreeWidgetItem *checked : rows) {
        row = checked;
        traces::RecentFileHistoryAction(checked->text(1).toUInt(), HomePrefix(), hooks, traces::ActionSteps::Keys);
    }
    emit WipeProcessCompleted();
}

void QWiping::WipePathList(const QStringList &paths, int kind, bool keysLeft)
{
    itemFailed = keysLeft;
    rowFailures.clear();
    ShowRunning();
    EnableModeButtons(false);
    RunPaths = paths;
    for (qsizetype i = 0; i < RunPaths.size(); ++i) {
        const QString &path = RunPaths.at(i);
        if (path.isEmpty() || StopRequested)
            continue;
        // The catalogue names every place an item may leave files; most of them are not there.
        if (isMissing(path))
            continue;
        bool done;
        if (isDirectory(path)) {
            // The folder itself goes only once everything in it was wiped.
            done = WipeTree(path, true);
        } else {
            done = WipeFile(path);
        }
        if (!done && !StopRequested) {
            itemFailed = true;
            QTreeWidgetItem *row = runPathRows.value(i);
            if (row && !rowFailures.contains(row))
                rowFailures.insert(row, path + QStringLiteral(": ") + LastWipeError);
        }
    }
    switch (kind) {
    case Browsers: emit LogForWipeBrowserStart(); break;
    case SystemLogs: emit LogForSystemStart(); break;
    case Messengers: emit LogForInstantMessagingStart(); break;
    default: break;
    }
    runPathRows.clear();
    StopRequested = false;
    emit WipeProcessCompleted();
    EnableModeButtons(true);
}
