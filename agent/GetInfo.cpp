/*
 * Carries out one scheduled run, from the task name to the process exit status. RunScheduledTask
 * selects the free-space or the traces task, and each checks its stored schedule and its target
 * before anything is wiped. A check that fails goes through finish(), while a started wipe ends
 * through the endProcess signal; both lead to OnQuitApp, which exits a little later with whatever
 * status holds by then. Stop signals are looked at between the steps and also answer an open
 * question.
 */
#include "agent/GetInfo.h"
#include "agent/AgentGlobals.h"
#include "agent/StopSignals.h"
#include "disk/DiskRecords.h"
#include "disk/DiskScanLock.h"
#include "engine/MediumLock.h"
#include "engine/OverwriteMethods.h"
#include "engine/WipeClock.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/UserHome.h"
#include "settings/ScheduleStore.h"
#include "settings/ScheduledVolume.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QReadLocker>
#include <QSettings>
#include <QTimer>

#include <sys/stat.h>

namespace agent {

// Five minutes. The value is read whenever a question is shown, so a change applies from the next
// one.
int GetInfo::questionTimeoutMs = 300000;

// The names are search texts for the process list, so their spelling and case matter. A code
// without a name gives a null string, which runningApplications skips.
QString ApplicationNameOf(int code)
{
    switch (code) {
    case 201: return QStringLiteral("Camino");
    case 202: return QStringLiteral("Firefox");
    case 203: return QStringLiteral("Explorer");
    case 204: return QStringLiteral("OmniWeb");
    case 205: return QStringLiteral("Opera");
    case 206: return QStringLiteral("Safari");
    case 207: return QStringLiteral("Flash");
    case 208: return QStringLiteral("Flock");
    case 209: return QStringLiteral("Chrome");
    case 210: return QStringLiteral("iCab");
    case 211: return QStringLiteral("Navigator");
    case 301: return QStringLiteral("Adium");
    case 302: return QStringLiteral("AIM");
    case 303: return QStringLiteral("aMSN");
    case 304: return QStringLiteral("Fire");
    case 305: return QStringLiteral("iChat");
    case 306: return QStringLiteral("ICQ");
    case 307: return QStringLiteral("Microsoft Messenger");
    case 308: return QStringLiteral("Proteus");
    case 309: return QStringLiteral("Skype");
    case 310: return QStringLiteral("Yahoo! Messenger");
    case 404: return QStringLiteral("ViewIt");
    case 407: return QStringLiteral("QuickTime Player");
    case 408: return QStringLiteral("VLC");
    case 409: return QStringLiteral("MPLayer");
    case 410: return QStringLiteral("Preview");
    default: return QString();
    }
}

GetInfo::GetInfo()
{
    // These connections come before the one runFreeSpace makes, so OnQuitApp is called first at
    // the end of a wipe. That does no harm, because it reads status only when its timer fires.
    connect(&freeSpace, &FreeSpace::endProcess, this, &GetInfo::OnQuitApp);
    connect(&wipingTask, &WipingTask::endProcess, this, &GetInfo::OnQuitApp);
}

GetInfo::~GetInfo() = default;

void GetInfo::OnStopSignal(int signalNumber)
{
    AgentLog(tr("Stop signal %1 received; the run stops.").arg(signalNumber));
    // Closing the box makes exec() return in askToCloseApplications, and runTraces then ends as
    // Cancelled.
    if (question)
        question->done(QMessageBox::No);
}

void GetInfo::OnQuitApp()
{
    // The delay lets the caller and the other endProcess slots finish setting status, which is
    // read inside the lambda and not captured here. Several calls may each start a timer; the
    // first to fire sets ending and the later ones do nothing.
    QTimer::singleShot(600, qApp, [this] {
        if (ending)
            return;
        ending = true;
        AgentLog(tr("Exit status %1").arg(status));
        if (quit)
            quit(status);
        else
            QCoreApplication::exit(status);
    });
}

void GetInfo::finish(Status result, const QString &message)
{
    // Stored before OnQuitApp is called; a later assignment within the delay would replace it.
    status = result;
    AgentLog(message);
    OnQuitApp();
}

void GetInfo::RunScheduledTask(QString taskName)
{
    if (taskName == QLatin1String(FreeSpaceTaskName))
        FreeSpaceTaskRun = true;
    else if (taskName == QLatin1String(TracesTaskName))
        TracesTaskRun = true;
    // Names are compared exactly. An unknown name is refused here, before the console user is
    // looked up or a store is opened.
    if (!FreeSpaceTaskRun && !TracesTaskRun) {
        finish(Refused, tr("Unknown scheduled task; nothing to do."));
        return;
    }

    // The user is looked up first because HomeBase is derived from ConsoleUserName.
    wipingTask.GetConsoleUser();
    HomeBase = platform::homeBase(ConsoleUserName);

    if (FreeSpaceTaskRun)
        runFreeSpace();
    if (TracesTaskRun)
        runTraces();
}

namespace {

// The task's store, when it exists and may be trusted; otherwise null with the reason.
std::unique_ptr<QSettings> openExistingStore(const QString &taskName, QString *reason)
{
    struct stat st;
    // Checked before opening because QSettings treats a missing file as an empty store without an
    // error. lstat looks at the entry itself and does not follow a link.
    if (::lstat(scheduleStoreFile(taskName).toLocal8Bit().constData(), &st) != 0) {
        *reason = QCoreApplication::translate("agent::GetInfo", "The schedule store of %1 is missing.").arg(taskName);
        return nullptr;
    }
    std::unique_ptr<QSettings> store = openScheduleStore(taskName, reason);
    // QSettings still hands back an object for an unreadable or malformed file, and its keys would
    // merely look absent.
    if (store && store->status() != QSettings::NoError) {
        *reason = QCoreApplication::translate("agent::GetInfo", "The schedule store of %1 cannot be read.").arg(taskName);
        return nullptr;
    }
    return store;
}

} // namespace

// True when the task may run today. On false it has already called finish(), so the caller only
// has to return.
bool GetInfo::onScheduledDate(const QSettings &store)
{
    // launchd's calendar names no year, and a once job file written by an earlier version also
    // names the weekday, which starts it on every such weekday: the store's date decides. A date
    // that cannot be read (a text that does not parse, a value that is no text) names no day to
    // run on.
    const QVariant stored = store.value(QStringLiteral("ScheduleInfo/Date"));
    // An absent key counts as text, so a store without a date is judged by isOnceDateText. A value
    // of another type skips that test and goes on to the date check with an empty text.
    const bool isText = !stored.isValid() || stored.typeId() == QMetaType::QString;
    const QString text = isText ? stored.toString() : QString();
    if (isText && !isOnceDateText(text))
        return true;
    const QDate once = onceDateOf(text);
    if (once.isValid() && once == wipeclock::currentDateTime().date())
        return true;
    if (once.isValid())
        finish(Refused, tr("The task is scheduled once, for %1, and does not run on another date; nothing was written.")
                            .arg(onceDateText(once)));
    else
        finish(Refused, tr("The task's scheduled date cannot be read, so it runs on no date; nothing was written."));
    return false;
}

// Nothing is written before StartFreeSpaceWipe at the end; each earlier step can still refuse. The
// record is found by number first, then compared with what was stored about the volume.
void GetInfo::runFreeSpace()
{
    const QString task = QLatin1String(FreeSpaceTaskName);
    QString reason;
    std::unique_ptr<QSettings> store = openExistingStore(task, &reason);
    if (!store) {
        finish(Refused, reason);
        return;
    }
    if (!onScheduledDate(*store))
        return;

    // Must come before GetVolumes, which adds partitions to the disks listed here. The records
    // live in DriveList, so they outlast the local GetVol.
    EnumerateWholeDisks();
    {
        GetVol volumes;
        volumes.GetVolumes();
    }

    // A missing or unreadable number becomes 0 and is turned away below. The test for a positive
    // value also keeps -1 from being cast to 4294967295.
    const int number = store->value(QStringLiteral("DriveInfo/Id")).toString().toInt(nullptr, 10);
    const ScheduledVolume scheduled = ScheduledVolume::stored(*store);
    store.reset();

    AgentDriveItem *volume = number > 0 ? FindPartitionRecord(uint32_t(number)) : nullptr;
    if (!volume) {
        finish(Refused, tr("The scheduled volume is not attached; nothing was written."));
        return;
    }
    // The number alone could name another volume after the disks changed: the volume there must
    // be the one that was scheduled, as the main application's scan (shared here) shows it.
    QString difference = tr("it is gone");
    {
        // The scans take the write lock on this list, so reading under the lock keeps it from
        // changing midway. If no partition has the number, the difference stays "it is gone" and
        // the run is refused.
        QReadLocker lists(&DiskListLock());
        for (const DriveItem *item = DriveItemList.head; item; item = item->next) {
            if (item->itemNumber == uint32_t(number) && item->parentNumber != 0) {
                difference = scheduled.differenceFrom(ScheduledVolume::of(*item));
                break;
            }
        }
    }
    if (!difference.isEmpty()) {
        finish(Refused, tr("The scheduled volume has changed (%1); nothing was written.").arg(difference));
        return;
    }
    if (StopSignals::received()) {
        finish(Cancelled, tr("Stopped before the wipe began; nothing was written."));
        return;
    }
    connect(&freeSpace, &FreeSpace::endProcess, this, [this] {
        // Completion is tested first, so a stop signal that arrives after the last write does not
        // turn a finished wipe into a cancelled one. nothingWritten() then separates a refusal
        // from a failure partway.
        if (freeSpace.completed()) {
            status = Completed;
            AgentLog(tr("Free space wiped."));
        } else if (StopSignals::received()) {
            status = Cancelled;
            AgentLog(tr("Free-space wipe stopped."));
        } else if (freeSpace.worker.nothingWritten()) {
            status = Refused;
            AgentLog(tr("Free-space wipe refused; nothing was written."));
        } else {
            status = Failed;
            AgentLog(tr("Free-space wipe did not complete."));
        }
    });
    freeSpace.StartFreeSpaceWipe(QString::number(number));
}

// Collects the selected applications that seem to be running. False means the process list could
// not be read, which differs from true with no names.
bool GetInfo::runningApplications(QSettings &store, QStringList *names)
{
    for (int code = 200; code <= 411; ++code) {
        if (!store.contains(QStringLiteral("BrowserInfo/%1").arg(code)))
            continue;
        const QString name = ApplicationNameOf(code);
        if (name.isEmpty())
            continue;
        const platform::ToolResult listing = platform::runTool(QStringLiteral("/bin/ps"), {QStringLiteral("-ax")});
        if (!listing.ok())
            return false;
        for (const QByteArray &line : listing.standardOutput.split('\n')) {
            const QString text = QString::fromUtf8(line);
            if (!text.contains(name))
                continue;
            // Only the first line that names it counts.
            if (text.contains(name + QStringLiteral(".app"), Qt::CaseInsensitive))
                names->append(name);
            break;
        }
    }
    names->removeDuplicates();
    return true;
}

// Blocks in the box's own event loop until a button, the timeout or a stop signal ends it.
// Anything but Yes means the wipe must not go on.
bool GetInfo::askToCloseApplications(const QStringList &names)
{
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, QString(),
        QStringLiteral("Norquil wipe has been scheduled to erase selected traces. Close all open instances.")
            + QStringLiteral("( ") + names.join(QLatin1Char(',')) + QStringLiteral(" )")
            + QStringLiteral("and click yes to continue."),
        QMessageBox::Yes | QMessageBox::No);
    box->setInformativeText(QStringLiteral("Do you want to continue the process?"));
    box->setDefaultButton(QMessageBox::No);
    // Nobody may be at the screen: an unanswered question counts as No.
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, box, [box] {
        if (box)
            box->done(QMessageBox::No);
    });
    timeout.start(questionTimeoutMs);
    // A stop signal that came before the question is the answer already.
    if (StopSignals::received()) {
        delete box;
        return false;
    }
    // Set only while the box is open, so OnStopSignal can close it, and cleared before the box is
    // deleted.
    question = box;
    const int answer = box->exec();
    question = nullptr;
    delete box;
    return answer == QMessageBox::Yes;
}

