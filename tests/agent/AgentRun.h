#pragma once

// Running the agent program as launchd would, on a fixture machine, and reading what it leaves:
// its exit status, its log and the timing of its end.

#include "TestRoot.h"

#include <QDateTime>
#include <QDir>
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
