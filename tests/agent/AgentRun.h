#pragma once

// Running the agent program as launchd would, on a fixture machine, and reading what it leaves:
// its exit status, its log and the timing of its end.

#include "TestRoot.h"
#include "platform/Machine.h"
#include "settings/LaunchAgentFiles.h"
#include "settings/ScheduleStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

namespace agentrun {

struct Result
{
    int exitCode = -1;
    bool finished = false;
    QStringList log;      // the agent's log lines (its standard error)
};

// A clean environment for the child, kept inside the test's folder.
inline QProcessEnvironment environment(const TestRoot &root)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("NORQUIL_ROOT"), root.path());
    env.insert(QStringLiteral("NORQUIL_MACSIM"), qEnvironmentVariable("NORQUIL_MACSIM"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0:abort_on_error=1"));
    const QString home = root.path() + QStringLiteral("/.home");
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    return env;
}

inline Result runAgent(const TestRoot &root, const QStringList &arguments, int timeoutMs = 240000)
{
    QProcess p;
    p.setProcessEnvironment(environment(root));
    p.setProgram(QStringLiteral(NORQUIL_AGENT_EXE));
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    Result r;
    if (!p.waitForStarted(30000))
        return r;
    r.finished = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit;
    if (!r.finished)
        p.kill();
    r.exitCode = p.exitCode();
    const QString err = QString::fromUtf8(p.readAllStandardError());
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("NorquilWipeAgent: ")))
            r.log << line;
    return r;
}

// Where the agent is installed on the simulated Mac: a link to the one built here.
inline const QString AgentMacPath =
    QStringLiteral("/Applications/NorquilWipe.app/Contents/MacOS/NorquilWipeAgent.app/Contents/MacOS/NorquilWipeAgent");

// Starts the task's agent as launchd does: the scheduling code writes the task's launch-agent
// file (the agent installed in the machine as its program), launchctl loads it, and `launchctl
// start LABEL` runs the job and returns when it has ended. The exit status is the one the
// simulated launchd kept for the job. A tool stand-in other than the build's may be given.
inline Result startByLaunchd(const TestRoot &root, const QString &taskName, int timeoutMs = 240000,
                             const QString &macsim = QString())
{
    Result r;
    const QString installed = root.host(AgentMacPath);
    QDir().mkpath(QFileInfo(installed).path());
    if (!QFileInfo(installed).isSymLink() && !QFile::link(QStringLiteral(NORQUIL_AGENT_EXE), installed))
        return r;
    AgentProgramPath = AgentMacPath;
    FreeSpaceTaskSelected = taskName == QLatin1String(FreeSpaceTaskName);
    TracesTaskSelected = !FreeSpaceTaskSelected;
    if (!WriteWeeklyAgentPlist(9, 5, 1))
        return r;
    ReloadLaunchAgent();
    QProcess p;
    QProcessEnvironment env = environment(root);
    if (!macsim.isEmpty())
        env.insert(QStringLiteral("NORQUIL_MACSIM"), macsim);
    p.setProcessEnvironment(env);
    p.setProgram(qEnvironmentVariable("NORQUIL_MACSIM"));
    p.setArguments({QStringLiteral("launchctl"), QStringLiteral("start"), LaunchAgentLabel(taskName)});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(30000) || !p.waitForFinished(timeoutMs) || p.exitCode() != 0) {
        r.log << QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    for (const QJsonValue &job : platform::Machine::launchdJobs()) {
        if (job.toObject().value(QLatin1String("label")).toString() == LaunchAgentLabel(taskName)) {
            r.finished = job.toObject().contains(QLatin1String("lastExitStatus"));
            r.exitCode = job.toObject().value(QLatin1String("lastExitStatus")).toInt(-1);
        }
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("NorquilWipeAgent: ")))
            r.log << line;
    return r;
}

// The time of the first log line that contains the text; invalid when there is none.
inline QDateTime timeOf(const QStringList &log, const QString &text)
{
    for (const QString &line : log)
        if (line.contains(text))
            return QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    return {};
}

inline bool logHas(const QStringList &log, const QString &text)
{
    for (const QString &line : log)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace agentrun