void GetInfo::runTraces()
{
    const QString task = QLatin1String(TracesTaskName);
    QString reason;
    // One run of the task at a time: a second one would find the first one's files half gone.
    taskLock = MediumLock::takeTask(task, &reason);
    if (!taskLock) {
        finish(Refused, reason);
        return;
    }
    std::unique_ptr<QSettings> store = openExistingStore(task, &reason);
    if (!store) {
        finish(Refused, reason);
        return;
    }
    if (!onScheduledDate(*store))
        return;
    const QString home = WipingTask::HomePrefix();
    // An empty prefix skips this check; only a home that is named but is not a folder is refused.
    if (!home.isEmpty() && !QFileInfo(platform::hostPath(home)).isDir()) {
        finish(Refused, tr("The console user's home is missing; nothing was written."));
        return;
    }

    // Saved before the question is asked, so a run that is then cancelled has set it too.
    store->setValue(QStringLiteral("Status"), true);
    saveScheduleStore(*store);
    // Must be set before WipeList, since the file-overwrite engine takes its passes from this
    // value.
    SelectedAlgorithm = int(WipeAlgorithmFromText(store->value(QStringLiteral("WipeAlgo")).toString()));

    QStringList running;
    if (!runningApplications(*store, &running)) {
        finish(Refused, tr("The process list cannot be read; nothing was written."));
        return;
    }
    if (!running.isEmpty() && !askToCloseApplications(running)) {
        status = Cancelled;
        AgentLog(tr("Traces wipe cancelled; nothing was written."));
        // No finish() here: the exit is left to the task's endProcess, connected in the
        // constructor, so status is set beforehand.
        wipingTask.WipeList({});
        return;
    }

    // failures() is a running count, so the difference belongs to this run: 2 before and 5 after
    // gives 3. It is taken before the paths are gathered, so failures in that step count as well.
    const int before = wipingTask.failures();
    QStringList paths;
    // Trace codes 1 to 129 share the BrowserInfo group with the application codes from 200 up,
    // which only serve the question above.
    for (int code = 1; code <= 129; ++code) {
        if (!store->contains(QStringLiteral("BrowserInfo/%1").arg(code)))
            continue;
        wipingTask.PrepareProfiles();
        paths += wipingTask.GetTraceFiles(code);
    }
    store.reset();
    wipingTask.WipeList(paths);
    const int failed = wipingTask.failures() - before;
    if (StopSignals::received()) {
        status = Cancelled;
        AgentLog(tr("Traces wipe stopped; %1 could not be wiped.").arg(failed));
        return;
    }
    // Even if WipeList has already emitted endProcess, the timer in OnQuitApp cannot fire before
    // this method returns, so this status is the one reported.
    status = failed == 0 ? Completed : Failed;
    AgentLog(failed == 0 ? tr("Traces wiped.") : tr("Traces wiped; %1 could not be wiped.").arg(failed));
}

} // namespace agent
