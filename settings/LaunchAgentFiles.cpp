/*
 * Turns a schedule into a launch-agent property list, puts it in place and has launchd load it.
 * The Build functions make the dictionaries, and the Write functions pass them to
 * WritePropertyListFile under the path that belongs to the task. Apart from the cancel stub, which
 * takes a kind number, the dictionaries depend on the selection flags, so these must be set before
 * a Build or Write call. Writing a file does not tell launchd about it; that takes a reload
 * afterwards.
 */
#include "settings/LaunchAgentFiles.h"

#include "platform/PlistSettings.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"
#include "platform/WriteAll.h"
#include "settings/ScheduleStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Both flags start false, which SelectedTaskName() reads as the free-space task.
bool FreeSpaceTaskSelected = false;
bool TracesTaskSelected = false;
QString AgentProgramPath;

// The path is worked out on the first call and kept; a value put into AgentProgramPath before that
// is used as it stands.
QString agentProgramPath()
{
    // The job file is read on the Mac: the agent by its Mac path.
    if (AgentProgramPath.isEmpty())
        AgentProgramPath = platform::macPath(QCoreApplication::applicationDirPath()
                                             + QStringLiteral("/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent"));
    return AgentProgramPath;
}

QString SelectedTaskName()
{
    // The traces flag is the one tested, so free space is the answer whenever it is not set.
    if (TracesTaskSelected)
        return QLatin1String(TracesTaskName);
    return QLatin1String(FreeSpaceTaskName);
}

QString TaskNameOfKind(int kind)
{
    // Kind 2 is traces; any other number gives the free-space task.
    return QLatin1String(kind == 2 ? TracesTaskName : FreeSpaceTaskName);
}

QString LaunchAgentLabel(const QString &taskName)
{
    return QStringLiteral("com.norquil.") + taskName;
}

QString LaunchAgentFile(const QString &taskName)
{
    return QStringLiteral("/Library/LaunchAgents/") + LaunchAgentLabel(taskName) + QStringLiteral(".plist");
}

namespace {

QVariantMap baseDictionary()
{
    const QString task = SelectedTaskName();
    // The task name is the agent's only argument here, and it also forms the label, so the job and
    // what it runs name the same task.
    return QVariantMap{
        {QStringLiteral("Label"), LaunchAgentLabel(task)},
        {QStringLiteral("OnDemand"), true},
        {QStringLiteral("ProgramArguments"), QStringList{agentProgramPath(), task}},
    };
}

QVariantMap withCalendar(const QVariantMap &calendar)
{
    QVariantMap dictionary = baseDictionary();
    dictionary.insert(QStringLiteral("StartCalendarInterval"), calendar);
    return dictionary;
}

} // namespace

QVariantMap BuildOnceAgentPlist(int day, int month, int hour, int minute)
{
    return withCalendar({{QStringLiteral("Day"), day}, {QStringLiteral("Hour"), hour},
                         {QStringLiteral("Minute"), minute}, {QStringLiteral("Month"), month}});
}

QVariantMap BuildDailyAgentPlist(int hour, int minute)
{
    return withCalendar({{QStringLiteral("Hour"), hour}, {QStringLiteral("Minute"), minute}});
}

QVariantMap BuildWeeklyAgentPlist(int hour, int minute, int weekday)
{
    return withCalendar({{QStringLiteral("Hour"), hour}, {QStringLiteral("Minute"), minute},
                         {QStringLiteral("Weekday"), weekday}});
}

QVariantMap BuildRebootAgentPlist()
{
    // There is no calendar here: RunAtLoad starts the job when launchd loads the file.
    QVariantMap dictionary = baseDictionary();
    dictionary.insert(QStringLiteral("RunAtLoad"), true);
    return dictionary;
}

QVariantMap BuildCancelAgentPlist(int kind)
{
    // The label comes from the kind and not from the selection, so one task can be cancelled while
    // the other is selected.
    return QVariantMap{
        {QStringLiteral("Label"), LaunchAgentLabel(TaskNameOfKind(kind))},
        {QStringLiteral("OnDemand"), true},
        {QStringLiteral("ProgramArguments"), QStringList{QString()}},
        {QString(), true},
    };
}

bool WritePropertyListFile(const QVariantMap &dictionary, const QString &macPath)
{
    const QString host = platform::hostPath(macPath);
    const QFileInfo info(host);
    // The temporary file lies in the target's own folder because rename() cannot cross file
    // systems. mkstemp() replaces the X's in this buffer, which then holds the real name for the
    // rename and the unlink.
    QByteArray temporary = (info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX")).toLocal8Bit();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // mkstemp() creates the file with mode 0600, so reading by other accounts has to be allowed
    // here. The content is flushed before the rename, so that the final name does not appear ahead
    // of its data.
    bool ok = ::fchmod(fd, 0644) == 0 && platform::writeAll(fd, platform::plistXmlDocument(dictionary))
        && ::fsync(fd) == 0;
    // close() stands first in the expression so that it runs even after a failed step; its own
    // failure also stops the rename.
    ok = ::close(fd) == 0 && ok;
    // rename() replaces whatever stands at the path, a link included, without following it.
    ok = ok && ::rename(temporary.constData(), host.toLocal8Bit().constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

bool WriteOnceAgentPlist(int day, int month, int hour, int minute)
{
    return WritePropertyListFile(BuildOnceAgentPlist(day, month, hour, minute),
                                 LaunchAgentFile(SelectedTaskName()));
}

bool WriteDailyAgentPlist(int hour, int minute)
{
    return WritePropertyListFile(BuildDailyAgentPlist(hour, minute), LaunchAgentFile(SelectedTaskName()));
}

bool WriteWeeklyAgentPlist(int hour, int minute, int weekday)
{
    return WritePropertyListFile(BuildWeeklyAgentPlist(hour, minute, weekday),
                                 LaunchAgentFile(SelectedTaskName()));
}

bool WriteRebootAgentPlist()
{
    return WritePropertyListFile(BuildRebootAgentPlist(), LaunchAgentFile(SelectedTaskName()));
}

bool WriteCancelAgentPlist(int kind)
{
    return WritePropertyListFile(BuildCancelAgentPlist(kind), LaunchAgentFile(TaskNameOfKind(kind)));
}

void ReloadLaunchAgentOf(const QString &taskName)
{
    const QString file = LaunchAgentFile(taskName);
    // A job that is already loaded has to be unloaded first, or launchd would keep the old
    // definition. The results are not examined: unloading fails harmlessly when no such job was
    // loaded.
    platform::runTool(QStringLiteral("/bin/launchctl"), {QStringLiteral("unload"), file});
    platform::runTool(QStringLiteral("/bin/launchctl"), {QStringLiteral("load"), file});
}

void ReloadLaunchAgent()
{
    ReloadLaunchAgentOf(SelectedTaskName());
}
