#include "agent/WipingTask.h"
#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "engine/FolderWalk.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/UserHome.h"
#include "traces/PreferenceKeys.h"
#include "traces/TraceDiscovery.h"

#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace agent {

QString ProfileFolder;
QStringList HistoryFileList;
QStringList AmsnFolderList;
QStringList SkypeChatList;
QStringList YahooProfileList;
QStringList DefaultsDomainList;

namespace {

const QString DefaultsCapture = QStringLiteral("/Applications/temp.txt");

bool lstatMac(const QString &macPath, struct stat *st)
{
    return ::lstat(platform::hostPath(macPath).toUtf8().constData(), st) == 0;
}

} // namespace

WipingTask::WipingTask()
{
    PrepareProfiles();
}

QString WipingTask::HomePrefix()
{
    if (ConsoleUserName.isEmpty())
        return QString();
    return HomeBase + ConsoleUserName;
}

void WipingTask::GetConsoleUser()
{
    ConsoleUserName = platform::Machine::consoleUser();
}

void WipingTask::PrepareProfiles()
{
    HomeBase = platform::homeBase(ConsoleUserName);
    const QString home = HomePrefix();
    // Nobody at the console: no per-user lookup at all.
    if (home.isEmpty())
        return;
    traces::FindProfileFolder(home + QStringLiteral("/Library/Application Support/Firefox/Profiles"), ProfileFolder);
    traces::FindICabVersion(home);
}

bool WipingTask::WipeOneFile(const QString &path)
{
    struct stat st;
    // Trace lists name every place an item may leave files; most are not there.
    if (!lstatMac(path, &st))
        return true;
    const FolderWalk::Result result = S_ISDIR(st.st_mode) ? FolderWalk::Result{} : walkFrom(path, true);
    if (result.wiped)
        return true;
    ++failed;
    // Counted, with the reasons, not named: file names stay out of the log.
    AgentLog(tr("A file was not wiped: %1")
                 .arg(S_ISDIR(st.st_mode) ? tr("Not a file") : FolderWalk::summary(result, FolderWalk::Naming::CountsOnly)));
    return false;
}

// The shared walk, from the console user's home for a path in it: every file (hidden ones too)
// overwritten with a fresh engine, links removed as links, folders removed once empty; a folder
// that still holds something that could not be wiped is kept.
FolderWalk::Result WipingTask::walkFrom(const QString &path, bool removeTop)
{
    return FolderWalk::walk(
        path, removeTop,
        [this](const FolderWalk::Entry &entry, QString *reason) {
            QNorquilWipe engine;
            connect(&engine, &QNorquilWipe::ProgressMaximumValue, this, &WipingTask::SetMaximumProgressValue);
            connect(&engine, &QNorquilWipe::SetProgressValue, this, &WipingTask::SetProgressBarValue);
            const bool wiped = engine.WipeEntry(entry);
            *reason = engine.errorString();
            return wiped;
        },
        {}, HomePrefix());
}

// Walks what is at the path. Returns the number of entries left behind.
int WipingTask::walk(const QString &path, bool removeTop)
{
    const FolderWalk::Result result = walkFrom(path, removeTop);
    const int left = int(result.leftCount());
    if (left > 0) {
        failed += left;
        // Counted by what happened to them, never named: file names stay out of the log. Each
        // reason says what became of the item (kept, or removed before every pass was written).
        for (const auto &[reason, count] : FolderWalk::reasonCounts(result))
            AgentLog(tr("%n item(s) of a folder were not wiped: %1.", nullptr, int(count)).arg(reason));
        // Past the report's bound the walk keeps counts only, without reasons.
        if (result.unlisted > 0)
            AgentLog(tr("%n more item(s) of a folder were not wiped.", nullptr, int(result.unlisted)));
    }
    return left;
}

void WipingTask::WipeFolder(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || !lstatMac(path, &st) || !S_ISDIR(st.st_mode))
        return;
    walk(path, false);
}

void WipingTask::WipeList(const QStringList &paths)
{
    list = paths;
    for (const QString &path : std::as_const(list)) {
        if (StopRequested || path.isEmpty())
            continue;
        struct stat st;
        if (!lstatMac(path, &st) || !S_ISDIR(st.st_mode)) {
            WipeOneFile(path);
            continue;
        }
        walk(path, true);
    }
    StopRequested = true;
    emit endProcess();
}

void WipingTask::DeleteDefaultsEntries(const QString &key)
{
    if (!traces::SafeToolArgument(key))
        return;
    QStringList found;
    QString failure;
    if (!traces::FindDefaultsDomains(key, DefaultsCapture, &found, &failure))
        KeyNotDeleted(failure);
    DefaultsDomainList += found;
    // Every domain found since the agent started: a key that a domain lacks is simply not deleted,
    // unless this search listed the domain for it and this is its first deletion (a domain found
    // again stands in the list again, and its key is gone after the first).
    const QStringList domains = DefaultsDomainList;
    QSet<QString> listed(found.cbegin(), found.cend());
    for (const QString &domain : domains)
        DeleteDefaultsKey(domain, key, listed.remove(domain) ? traces::Listed::BySearch : traces::Listed::No);
}

void WipingTask::DeleteDefaultsKey(const QString &domain, const QString &key, traces::Listed listed)
{
    QString failure;
    if (!traces::DeleteDefaultsKey(domain, key, &failure, listed))
        KeyNotDeleted(failure);
}

void WipingTask::KeyNotDeleted(const QString &failure)
{
    // The key may still be there: the run is incomplete, and the log names the domain.
    ++failed;
    AgentLog(failure);
}

void WipingTask::SetMaximumProgressValue(long long)
{
}

void WipingTask::HideProgress()
{
    FreeSpaceDone = true;
}

void WipingTask::SetProgressBarValue(const QString &, unsigned long)
{
}

} // namespace agent
