/*
 * Starts each tool with a small fixed environment, lists it as a running child and blocks until it
 * ends. Meanwhile another thread can pick children by their command line with runningIds and end
 * them with signal. The mutex guards the list and the process descriptors in it, which run opens
 * and closes itself.
 */
#include "bootable/ChildTools.h"
#include "platform/SystemRoot.h"
#include "platform/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Gives -1 when the system headers lack the call or the call fails. The child still runs to its
// end then, but signal() cannot reach it.
int openPidfd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    return -1;
#endif
}

QProcessEnvironment toolEnvironment()
{
    // Starts empty, so the tools see only the variables inserted here and nothing else of this
    // program's own environment.
    QProcessEnvironment env;
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
    const QString root = platform::systemRoot();
    if (!root.isEmpty())
        env.insert(QStringLiteral("NORQUIL_ROOT"), root);
    const QByteArray home = qgetenv("NORQUIL_HOME_FOR_TOOLS");
    env.insert(QStringLiteral("HOME"), home.isEmpty() ? QStringLiteral("/nonexistent") : QString::fromLocal8Bit(home));
    return env;
}

} // namespace

void LogToolCall(const QStringList &command)
{
    QStringList line{command.value(0).section(QLatin1Char('/'), -1)};
    line += command.mid(1);
    const QString dir = platform::hostPath(QStringLiteral("/.macsim"));
    QDir().mkpath(dir);
    QFile log(dir + QStringLiteral("/calls.log"));
    if (log.open(QIODevice::WriteOnly | QIODevice::Append))
        log.write(line.join(QLatin1Char(' ')).toUtf8() + '\n');
}

ChildTools::Outcome ChildTools::run(const QStringList &command, bool capture)
{
    Outcome outcome;
    if (command.isEmpty())
        return outcome;
    QStringList resolved = platform::resolveTool(command.first());
    if (resolved.isEmpty())
        return outcome;
    // Host paths go into this copy only; command keeps the Mac paths for the log and for the
    // phrase search.
    QStringList arguments = command.mid(1);
    if (resolved.size() == 1) {
        // A real host tool: its paths are the simulated Mac's, under the system root.
        LogToolCall(command);
        for (QString &a : arguments) {
            if (a.startsWith(QLatin1Char('/')))
                a = platform::hostPath(a);
        }
    }
    const QString program = resolved.takeFirst();

    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(capture ? QProcess::ForwardedErrorChannel : QProcess::ForwardedChannels);
    process.start(program, resolved + arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(-1))
        return outcome;
    outcome.started = true;

    // "/usr/bin/hdiutil attach" is kept as "hdiutil attach", so a phrase matches whether the tool
    // was named by path or by bare name.
    const QString commandLine = (QStringList{command.first().section(QLatin1Char('/'), -1)} + command.mid(1))
                                    .join(QLatin1Char(' '));
    const quint32 id = quint32(process.processId());
    {
        QMutexLocker locker(&lock);
        children.append(Child{id, openPidfd(process.processId()), commandLine});
    }
    // The lock is not held during the wait; otherwise signal() would block until the child had
    // ended by itself.
    process.waitForFinished(-1);
    {
        QMutexLocker locker(&lock);
        // Closing the descriptor and removing the entry happen under one lock, so signal() cannot
        // use a descriptor number that has been closed and handed out again.
        for (int i = 0; i < children.size(); ++i) {
            if (children.at(i).id == id) {
                if (children.at(i).pidfd >= 0)
                    ::close(children.at(i).pidfd);
                children.removeAt(i);
                break;
            }
        }
    }
    if (capture)
        outcome.output = process.readAllStandardOutput();
    // A child ended by SIGKILL is no normal exit and keeps the exit code -1, which callers
    // therefore see as a failure.
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

QList<quint32> ChildTools::runningIds(const QString &phrase) const
{
    QMutexLocker locker(&lock);
    QList<quint32> ids;
    for (const Child &child : children) {
        if (child.commandLine.contains(phrase))
            ids << child.id;
    }
    return ids;
}

bool ChildTools::signal(quint32 id, int signalNumber) const
{
    QMutexLocker locker(&lock);
    for (const Child &child : children) {
        if (child.id != id || child.pidfd < 0)
            continue;
#ifdef SYS_pidfd_send_signal
        return ::syscall(SYS_pidfd_send_signal, child.pidfd, signalNumber, nullptr, 0) == 0;
#else
        return false;
#endif
    }
    return false;
}
