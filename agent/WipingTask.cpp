#include "agent/WipingTask.h"
#include "agent/AgentGlobals.h"
#include "agent/QNorquilWipe.h"
#include "platform/Machine.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "traces/PreferenceKeys.h"
#include "traces/TraceDiscovery.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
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
    HomeBase = ConsoleUserName == QLatin1String("root") ? QStringLiteral("/private/var/") : QStringLiteral("/Users/");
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
    QNorquilWipe engine;
    connect(&engine, &QNorquilWipe::ProgressMaximumValue, this, &WipingTask::SetMaximumProgressValue);
    connect(&engine, &QNorquilWipe::SetProgressValue, this, &WipingTask::SetProgressBarValue);
    if (engine.WipeFile(path))
        return true;
    ++failed;
    AgentLog(tr("A file was not wiped: %1").arg(engine.errorString()));
    return false;
}

bool WipingTask::removeFolder(const QString &path)
{
    if (::rmdir(platform::hostPath(path).toUtf8().constData()) == 0)
        return true;
    ++failed;
    AgentLog(tr("A folder was kept: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return false;
}

// Wipes what the folder holds: files (hidden ones too) are overwritten, links removed as links,
// sub-folders emptied and removed. The walk stays on the folder's device and never follows a
// link. True when the folder is left empty.
bool WipingTask::wipeContents(const QString &path, dev_t device)
{
    const QByteArray host = platform::hostPath(path).toUtf8();
    DIR *dir = ::opendir(host.constData());
    if (!dir) {
        ++failed;
        return false;
    }
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);

    bool empty = true;
    for (const QByteArray &name : std::as_const(names)) {
        const QString text = QString::fromUtf8(name);
        // A name that does not survive as text cannot be handed on: it stays, and so does the folder.
        if (text.toUtf8() != name) {
            ++failed;
            empty = false;
            continue;
        }
        const QString child = path.endsWith(QLatin1Char('/')) ? path + text : path + QLatin1Char('/') + text;
        struct stat st;
        if (::lstat((host + '/' + name).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            if (::unlink((host + '/' + name).constData()) != 0) {
                ++failed;
                empty = false;
            }
        } else if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != device) {
                // Another volume mounted inside: not this wipe's to empty.
                ++failed;
                empty = false;
            } else if (!wipeContents(child, device) || !removeFolder(child)) {
                empty = false;
            }
        } else if (S_ISREG(st.st_mode)) {
            if (!WipeOneFile(child))
                empty = false;
        } else {
            empty = false;
        }
    }
    return empty;
}

void WipingTask::WipeFolder(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || !lstatMac(path, &st) || !S_ISDIR(st.st_mode))
        return;
    wipeContents(path, st.st_dev);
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
        if (wipeContents(path, st.st_dev))
            removeFolder(path);
    }
    StopRequested = true;
    emit endProcess();
}

void WipingTask::DeleteDefaultsEntries(const QString &key)
{
    if (!traces::SafeToolArgument(key))
        return;
    platform::runTool(QStringLiteral("/usr/bin/defaults"), {QStringLiteral("find"), key}, DefaultsCapture,
                      platform::CaptureMode::Replace);
    DefaultsDomainList += traces::ParseDefaultsDomains(DefaultsCapture);
    // Every domain found since the agent started: a key that a domain lacks is simply not deleted.
    const QStringList domains = DefaultsDomainList;
    for (const QString &domain : domains)
        traces::DeleteDefaultsKey(domain, key);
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
